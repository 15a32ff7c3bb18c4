// Processor use of the main loop with nothing happening, on the host machine: keyboard
// and mouse polled every pass, the driver polled beside a stopped tune, the mouse
// installed with its interrupt live. Reported as per cent of one core for the whole
// process (main thread and interrupt thread) over a stretch of wall time; the goal is
// 0.0. Not a test: nothing is asserted.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <time.h>

#include <chrono>
#include <thread>

#include "core/input.h"
#include "core/program_state.h"
#include "driver/polling.h"
#include "platform/address_map.h"
#include "platform/pc98.h"
#include "platform/pc98_system.h"
#include "roof/main_loop.h"
#include "roof/set_up.h"
#include "standin/driver_core/in_process_driver.h"

namespace {

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// The program after start-up as far as input and polling go: a stopped driver beside it,
// the mouse installed, the first pass's flags set. The resident driver is a process of its
// own on the host, so its ticks are not the program's cost: the in-process one stands
// still here.
struct Rig {
    explicit Rig(kobri::platform::MachineMode mode) : system(mode, kobri::platform::DefaultSettings()) {
        using namespace kobri;
        platform::SetCurrentMachine(&m);
        driver.set_clock_running(false);
        m.memory().WriteByte(0, address_map::LastTextRowOffset, 24);
        m.StartInterruptThread();  // host mode only
        ResetProgramState();
        TakeDriverWorkAddresses();
        InstallMouse();
        ClearPassState();
    }
    ~Rig() {
        m.StopInterruptThread();
        kobri::platform::SetCurrentMachine(nullptr);
    }
    kobri::platform::Pc98System system;
    kobri::platform::Machine& m = system.machine();
    kobri::standin::InProcessDriver driver{m};
};

void BM_IdleMainLoop(benchmark::State& state) {
    using namespace kobri;
    Rig rig(platform::MachineMode::Host);
    platform::Machine& m = rig.m;

    const auto wall = std::chrono::milliseconds(state.range(0));
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        uint64_t passes = 0;
        double loop_cpu = 0;
        std::thread loop([&] {
            while (!MainLoopPass()) ++passes;
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            loop_cpu = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
        });
        std::this_thread::sleep_for(wall);
        m.RequestHostQuit();  // reads as ESC: the loop ends
        loop.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.counters["cpu_percent_of_core"] = 100.0 * (ProcessCpuSeconds() - cpu0) / seconds;
        state.counters["main_thread_percent"] = 100.0 * loop_cpu / seconds;
        state.counters["passes_per_second"] = static_cast<double>(passes) / seconds;
    }
}
BENCHMARK(BM_IdleMainLoop)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One main-loop pass with nothing happening, on the deterministic machine: the program's
// own work per pass, without the host's sleeping and waking.
void BM_DeterministicPass(benchmark::State& state) {
    Rig rig(kobri::platform::MachineMode::Deterministic);
    for (auto _ : state) benchmark::DoNotOptimize(kobri::MainLoopPass());
}
BENCHMARK(BM_DeterministicPass);

}  // namespace
