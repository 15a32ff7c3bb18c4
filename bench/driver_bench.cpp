// The resident driver's figures. BM_DriverTick: the cost of one tick of the driver core
// with a demo tune (in-process). BM_JumpToUnreachedMeasure: one whole 1Ch silent run to its
// bound of ticks on a busy tune that never ends (in-process). BM_ResidentDriver: the real `pmd` in its own machine
// directory playing a tune of constant tempo for KOBRI_BENCH_SECONDS (default 60) with a
// host client attached (with argument 1, its FM-timer hook records when each call
// arrives); it reports
// the driver's processor use (from /proc), the tick jitter (interval between hook calls
// against the Timer-B period; 99th percentile), and the measure counter's rate against
// the tempo. BM_JumpLateness: the real `pmd` playing a part that never ends, for
// KOBRI_BENCH_SECONDS, with (argument 1) or without (0) another program sending 1Ch
// requests for a measure never reached back to back; it reports the driver's own tick
// lateness against the deadlines and the jumps answered (KOBRI_BENCH_DRIVER_DIR: another
// build's pmd and pmp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/address_map.h"
#include "platform/driver_socket.h"
#include "platform/host/driver_client.h"
#include "platform/machine.h"
#include "standin/driver_core/driver_core.h"
#include "standin/tunes/tune_writer.h"
#include "standin/driver_core/timer_b.h"

namespace {

using namespace kobri;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_DriverTick(benchmark::State& state) {
    std::vector<uint8_t> segment(layout::SegmentBytes);
    standin::DriverCore core(segment.data(), address_map::DriverSegment, {});
    core.Install();
    const auto image = ReadFile(std::string(KOBRI_SOURCE_DIR) + "/demo/LOOPER.M");
    core.LoadMusic(image, "LOOPER.M");
    for (auto _ : state) core.Tick();
}
BENCHMARK(BM_DriverTick);

// One 1Ch in-process on a tune that never ends: ten parts of counted loops in loops, every
// part busy, so the silent run goes to its bound of ticks. The whole run, as one request.
void BM_JumpToUnreachedMeasure(benchmark::State& state) {
    std::vector<uint8_t> segment(layout::SegmentBytes);
    standin::DriverCore core(segment.data(), address_map::DriverSegment, {});
    core.Install();
    const auto image = standin::NeverEndingTune();
    core.LoadMusic(image, "ENDLESS.M");
    for (auto _ : state) {
        RegisterBlock r;
        r.set_ah(0x1C);
        r.dx = 60000;
        core.Request(r);
        benchmark::DoNotOptimize(r.ax);
    }
}
BENCHMARK(BM_JumpToUnreachedMeasure)->Unit(benchmark::kMillisecond);

// CPU seconds of process `pid`: the scheduler's own count, in nanoseconds.
double CpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return static_cast<double>(ns) / 1e9;
}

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

// The driver's own record of how late its ticks ran (Status; payload 1 resets it).
driver_protocol::StatusReply StatusOf(const std::string& machine_dir, uint8_t reset) {
    driver_protocol::StatusReply s;
    platform::MachineDir dir;
    if (platform::MachineDir::Open(machine_dir, dir) != platform::MachineDirStatus::Ok) return s;
    const int fd = platform::ConnectDriver(dir);
    if (fd < 0) return s;
    std::vector<uint8_t> buffer;
    size_t bytes = 0;
    driver_protocol::MessageHeader header;
    platform::Send(fd, driver_protocol::MessageType::Hello, 1, driver_protocol::Hello{});
    platform::ReceivePacket(fd, buffer, bytes, header, 2000);
    platform::Send(fd, driver_protocol::MessageType::Status, 2, reset);
    if (platform::ReceivePacket(fd, buffer, bytes, header, 2000) == platform::ReceiveResult::Message)
        driver_protocol::ParsePayload(buffer.data(), bytes, s);
    close(fd);
    return s;
}
void ResetLateness(const std::string& machine_dir) { StatusOf(machine_dir, 1); }
driver_protocol::StatusReply Lateness(const std::string& machine_dir) { return StatusOf(machine_dir, 0); }

