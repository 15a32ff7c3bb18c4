// A main-loop pass on the deterministic machine with a tune playing (the in-process
// driver's clock stands still): without a karaoke file; with one open and its next line
// not yet due (a comparison of the driver's position per pass); and with a line falling
// due on every pass (one line shown and one line read per pass, the most the lyrics can
// cost). Not a test: nothing is asserted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "companion/lyrics.h"
#include "core/input.h"
#include "core/program_state.h"
#include "driver/polling.h"
#include "platform/address_map.h"
#include "platform/pc98.h"
#include "platform/pc98_system.h"
#include "roof/main_loop.h"
#include "roof/set_up.h"
#include "standin/driver_core/in_process_driver.h"
#include "standin/tunes/tune_writer.h"

namespace {

using namespace kobri;

enum class Lyrics { None, Waiting, DueEveryPass };

struct Rig {
    explicit Rig(Lyrics lyrics_kind) : root(MakeRoot()), system(platform::MachineMode::Deterministic, Settings(root)) {
        platform::SetCurrentSystem(&system);
        driver.set_clock_running(false);
        system.machine().memory().WriteByte(0, address_map::LastTextRowOffset, 24);
        std::ofstream kar(root + "/SONG.KAR", std::ios::binary);
        if (lyrics_kind == Lyrics::Waiting) kar << "0 first line\r\n60000 far away\r\n";
        if (lyrics_kind == Lyrics::DueEveryPass)
            for (int i = 0; i < 600000; ++i) kar << "0 a line of the words of the song, shown at once\r\n";
        kar.close();
        standin::TuneWriter w;
        auto& a = w.Part(0).MeasureLength(96);
        for (int m = 0; m < 16; ++m) a.Note(4, m % 12, 96);
        driver.core().LoadMusic(w.Build(), lyrics_kind == Lyrics::None ? "OTHER.M" : "SONG.M", true);
        ResetProgramState();
        TakeDriverWorkAddresses();
        InstallMouse();
        ClearPassState();
        ResetLyrics();
        for (int i = 0; i < 4; ++i) MainLoopPass();  // located, first line read and shown
    }
    ~Rig() {
        ResetProgramState();
        platform::SetCurrentSystem(nullptr);
        std::filesystem::remove_all(root);
    }
    static std::string MakeRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kobri-bench-XXXXXX").string();
        return mkdtemp(pattern.data());
    }
    static platform::Settings Settings(const std::string& root) {
        platform::Settings s = platform::DefaultSettings();
        s.drives = {{'A', root}};
        return s;
    }
    std::string root;
    platform::Pc98System system;
    standin::InProcessDriver driver{system.machine()};
};

void BM_PassWithoutLyrics(benchmark::State& state) {
    Rig rig(Lyrics::None);
    for (auto _ : state) benchmark::DoNotOptimize(MainLoopPass());
    state.counters["lyrics_open"] = lyrics.open;
}
BENCHMARK(BM_PassWithoutLyrics);

void BM_PassWithLyricsWaiting(benchmark::State& state) {
    Rig rig(Lyrics::Waiting);
    for (auto _ : state) benchmark::DoNotOptimize(MainLoopPass());
    state.counters["lyrics_open"] = lyrics.open;
}
BENCHMARK(BM_PassWithLyricsWaiting);

void BM_PassWithALineDueEveryPass(benchmark::State& state) {
    Rig rig(Lyrics::DueEveryPass);
    for (auto _ : state) benchmark::DoNotOptimize(MainLoopPass());
    state.counters["lyrics_open"] = lyrics.open;
}
BENCHMARK(BM_PassWithALineDueEveryPass)->Iterations(500000);

}  // namespace
