// The terminal back end's costs: bytes of the first frame of the real status panel, of an
// unchanged frame (goal 0) and of one changed field (goal a few dozen); bytes per second
// written to a real pseudo-terminal while nothing changes (goal 0); and the time from a
// key's bytes arriving at the terminal to the frame that shows its effect (goal under
// 16 ms at the 99th percentile).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/program_state.h"
#include "display/play_state.h"
#include "display/standard_output.h"
#include "display/status_panel.h"
#include "driver/polling.h"
#include "platform/address_map.h"
#include "platform/host/char_generator_glyphs.h"
#include "platform/host/screen_renderer.h"
#include "platform/host/terminal_back_end.h"
#include "platform/pc98.h"
#include "platform/pc98_system.h"
#include "roof/set_up.h"

namespace {

using namespace kobri::platform;

// A machine with the status panel already drawn on it. Its constructor makes the machine current
// and its destructor clears that again, so two Panels must not be alive at once: the second would
// take over the current machine, and whichever dies first would leave the other without one.
struct Panel {
    explicit Panel(MachineMode mode = MachineMode::Deterministic) : system(mode, DefaultSettings()) {
        // Has to come before the drawing calls below: they take no machine argument and work on
        // the current one.
        SetCurrentMachine(&system.machine());
        system.console().KeepRawIn(&console);
        kobri::ResetProgramState();
        kobri::SetUpScreen();
        kobri::DrawStatusPanel();
        // The mask has its fifteen low bits set, among them the 0x0004 that the measure benchmark
        // later passes alone.
        kobri::UpdatePlayState(0x7FFF);
        kobri::DrawFunctionKeyLabels(false);
    }
    ~Panel() {
        // Runs before the members are destroyed, so the current-machine pointer never refers to a
        // dead system.
        SetCurrentMachine(nullptr);
    }
    Pc98System system;
    std::string console;
};

void BM_PanelFirstFrame(benchmark::State& state) {
    Panel panel;
    host::CharGeneratorGlyphs glyphs(panel.system.char_generator());
    host::ScreenSnapshot snapshot;
    size_t bytes = 0;
    for (auto _ : state) {
        // A new renderer for each pass has no earlier frame to compare with, so every pass pays
        // for the full screen. Moved out of the loop, it would measure unchanged frames from the
        // second pass on.
        host::ScreenRenderer renderer(&glyphs);
        host::TakeSnapshot(panel.system.machine().memory(), 25, snapshot);
        bytes = renderer.Frame(snapshot).size();
    }
    // The size of the last frame, not a sum: nothing on the screen changes between passes.
    state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PanelFirstFrame);

// Frames after the first, each after `change` has run; bytes per frame on average.
template <typename Change>
void MeasureFrames(benchmark::State& state, Change change) {
    Panel panel;
    host::CharGeneratorGlyphs glyphs(panel.system.char_generator());
    host::ScreenRenderer renderer(&glyphs);
    host::ScreenSnapshot snapshot;
    host::TakeSnapshot(panel.system.machine().memory(), 25, snapshot);
    // The full first frame goes out before the loop and its size is dropped, so the count holds
    // only what the renderer sends for differences.
    renderer.Frame(snapshot);
    size_t bytes = 0;
    for (auto _ : state) {
        // The change, the snapshot and the rendering are all inside the timed loop; only the byte
        // count isolates the renderer.
        change();
        host::TakeSnapshot(panel.system.machine().memory(), 25, snapshot);
        bytes += renderer.Frame(snapshot).size();
    }
    // kAvgIterations divides the sum by the number of passes: 3000 bytes over 100 passes are
    // reported as 30.
    state.counters["bytes_per_frame"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_PanelUnchangedFrame(benchmark::State& state) {
    MeasureFrames(state, [] {});
}
BENCHMARK(BM_PanelUnchangedFrame);

void BM_PanelMeasureFieldFrame(benchmark::State& state) {
    MeasureFrames(state, [] {
        // The mirror is changed directly, with no driver running, and the update is then limited
        // to one mask bit, so the other fields add no bytes.
        ++kobri::driverMirror.measure;  // one field: the measure counter
        kobri::UpdatePlayState(0x0004);
    });
}
BENCHMARK(BM_PanelMeasureFieldFrame);

// A back end on a real pseudo-terminal, with a reader that drains the other side.
struct PtyBackEnd {
    // The panel is drawn in full before the back end starts, so the first frame already shows it.
    PtyBackEnd() : panel(MachineMode::Host) {
        // 25 rows by 80 columns, the same 25 rows that are given to the back end below.
        winsize ws{25, 80, 0, 0};
        openpty(&master, &slave, nullptr, nullptr, &ws);
        glyphs = std::make_unique<host::CharGeneratorGlyphs>(panel.system.char_generator());
        // The slave side serves as both input and output, as a terminal does for a program. The
        // back end receives the glyph table as a plain pointer, so the table is created first and
        // must outlive it.
        back_end = std::make_unique<host::TerminalBackEnd>(panel.system.machine(), panel.system.console(),
                                                           devices, glyphs.get(), 25, slave, slave);
        back_end->Start();
        // Started in the constructor's body because the thread uses stop, received and watch,
        // which are declared after it and would not yet be initialised in the member list. It
        // captures this, so the object must stay where it is.
        reader = std::thread([this] {
            char buffer[65536];
            while (!stop) {
                pollfd p{master, POLLIN, 0};
                // The 20 ms limit lets the loop look at stop even when no output comes; without it
                // the join in the destructor could wait for ever.
                if (poll(&p, 1, 20) <= 0) continue;
                ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0) continue;
                auto now = std::chrono::steady_clock::now();
                for (ssize_t i = 0; i < n; ++i)
                    if (buffer[i] == watch.load()) seen_at = now.time_since_epoch().count();
                received += static_cast<uint64_t>(n);
            }
        });
    }
    ~PtyBackEnd() {
        // The back end stops while the reader still drains the master side, so its last writes
        // cannot block on a full pseudo-terminal. The descriptors are closed once both are done
        // with them.
        back_end->Stop();
        stop = true;
        reader.join();
        close(master);
        close(slave);
    }
    void Settle() {  // until the first frames are out and nothing more comes
        // No real count equals this start value, so at least one 200 ms wait takes place. The loop
        // ends when two readings 200 ms apart agree.
        uint64_t last = ~0ull;
        while (received.load() != last) {
            last = received.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    // Declared first so that it is destroyed last: the back end is built on this panel's machine
    // and console, and on the devices and glyphs that follow.
    Panel panel;
    HostInputSink devices;
    int master = -1, slave = -1;
    std::unique_ptr<host::CharGeneratorGlyphs> glyphs;
    std::unique_ptr<host::TerminalBackEnd> back_end;
    std::thread reader;
    std::atomic<bool> stop = false;
    std::atomic<uint64_t> received = 0;
    std::atomic<char> watch = 0;
    std::atomic<int64_t> seen_at = 0;
};

void BM_IdleBytesPerSecond(benchmark::State& state) {
    PtyBackEnd pty;
    // Written before settling, so that whatever it causes to be sent is out before the counting
    // starts.
    pty.panel.system.console().Write("\x1b[>1h");
    pty.Settle();
    for (auto _ : state) {
        // The back end's own counter is used, not the reader's, so bytes still waiting in the
        // pseudo-terminal make no difference.
        uint64_t before = pty.back_end->bytes_written();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // Halved because the window is two seconds: 500 bytes in it give 250 per second.
        state.counters["bytes_per_second"] = static_cast<double>(pty.back_end->bytes_written() - before) / 2;
    }
}
// One pass is fixed because it already lasts two seconds; the library would otherwise choose the
// count itself.
BENCHMARK(BM_IdleBytesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

// The program side: on each key, one cell changes. The reader notes when it sees the cell.
class ReactingDevices : public HostInputSink {
public:
    explicit ReactingDevices(Machine& m) : machine_(m) {}
    // Runs when the back end has decoded a key; which key it was does not matter. The time is
    // stored before the flag, so whoever takes the flag finds the time already set.
    void OnKey(const HostKey&) override {
        decoded_at = std::chrono::steady_clock::now().time_since_epoch().count();
        pending_ = true;
    }
    // Reads and clears in one step, so a key arriving at the same moment is not lost. Two keys
    // before one call count as one.
    bool Take() { return pending_.exchange(false); }

    std::atomic<int64_t> decoded_at = 0;

private:
    Machine& machine_;
    std::atomic<bool> pending_ = false;
};

// Three parties take part: this thread sends a key into the master side, the program thread
// answers it by changing one cell, and the reader thread notes when the new letter comes out. Each
// letter is timed from just before the key is written.
void BM_KeyToFrameLatency(benchmark::State& state) {
    for (auto _ : state) {
        Panel panel(MachineMode::Host);
        winsize ws{25, 80, 0, 0};
        int master, slave;
        openpty(&master, &slave, nullptr, nullptr, &ws);
        ReactingDevices devices(panel.system.machine());
        host::TerminalBackEnd back_end(panel.system.machine(), panel.system.console(), devices, nullptr, 25,
                                       slave, slave);
        back_end.Start();
        panel.system.console().Write("\x1b[>1h");
        std::atomic<bool> stop = false;
        std::atomic<char> watch = 0;
        std::atomic<int64_t> seen = 0;
        std::thread reader([&] {
            char buffer[65536];
            while (!stop) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) continue;
                ssize_t n = read(master, buffer, sizeof buffer);
                auto now = std::chrono::steady_clock::now().time_since_epoch().count();
                // The time was taken right after the read, so scanning the buffer does not add to
                // the latency.
                for (ssize_t i = 0; i < n; ++i)
                    if (buffer[i] == watch.load()) seen = now;
            }
        });
        // The program's main loop: wait at the idle point, react to a key by writing a cell.
        std::atomic<char> next = 0;
        std::thread program([&] {
            while (!stop) {
                // The key is looked for only after Idle returns, so the time spent waking from it
                // is part of the measured latency.
                panel.system.machine().Idle();
                // The offset is row 20 at 160 bytes a row, plus 40 bytes: 3240, which at two bytes
                // a cell is column 20.
                if (devices.Take())
                    panel.system.machine().memory().WriteWord(kobri::address_map::TextCharSegment,
                                                              160 * 20 + 40,
                                                              static_cast<uint16_t>(next.load()));
            }
        });
        // Gives the first full frame time to go out, so its bytes are not mixed with the answer to
        // the first key.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<double> latencies_ms, decode_ms;
        for (int i = 0; i < 200; ++i) {
            // Runs from N to Y and starts again at N on the thirteenth key. Neighbouring keys
            // always get different letters, so the cell really changes and a frame has something
            // to send.
            char c = static_cast<char>('N' + i % 12);  // letters no escape sequence of ours ends in
            next = c;
            watch = c;
            // Cleared after watch has changed; the other way round, a byte of the previous letter
            // could set it again. All three values are in place before the key is sent.
            seen = 0;
            auto sent = std::chrono::steady_clock::now();
            (void)!write(master, "q", 1);
            auto until = sent + std::chrono::seconds(1);
            while (seen == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            latencies_ms.push_back(static_cast<double>(seen.load() - sent.time_since_epoch().count()) / 1e6);
            decode_ms.push_back(static_cast<double>(devices.decoded_at.load() - sent.time_since_epoch().count()) / 1e6);
            // The pause varies from 5 to 21 ms, so the keys do not stay in step with a regular
            // frame period.
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + i % 17));
        }
        stop = true;
        // Follows stop, so that a program thread coming back from Idle finds stop already set and
        // leaves its loop.
        panel.system.machine().RequestHostQuit();
        program.join();
        reader.join();
        back_end.Stop();
        close(master);
        close(slave);
        std::sort(latencies_ms.begin(), latencies_ms.end());
        state.counters["p50_ms"] = latencies_ms[latencies_ms.size() / 2];
        // With 200 samples this is index 198, the second largest; the sort above is what makes the
        // index a percentile.
        state.counters["p99_ms"] = latencies_ms[latencies_ms.size() * 99 / 100];
        state.counters["max_ms"] = latencies_ms.back();
        // How much of it is the pseudo-terminal's own delivery to the decoder.
        std::sort(decode_ms.begin(), decode_ms.end());
        state.counters["to_decoder_p50_ms"] = decode_ms[decode_ms.size() / 2];
        state.counters["to_decoder_p99_ms"] = decode_ms[decode_ms.size() * 99 / 100];
    }
}
BENCHMARK(BM_KeyToFrameLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
