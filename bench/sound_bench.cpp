// The sound's figures. BM_RenderTune: RenderTune of 30 s of each demo tune, of the tune
// with every sound command and of the full tune, processor time against real time.
// BM_Synthesis: the driver core, the sound driver and the chip playing
// a full tune (six FM parts with their voices, three SSG parts, the rhythm, all sounding
// at once) in-process, one second of sound an iteration; "core_percent" is the processor
// time one second of it takes, in percent of one core, "realtime_x" its inverse.
// BM_OfflineRender: the built `pmp --render` of 60 s of the same tune, wall-clock.
// BM_ResidentSound: the real `pmd` playing it for KOBRI_BENCH_SECONDS (10) with sound off
// (argument 0), to ALSA's null device (1) and through PulseAudio (2, skipped without a
// server): the driver's processor use (all its threads) from /proc, and the output latency
// and underruns that `pmd --status` reports.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/address_map.h"
#include "platform/driver_interface.h"
#include "standin/driver_core/driver_core.h"
#include "standin/sound/render.h"
#include "standin/sound/sound_driver.h"
#include "standin/tunes/mml.h"
#include "tests/support/every_command_tune.h"

namespace {

using namespace kobri;

constexpr const char* FullTune =
    "@1 4 6  31 12 3 7 2 30 1 2 3 0  31 8 2 6 3 40 0 4 7 0  31 6 2 7 2 0 2 1 0 0  31 5 2 7 2 6 0 1 1 0\n"
    "@2 2 5  28 10 4 6 4 35 0 1 0 0  31 14 3 7 5 45 0 3 0 0  31 9 2 6 3 28 0 2 0 0  31 7 2 7 2 0 0 1 0 0\n"
    "@3 7 0  31 6 2 6 2 10 0 1 0 0  31 6 2 6 2 10 0 2 0 0  31 6 2 6 2 10 0 3 0 0  31 6 2 6 2 10 0 4 0 0\n"
    "#Tempo 100\n"
    "A @1 V110 o5 l8 L [ c e g > c < b g e d ]0\n"
    "B @2 V105 o4 l4 L [ c g e g ]0\n"
    "C @3 V100 o5 l2 L [ e f g a ]0\n"
    "D @1 V100 o6 l16 L [ c d e f g a b > c < ]0\n"
    "E @2 V100 o3 l4 L [ c c f g ]0\n"
    "F @3 V95 o4 l8 L [ g a b > c < ]0\n"
    "G v12 o5 l8 L [ e g > c < g ]0\n"
    "H v10 o4 l4 L [ c e g e ]0\n"
    "I v9 P3 w8 o6 l16 L [ c d e f ]0\n"
    "R0 b8 h8 s8 h8 b8 b8 s8 o8\n"
    "K L [ R0 ]0\n";

// The tune of the offline-render test that uses every sound command.
constexpr const char* EveryCommandTune = kobri::testing::EveryCommandMml;

std::vector<uint8_t> Compiled(const char* mml) {
    std::vector<uint8_t> image;
    std::string error;
    standin::CompileMml(mml, image, error);
    return image;
}

std::vector<uint8_t> FullTuneImage() { return Compiled(FullTune); }

std::vector<uint8_t> DemoTune(const char* name) {
    std::ifstream in(std::string(KOBRI_SOURCE_DIR) + "/demo/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

double ProcessCpuSeconds() {
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

void BM_Synthesis(benchmark::State& state) {
    const auto image = FullTuneImage();
    std::vector<uint8_t> segment(layout::SegmentBytes);
    standin::DriverCore core(segment.data(), address_map::DriverSegment, {});
    core.Install();
    core.LoadMusic(image, "FULL.M");
    standin::sound::SoundDriver sound(standin::sound::LoadDrumKit({}));
    core.AttachSound(&sound);
    sound.Started(core.sequencer());
    std::vector<int16_t> out;
    double cpu = 0;
    int64_t seconds = 0;
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        uint64_t elapsed = 0;
        while (elapsed < 1'000'000'000ull) {
            core.Tick();
            out.clear();
            sound.Render(core.TickPeriodNs(), out);
            elapsed += core.TickPeriodNs();
        }
        benchmark::DoNotOptimize(out.data());
        cpu += ProcessCpuSeconds() - start;
        ++seconds;
    }
    state.counters["core_percent"] = 100.0 * cpu / static_cast<double>(seconds);
    state.counters["realtime_x"] = static_cast<double>(seconds) / cpu;
}
BENCHMARK(BM_Synthesis)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// RenderTune (what `pmp --render` runs, without the process and the file) of 30 s of each
// tune: the demo tunes, the every-command tune, the full tune above.
void BM_RenderTune(benchmark::State& state) {
    static const char* Names[] = {"OPENING.M", "SAKURA.M", "LOOPER.M", "every command", "full"};
    const size_t which = static_cast<size_t>(state.range(0));
    const auto image = which < 3 ? DemoTune(Names[which]) : Compiled(which == 3 ? EveryCommandTune : FullTune);
    state.SetLabel(Names[which]);
    double cpu = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        standin::sound::RenderRequest request;
        request.seconds = 30;
        const double start = ProcessCpuSeconds();
        const auto result = standin::sound::RenderTune(image, request);
        cpu += ProcessCpuSeconds() - start;
        ++runs;
        benchmark::DoNotOptimize(result.samples.data());
    }
    state.counters["realtime_x"] = 30.0 * static_cast<double>(runs) / cpu;
}
BENCHMARK(BM_RenderTune)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
    return out;
}

std::string TempDirWithTune() {
    char templ[] = "/tmp/kobri-sound-bench-XXXXXX";
    if (!mkdtemp(templ)) return {};
    const auto image = FullTuneImage();
    std::ofstream out(std::string(templ) + "/FULL.M", std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return templ;
}

void BM_OfflineRender(benchmark::State& state) {
    const std::string root = TempDirWithTune();
    if (root.empty()) return state.SkipWithError("no temporary directory");
    const std::string command = std::string(KOBRI_BUILD_DIR) + "/pmp --render " + root + "/out.wav --seconds 60 " + root + "/FULL.M";
    double wall = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Shell(command);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    state.counters["realtime_x"] = 60.0 * static_cast<double>(runs) / wall;
    Shell("rm -rf " + root);
}
BENCHMARK(BM_OfflineRender)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The whole process: every thread's time (the process's own schedstat is its first
// thread's alone).
double CpuSecondsOf(int pid) {
    double seconds = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        in >> ns;
        seconds += static_cast<double>(ns) / 1e9;
    }
    return seconds;
}

void BM_ResidentSound(benchmark::State& state) {
    static const char* Settings[] = {"off", "alsa:null", "pulse"};
    const char* env = std::getenv("KOBRI_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 10;
    const std::string root = TempDirWithTune();
    if (root.empty()) return state.SkipWithError("no temporary directory");
    const std::string bin = std::string(KOBRI_BUILD_DIR) + "/";
    const std::string machine = "KOBRI_MACHINE=" + root + "/machine ";
    Shell(machine + "KOBRI_SOUND=" + Settings[state.range(0)] + " " + bin + "pmd");
    std::string status = Shell(machine + bin + "pmd --status");
    const size_t at = status.find("(pid ");
    if (at == std::string::npos) return state.SkipWithError("pmd did not start");
    if (status.find("sound none") != std::string::npos) {
        Shell(machine + bin + "pmd --remove --force");
        Shell("rm -rf " + root);
        return state.SkipWithError(("no such output here: " + status.substr(status.find("sound"))).c_str());
    }
    const int pid = std::atoi(status.c_str() + at + 5);
    Shell(machine + bin + "pmp " + root + "/FULL.M");
    double cpu = 0;
    for (auto _ : state) {
        const double start = CpuSecondsOf(pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        cpu = CpuSecondsOf(pid) - start;
    }
    status = Shell(machine + bin + "pmd --status");
    state.counters["core_percent"] = 100.0 * cpu / seconds;
    unsigned latency = 0, underruns = 0;
    if (const size_t l = status.find("latency "); l != std::string::npos)
        std::sscanf(status.c_str() + l, "latency %u ms, %u underrun", &latency, &underruns);
    state.counters["latency_ms"] = latency;
    state.counters["underruns"] = underruns;
    Shell(machine + bin + "pmd --remove --force");
    Shell("rm -rf " + root);
}
BENCHMARK(BM_ResidentSound)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
