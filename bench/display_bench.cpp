// The cost of the display's drawing: the whole fixed panel once, a full status update,
// one changed field, and the memo lines through standard output.
#include <benchmark/benchmark.h>

#include <string>

#include "core/program_state.h"
#include "display/glyphs.h"
#include "display/play_state.h"
#include "display/standard_output.h"
#include "display/status_panel.h"
#include "driver/polling.h"
#include "platform/pc98.h"
#include "platform/pc98_system.h"
#include "roof/set_up.h"

namespace {

// Times drawing calls against an in-memory deterministic machine. Each benchmark builds its own
// Screen before its loop, so set-up stays out of the figure, and the drawing calls, which take no
// machine argument, rely on the current machine set there.
struct Screen {
    Screen() : system(kobri::platform::MachineMode::Deterministic, kobri::platform::DefaultSettings()) {
        kobri::platform::SetCurrentMachine(&system.machine());
        system.console().KeepRawIn(&console);
        kobri::ResetProgramState();
        kobri::SetUpScreen();
    }
    ~Screen() {
        // Runs before the members are destroyed, so the current-machine pointer never outlives
        // system.
        kobri::platform::SetCurrentMachine(nullptr);
    }
    kobri::platform::Pc98System system;
    std::string console;
};

void BM_DrawStatusPanel(benchmark::State& state) {
    Screen screen;
    for (auto _ : state) kobri::DrawStatusPanel();
}
BENCHMARK(BM_DrawStatusPanel);

void BM_UpdatePlayStateEverything(benchmark::State& state) {
    Screen screen;
    kobri::DrawStatusPanel();
    // 0x7FFF sets bits 0 to 14, asking for all fifteen at once.
    for (auto _ : state) kobri::UpdatePlayState(0x7FFF);
}
BENCHMARK(BM_UpdatePlayStateEverything);

void BM_UpdatePlayStateMeasureOnly(benchmark::State& state) {
    Screen screen;
    kobri::DrawStatusPanel();
    for (auto _ : state) {
        // Each pass gets a measure different from the last; mask 0x0004 is bit 2 alone.
        ++kobri::driverMirror.measure;
        kobri::UpdatePlayState(0x0004);
    }
}
BENCHMARK(BM_UpdatePlayStateMeasureOnly);

void BM_LoadGlyphs(benchmark::State& state) {
    Screen screen;
    for (auto _ : state) kobri::LoadGlyphs();
}
BENCHMARK(BM_LoadGlyphs);

}  // namespace
