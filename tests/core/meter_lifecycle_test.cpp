// The level meters through the program's own start-up and shutdown, beside the in-process
// driver playing compiled tunes: installed in the screen set-up and resumed after the
// panel, drawing what the real sequencer's work areas say, paused and removed at
// shutdown, the warning when another routine took the hook's place, and nothing of it
// with the switch off or the "zuno" program resident.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "commands/child_programs.h"
#include "config/configuration.h"
#include "core/ems_store.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/meters.h"
#include "host_tree.h"
#include "platform/pc98.h"
#include "roof/set_up.h"
#include "roof/startup.h"
#include "standin/tunes/mml.h"
#include "test_machine.h"

namespace kobri {
namespace {


constexpr uint16_t Dw = 0x0300;  // the stand-in driver's DriverWork offset
constexpr std::string_view Warning = MeterHookLostWarning;

class MeterLifecycleTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().InProcessDriver(); }
    void BootWith(std::string_view options, bool zuno = false) {
        auto machine = testing::MachineOptions().InProcessDriver().Drive('C', tree_.root());
        if (zuno) machine.Zuno();
        tree_.File("KOBRI/KOBRI.CFG", std::string(options) + "EXT:\r\n*.M 5 PMP $C\r\n//\r\n");
        Boot(machine);
        ResetMeters();  // the header as the program is loaded into this machine
    }
    void Play(std::string_view mml) {
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(standin::CompileMml(mml, image, error)) << error;
        ASSERT_TRUE(driver_core().LoadMusic(image, "TUNE.M").ok);
    }
    FarPointer Hooked() {
        return {memory().ReadWord(0x8000, Dw + 0x10), memory().ReadWord(0x8000, Dw + 0x0E)};
    }
    // Runs StartUp; `during` is called at idle points of the main loop until it answers
    // true, then the program is asked to quit.
    int RunWhile(std::function<bool()> during) {
        machine().AddIdleTask([this, during, done = false]() mutable {
            if (done || ChangeFlags == StartUpFlags || machine().HostQuitRequested()) return;
            if (during() || machine().idle_points() > 150000) {
                done = true;
                machine().RequestHostQuit();
            }
        });
        return StartUp();
    }
    testing::HostTree tree_;
};

