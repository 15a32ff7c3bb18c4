// The level meters on a real terminal. The real `pmd` in its own machine directory plays a
// demo tune (KOBRI_BENCH_TUNE, default demo/SAKURA.M) while the program's screen set-up
// has installed MeterHook on a host-mode system attached to it, the panel is drawn and the
// meters resumed, and the terminal back end draws onto a pseudo-terminal whose other side
// is drained. Over KOBRI_BENCH_SECONDS (default 20) it reports the bytes written to the
// terminal per second against the UTF-8 bytes of the cells those frames changed (goal:
// within 2x), frames per second (at most one per 33 ms), hook calls per second, and how
// late a change of the planes reaches the terminal (goal: 99th percentile under 33 ms).
// The glyphs as text, as kitty images and as sixel images (goal: pixel glyphs within 3x
// the bytes of text), on a terminal of 10 x 16 pixel cells.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/program_state.h"
#include "display/meters.h"
#include "display/status_panel.h"
#include "platform/host/char_generator_glyphs.h"
#include "platform/host/host_program.h"
#include "platform/host/terminal_back_end.h"
#include "platform/host_services.h"
#include "platform/pc98.h"
#include "platform/pc98_system.h"
#include "roof/set_up.h"

namespace {

using namespace kobri;

std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[256];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// Argument 1: the terminal answers the renderer's width probe (one column); 0: it does not.
// Argument 2: the glyphs as text (0), kitty images (1), sixel images (2).
void BM_MetersOnATerminal(benchmark::State& state) {
    const bool answer_probe = state.range(0) != 0;
    constexpr platform::GlyphDrawing Drawings[] = {platform::GlyphDrawing::Text, platform::GlyphDrawing::Kitty,
                                                   platform::GlyphDrawing::Sixel};
    const platform::GlyphDrawing drawing = Drawings[state.range(1)];
    const char* env = std::getenv("KOBRI_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 20;
    const char* tune_env = std::getenv("KOBRI_BENCH_TUNE");
    const std::string tune = tune_env ? tune_env : std::string(KOBRI_SOURCE_DIR) + "/demo/SAKURA.M";
    char templ[] = "/tmp/kobri-meters-XXXXXX";
    if (!mkdtemp(templ)) return state.SkipWithError("no temporary directory");
    const std::string root = templ, machine_dir = root + "/machine";
    setenv("KOBRI_MACHINE", machine_dir.c_str(), 1);
    const std::string bin = std::string(KOBRI_BUILD_DIR) + "/";
    Shell(bin + "pmd");
    Shell(bin + "pmp " + tune);

    platform::Settings settings = platform::DefaultSettings();
    settings.machine_dir = machine_dir;
    platform::host::HostBackEnds host;  // the driver connection as kobri makes it
    platform::SetHostServices(&host);
    {
        platform::Pc98System system(platform::MachineMode::Host, settings);
        platform::SetCurrentSystem(&system);
        ResetProgramState();
        if (!system.host_driver() || !system.host_driver()->resident()) {
            platform::SetCurrentSystem(nullptr);
            platform::SetHostServices(nullptr);
            Shell(bin + "pmd --remove --force; rm -rf " + root);
            return state.SkipWithError("pmd did not start");
        }
        winsize ws{25, 80, 800, 400};
        int master = -1, slave = -1;
        openpty(&master, &slave, nullptr, nullptr, &ws);
        platform::host::CharGeneratorGlyphs glyphs(system.char_generator());
        platform::host::TerminalBackEnd back_end(system.machine(), system.console(), system.input(), &glyphs, 25,
                                                 slave, slave);
        back_end.SetGlyphDrawing(drawing);
        back_end.Start();
        std::atomic<bool> stop = false;
        std::thread reader([&] {
            char buffer[65536];
            while (!stop) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) continue;
                const ssize_t n = read(master, buffer, sizeof buffer);
                // Answer the renderer's width probe as a terminal that draws ambiguous
                // characters in one column does (xterm, tmux, kitty by default).
                if (answer_probe && n > 0 && std::string_view(buffer, static_cast<size_t>(n)).find("\x1b[6n") != std::string_view::npos)
                    (void)!write(master, "\x1b[2;2R", 6);
            }
        });

        // The program's part: the screen set-up installs the hook, then panel and resume.
        SetUpScreen();
        DrawStatusPanel();
        ResumeMeters();
        system.machine().PresentText();  // as the program's idle point would
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the first frames out

        for (auto _ : state) {
            const uint64_t bytes0 = back_end.bytes_written(), cells0 = back_end.cell_bytes_written();
            const uint64_t frames0 = back_end.frames_written();
            back_end.ResetFrameLateness();
            const auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const double bytes = static_cast<double>(back_end.bytes_written() - bytes0);
            const double cells = static_cast<double>(back_end.cell_bytes_written() - cells0);
            state.counters["bytes_per_second"] = bytes / elapsed;
            state.counters["cell_bytes_per_second"] = cells / elapsed;
            state.counters["bytes_over_cell_bytes"] = cells > 0 ? bytes / cells : 0;
            state.counters["frames_per_second"] = static_cast<double>(back_end.frames_written() - frames0) / elapsed;
            state.counters["late_p50_ms"] = static_cast<double>(back_end.FrameLatenessPercentileUs(0.50)) / 1000;
            state.counters["late_p99_ms"] = static_cast<double>(back_end.FrameLatenessPercentileUs(0.99)) / 1000;
            state.counters["late_max_ms"] = static_cast<double>(back_end.FrameLatenessPercentileUs(1.0)) / 1000;
        }

        PauseMeters();
        RemoveMeterHook();
        stop = true;
        reader.join();
        back_end.Stop();
        close(master);
        close(slave);
        system.machine().RequestHostQuit();
        platform::SetCurrentSystem(nullptr);
    }
    platform::SetHostServices(nullptr);
    Shell(bin + "pmd --remove --force");
    Shell("rm -rf " + root);
}
BENCHMARK(BM_MetersOnATerminal)
    ->ArgNames({"probe", "glyphs"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
