// One picture of the screen as the COPY key takes it: the panel drawn from the character
// generator's patterns into 640 x 400 pixels, then written as a PNG (goal: under 20 ms
// together). The font is loaded before the timing, as it is by the time a user presses
// the key on a screen showing any kanji.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/program_state.h"
#include "display/play_state.h"
#include "display/standard_output.h"
#include "display/status_panel.h"
#include "platform/host/char_generator_glyphs.h"
#include "platform/host/screen_picture.h"
#include "platform/pc98.h"
#include "platform/pc98_system.h"
#include "roof/set_up.h"

namespace {

using namespace kobri::platform;

struct Panel {
    Panel() : system(MachineMode::Deterministic, DefaultSettings()), glyphs(system.char_generator()) {
        SetCurrentMachine(&system.machine());
        system.console().KeepRawIn(&console);
        kobri::ResetProgramState();
        kobri::SetUpScreen();
        kobri::DrawStatusPanel();
        kobri::UpdatePlayState(0x7FFF);
        kobri::DrawFunctionKeyLabels(false);
        (void)glyphs.JisPattern(0x3021);  // the font, loaded once
        host::TakeSnapshot(system.machine().memory(), 25, screen);
    }
    ~Panel() { SetCurrentMachine(nullptr); }
    Pc98System system;
    std::string console;
    host::CharGeneratorGlyphs glyphs;
    host::ScreenSnapshot screen;
};

void BM_DrawPicture(benchmark::State& state) {
    Panel panel;
    host::ScreenPicture picture;
    for (auto _ : state) {
        host::DrawScreenPicture(panel.screen, panel.glyphs, picture);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}
BENCHMARK(BM_DrawPicture)->Unit(benchmark::kMillisecond);

void BM_DrawAndWritePicture(benchmark::State& state) {
    Panel panel;
    host::ScreenPicture picture;
    const std::string path = "/tmp/kobri-picture-bench-" + std::to_string(getpid()) + ".png";
    std::string error;
    for (auto _ : state) {
        std::remove(path.c_str());
        host::TakeSnapshot(panel.system.machine().memory(), 25, panel.screen);
        host::DrawScreenPicture(panel.screen, panel.glyphs, picture);
        if (!host::WriteScreenPicture(path, picture, error)) state.SkipWithError(error.c_str());
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_DrawAndWritePicture)->Unit(benchmark::kMillisecond);

// The first picture of a run that has read no pattern yet: the font is read first.
void BM_LoadFont(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CharFont::Load("/usr/share/unifont"));
}
BENCHMARK(BM_LoadFont)->Unit(benchmark::kMillisecond);

}  // namespace