TEST_F(MeterLifecycleTest, TheBarsFollowATuneAndTheHookIsGivenBack) {
    BootWith("");
    Play("#Tempo 120\nA V127 o4 l8 c r c r c r c r c r c r\nG v15 o3 l4 g g g g\n");
    std::vector<uint8_t> f1_levels;
    bool strip_marked = false, flags_clear = false;
    const int status = RunWhile([&] {
        flags_clear = flags_clear || MeterHookFlags() == 0x00;
        f1_levels.push_back(meter_state.channels[0].level);
        // G of "o3" (octave 2, SSG part P1) marks strip cell 2 * 5 + 3 with 7649h.
        strip_marked = strip_marked || Cell(2 + 13, 1) == 0x4956;  // its left half
        return f1_levels.size() > 6000;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(flags_clear);
    EXPECT_TRUE(strip_marked);
    // A note at FM volume 127 jumps to 20; the rests let it sink; each c jumps again.
    int jumps = 0;
    uint8_t lowest_between = 20;
    for (size_t k = 1; k < f1_levels.size(); ++k) {
        if (f1_levels[k] == 20 && f1_levels[k - 1] < 20) {
            ++jumps;
            EXPECT_LT(lowest_between, 20);
            lowest_between = 20;
        }
        lowest_between = std::min(lowest_between, f1_levels[k]);
    }
    EXPECT_GE(jumps, 3);
    // Shutdown paused and removed it: no routine is hooked, and no warning.
    EXPECT_EQ(MeterHookFlags() & 0x01, 0x01);
    EXPECT_EQ(Hooked(), FarPointer{});
    EXPECT_EQ(console().find(Warning), std::string::npos);
}

TEST_F(MeterLifecycleTest, AnotherRoutineHookedAfterItGivesTheWarningAndTheOldOneBack) {
    BootWith("");
    Play("A V127 o4 l8 c r c r\n");
    const FarPointer other{0x3000, 0x0100};
    int other_calls = 0;
    machine().PlaceRoutine(other, [&](RegisterBlock&) { ++other_calls; });
    const int status = RunWhile([&] {
        if (Hooked() == MeterHookEntry()) {
            RegisterBlock r;
            r.set_ah(0x13);
            r.ds = other.segment;
            r.dx = other.offset;
            platform::Intr(0x60, r);
        }
        return other_calls > 3;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(meter_state.removal_result, 1);
    EXPECT_EQ(Hooked(), FarPointer{});  // what was there before MeterHook: none
    const std::string& out = console();
    const size_t cleared = out.rfind("\x1b[>5l\x1b[2J\r\n");
    const size_t warned = out.find(std::string(Warning) + "\r\n");
    ASSERT_NE(warned, std::string::npos);
    EXPECT_GT(warned, cleared);  // on the cleared screen
}

TEST_F(MeterLifecycleTest, SwitchedOffOrBesideZunoNothingIsInstalled) {
    struct Case {
        const char* what;
        std::string_view options;
        bool zuno;
        bool command_line;
    };
    for (const Case c : {Case{"option line", "OPTION:\r\n/L\r\n", false, false}, Case{"command line", "", false, true},
                         Case{"zuno", "", true, false}}) {
        SCOPED_TRACE(c.what);
        ResetProgramState();
        BootWith(c.options, c.zuno);
        if (c.command_line) commandLineArguments.emplace_back("/L");
        Play("A V127 o4 l8 c r c r\n");
        int passes = 0;
        EXPECT_EQ(RunWhile([&] {
                      EXPECT_EQ(Hooked(), FarPointer{});
                      return ++passes > 200;
                  }),
                  0);
        EXPECT_FALSE(meter_state.installed);
        EXPECT_EQ(MeterHookFlags(), 0x03);
        EXPECT_EQ(console().find(Warning), std::string::npos);
        commandLineArguments.clear();
    }
}

// Around a full-screen child the meters are paused: nothing in rows 1-4 changes however
// long the music plays, and they move again once the screen is back.
TEST_F(MeterLifecycleTest, AFullScreenChildFindsTheMetersPaused) {
    BootWith("");
    Play("#Tempo 120\nA V127 o4 l16 c r d r e r f r g r a r b r\n");
    ASSERT_EQ(EmsAllocate(2, core_state.screen_handle), EmsOk);
    auto rows = [&] {
        std::vector<uint16_t> cells;
        for (int y = 1; y <= 4; ++y)
            for (int x = 0; x < 80; ++x) cells.push_back(Cell(x, y));
        return cells;
    };
    InstallMeterHook();
    ResumeMeters();
    InstallMouse();
    driver().RunTicks(10);
    LeaveScreen();
    EXPECT_EQ(MeterHookFlags() & 0x01, 0x01);
    const std::vector<uint16_t> left = rows();
    for (int k = 0; k < 60; ++k) {
        driver().RunTicks(1);
        EXPECT_EQ(rows(), left) << "tick " << k;
    }
    ReturnScreen();
    EXPECT_EQ(MeterHookFlags() & 0x01, 0x00);
    std::vector<uint16_t> before = rows();
    bool moved = false;
    for (int k = 0; k < 60 && !moved; ++k) {
        driver().RunTicks(1);
        moved = rows() != before;
    }
    EXPECT_TRUE(moved);
    RemoveMouse();
    RemoveMeterHook();
}

// The demo tunes through the real sequencer, tick by tick: every part the tune uses
// makes its meter rise on its notes (the driver keeps the length counter, volume, tone and
// data bytes the routine reads), the rhythm part's meter rises on its hits, and the strip
// marks keys.
TEST_F(MeterLifecycleTest, EveryPartOfTheDemoTunesMovesItsMeter) {
    for (const char* name : {"SAKURA.M", "LOOPER.M", "OPENING.M"}) {
        SCOPED_TRACE(name);
        ResetProgramState();
        BootWith("");
        std::ifstream in(std::string(KOBRI_SOURCE_DIR) + "/demo/" + name, std::ios::binary);
        const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_TRUE(driver_core().LoadMusic(image, name).ok);
        driver().set_clock_running(false);
        InstallMeterHook();
        std::array<uint8_t, 11> highest = {};
        bool keys = false;
        for (int tick = 0; tick < 3000 && driver_core().sequencer().playing(); ++tick) {
            driver().RunTicks(1);
            for (size_t p = 0; p < highest.size(); ++p) highest[p] = std::max(highest[p], meter_state.channels[p].level);
            for (int j = 0; j < 40; ++j) keys = keys || (Cell(2 + j, 1) >> 8) % 8 != 0;
        }
        for (int p = 0; p < 11; ++p) {
            if (!driver_core().sequencer().part(p).present) continue;
            EXPECT_GE(highest[static_cast<size_t>(p)], 3) << "part " << p;
        }
        EXPECT_TRUE(keys);
        RemoveMeterHook();
    }
}

}  // namespace
}  // namespace kobri