void BM_ResidentDriver(benchmark::State& state) {
    const char* env = std::getenv("KOBRI_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 60;
    char templ[] = "/tmp/kobri-bench-XXXXXX";
    if (!mkdtemp(templ)) return state.SkipWithError("no temporary directory");
    const std::string root = templ, machine_dir = root + "/machine";
    setenv("KOBRI_MACHINE", machine_dir.c_str(), 1);
    const std::string bin = std::string(KOBRI_BUILD_DIR) + "/";

    // Tempo t = 100 (Timer-B 213), eighth notes in nine parts and a rhythm, no loop.
    standin::TuneWriter w;
    for (int p = 0; p < 10; ++p) {
        auto& part = w.Part(p);
        if (p == 6) part.Tempo(100);
        for (int i = 0; i < 1200; ++i) part.Note(3 + (i % 3), (i * 5 + p) % 12, 12);
    }
    int pattern = 0;
    w.NewPattern(pattern).Drum(1, 12).Drum(0x80, 12).Drum(2, 12).Drum(0x80, 12);
    for (int i = 0; i < 300; ++i) w.Part(10).Pattern(pattern);
    const auto image = w.Build();
    {
        std::ofstream out(root + "/BENCH.M", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    Shell(bin + "pmd");
    const std::string status = Shell(bin + "pmd --status");
    const size_t at = status.find("(pid ");
    if (at == std::string::npos) return state.SkipWithError("pmd did not start");
    const int pid = std::atoi(status.c_str() + at + 5);
    Shell(bin + "pmp " + root + "/BENCH.M");

    platform::Settings settings;
    settings.machine_dir = machine_dir;
    platform::Machine machine(platform::MachineMode::Host);
    auto driver = platform::AttachHostDriver(machine, settings);
    if (!driver->resident()) return state.SkipWithError("cannot attach");
    std::vector<int64_t> arrivals(static_cast<size_t>(seconds) * 200 + 100);
    std::atomic<size_t> count = 0;
    const FarPointer hook{driver->hook_segment(), 0x0100};
    machine.PlaceRoutine(hook, [&](RegisterBlock&) {
        const size_t n = count.load(std::memory_order_relaxed);
        if (n < arrivals.size()) {
            arrivals[n] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch()).count();
            count.store(n + 1, std::memory_order_release);
        }
    });
    // Arg 1: the client registers the hook, so every tick makes a round trip to it.
    if (state.range(0)) {
        RegisterBlock r;
        r.set_ah(0x13);
        r.ds = hook.segment;
        r.dx = hook.offset;
        machine.Intr(0x60, r);
    }

    auto measure_now = [&] {
        const auto& mem = machine.memory();
        const double m = mem.ReadWord(address_map::DriverSegment, layout::DriverWorkBase + layout::work::Measure);
        const double pos = mem.ReadByte(address_map::DriverSegment, layout::DriverWorkBase + layout::work::MeasurePosition);
        return m + pos / 96.0;
    };
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // settle
        const auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = CpuSeconds(pid);
        const double m0 = measure_now();
        const size_t first = count.load(std::memory_order_acquire);
        ResetLateness(machine_dir);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double m1 = measure_now();
        const double cpu1 = CpuSeconds(pid);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const size_t last = count.load(std::memory_order_acquire);

        const double period_ns = static_cast<double>(standin::TimerBTickNs(standin::Sequencer::TimerBFromTempo(100)));
        std::vector<double> deviation;
        for (size_t i = first + 1; i < last; ++i)
            deviation.push_back(std::abs(static_cast<double>(arrivals[i] - arrivals[i - 1]) - period_ns) / 1000.0);
        std::sort(deviation.begin(), deviation.end());
        auto pct = [&](double q) { return deviation.empty() ? 0.0 : deviation[static_cast<size_t>(q * (deviation.size() - 1))]; };
        const double expected = elapsed * (1e9 / period_ns) / 96.0;
        state.counters["cpu_percent"] = 100.0 * (cpu1 - cpu0) / elapsed;
        state.counters["jitter_p50_us"] = pct(0.50);
        state.counters["jitter_p99_us"] = pct(0.99);
        state.counters["jitter_max_us"] = deviation.empty() ? 0.0 : deviation.back();
        const auto late = Lateness(machine_dir);
        state.counters["tick_late_p50_us"] = late.late_p50_us;
        state.counters["tick_late_p99_us"] = late.late_p99_us;
        state.counters["tick_late_max_us"] = late.late_max_us;
        state.counters["hook_calls"] = static_cast<double>(last - first);
        state.counters["measures"] = m1 - m0;
        state.counters["measure_rate_error_percent"] = 100.0 * ((m1 - m0) - expected) / expected;
    }
    driver->Detach();
    Shell(bin + "pmd --remove --force");
    Shell("rm -rf " + root);
}
BENCHMARK(BM_ResidentDriver)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_JumpLateness(benchmark::State& state) {
    const char* env = std::getenv("KOBRI_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 60;
    char templ[] = "/tmp/kobri-bench-XXXXXX";
    if (!mkdtemp(templ)) return state.SkipWithError("no temporary directory");
    const std::string root = templ, machine_dir = root + "/machine";
    setenv("KOBRI_MACHINE", machine_dir.c_str(), 1);
    // KOBRI_BENCH_DRIVER_DIR: the pmd and pmp of another build, for a side-by-side figure.
    const char* other_build = std::getenv("KOBRI_BENCH_DRIVER_DIR");
    const std::string bin = (other_build && *other_build ? std::string(other_build) : std::string(KOBRI_BUILD_DIR)) + "/";
    // Counted loops in loops: the part neither ends nor loops, so every jump runs the whole
    // bound of silent ticks.
    standin::TuneWriter w;
    w.Part(0).LoopStart().LoopStart().LoopStart().Note(3, 0, 24).LoopEnd(255).LoopEnd(255).LoopEnd(255);
    const auto image = w.Build();
    {
        std::ofstream out(root + "/ENDLESS.M", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    Shell(bin + "pmd");
    Shell(bin + "pmp " + root + "/ENDLESS.M");
    platform::MachineDir dir;
    if (platform::MachineDir::Open(machine_dir, dir) != platform::MachineDirStatus::Ok)
        return state.SkipWithError("no machine directory");
    for (auto _ : state) {
        std::atomic<bool> stop = false;
        std::atomic<int> jumps = 0;
        std::thread jumper([&] {
            if (!state.range(0)) return;
            driver_protocol::HelloReply hello;
            platform::GreetResult result;
            const int fd = platform::GreetDriver(dir, 0, hello, result, 2000);
            if (fd < 0) return;
            std::vector<uint8_t> buffer;
            size_t bytes = 0;
            driver_protocol::MessageHeader header;
            for (uint32_t n = 1; !stop; ++n) {
                RegisterBlock r;
                r.set_ah(0x1C);
                r.dx = 60000;
                if (!platform::Send(fd, driver_protocol::MessageType::Request, n, driver_protocol::Request{r}) ||
                    platform::ReceivePacket(fd, buffer, bytes, header, 10000) != platform::ReceiveResult::Message)
                    break;
                ++jumps;
            }
            close(fd);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ResetLateness(machine_dir);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const auto late = Lateness(machine_dir);
        stop = true;
        jumper.join();
        state.counters["tick_late_p50_us"] = late.late_p50_us;
        state.counters["tick_late_p99_us"] = late.late_p99_us;
        state.counters["tick_late_max_us"] = late.late_max_us;
        state.counters["ticks"] = late.late_samples;
        state.counters["jumps_answered"] = jumps.load();
    }
    Shell(bin + "pmd --remove --force");
    Shell("rm -rf " + root);
}
BENCHMARK(BM_JumpLateness)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
