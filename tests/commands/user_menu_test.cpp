// The user menu on a deterministic machine: held by GRPH alone and closed by its release,
// requested by f1 and the "Menu" field and closed by a key or a click, the letters by
// their scan codes, the screen given back cell for cell, and a silent slot run through
// the real interpreter into the error file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "commands/child_programs.h"
#include "commands/user_menu.h"
#include "config/browser_directory.h"
#include "config/configuration.h"
#include "config/rules.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/standard_output.h"
#include "display/status_panel.h"
#include "platform/child_run.h"
#include "platform/dos.h"
#include "platform/host/child_process.h"
#include "platform/host_input.h"
#include "roof/dispatch.h"
#include "roof/main_loop.h"
#include "test_machine.h"

namespace kobri {
namespace {

constexpr uint8_t KeyA = 0x1D, KeyB = 0x2D, KeyE = 0x12, KeyF = 0x20, KeyEsc = 0x00, KeyF1 = 0x62;

class UserMenuTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::BrowserMachine(); }
    void SetUp() override {
        MachineTest::SetUp();
        a_.File("SONG.M", "x");
        InterpreterOnDriveA();
        menu_entries[0] = {"Play", "ECHO first$S$K"};
        menu_entries[1] = {"Second", "SECOND$K"};
        menu_entries[4] = {"Last", "ECHO last$S$K"};
        RunTheRealInterpreter(tails);
        WriteStandardOutput(ReturnScreenEscapes);
        browserDirectory = std::string_view("A:\\");
        ScanDirectory();
        RedrawList();
        // The panel's fields as passes draw them once the start-up pass is over.
        MainLoopPass();
        MainLoopPass();
    }
    bool MenuShown() { return ScreenText(15, 8, 4) == "A : "; }
    // `act` at the first idle point at which the menu is on the screen.
    void WhenMenuShown(std::function<void()> act) {
        auto done = std::make_shared<bool>(false);
        machine().AddIdleTask([this, act, done] {
            if (*done || !MenuShown()) return;
            *done = true;
            act();
        });
    }
    void Shift(uint8_t state) { system().input().OnShiftState(state); }
    void KeyWith(uint8_t scan, uint8_t state) { system().input().OnKey({scan, 0, state}); }
    // Both planes without the mouse pointer.
    std::vector<uint16_t> Planes() {
        RemoveMouse();
        std::vector<uint16_t> cells;
        for (uint16_t i = 0; i < 80 * 25; ++i) {
            cells.push_back(memory().ReadWord(address_map::TextCharSegment, static_cast<uint16_t>(i * 2)));
            cells.push_back(memory().ReadWord(address_map::TextAttrSegment, static_cast<uint16_t>(i * 2)));
        }
        InstallMouse();
        return cells;
    }
    // The cells that differ, "column,row" each, for a readable failure.
    static std::string Differences(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
        std::string out;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i]) out += std::to_string(i / 2 % 80) + "," + std::to_string(i / 160) + (i % 2 ? "a " : "c ");
        return out;
    }
    std::vector<std::string> tails;
};

TEST_F(UserMenuTest, HeldGrphShowsItAndItsReleaseGivesTheScreenBack) {
    const std::vector<uint16_t> before = Planes();
    std::string line_a, line_e, frame;
    WhenMenuShown([&] {
        line_a = ScreenText(15, 8, 10);
        line_e = ScreenText(15, 12, 8);
        frame = ScreenText(13, 7, 32);
        Shift(0);
    });
    Shift(platform::GrphBit);
    MainLoopPass();
    EXPECT_EQ(line_a, "A : Play  ");
    EXPECT_EQ(line_e, "E : Last");
    EXPECT_EQ(static_cast<uint8_t>(frame[0]), 0x9C);
    EXPECT_EQ(static_cast<uint8_t>(frame[31]), 0x9D);
    EXPECT_TRUE(tails.empty());
    EXPECT_EQ(Differences(Planes(), before), "");
}

TEST_F(UserMenuTest, AnEmptySlotShowsItsLetterAlone) {
    std::string line_c;
    WhenMenuShown([&] {
        line_c = ScreenText(15, 10, 6);
        Shift(0);
    });
    Shift(platform::GrphBit);
    MainLoopPass();
    EXPECT_EQ(line_c, "C :   ");
}

// A label is not cut at the frame: it runs over the right side.
TEST_F(UserMenuTest, ALongLabelRunsOverTheFrame) {
    menu_entries[3].label = std::string_view(std::string(40, 'L'));
    std::string row;
    WhenMenuShown([&] {
        row = ScreenText(19, 11, 40);
        Shift(0);
    });
    Shift(platform::GrphBit);
    MainLoopPass();
    EXPECT_EQ(row, std::string(40, 'L'));
}

TEST_F(UserMenuTest, GrphWithCtrlOpensNothing) {
    const std::vector<uint16_t> before = Planes();
    Shift(platform::GrphBit | platform::CtrlBit);
    bool opened = false;
    machine().AddIdleTask([&] { opened = opened || MenuShown(); });
    MainLoopPass();
    MainLoopPass();
    EXPECT_FALSE(opened);
    EXPECT_EQ(Differences(Planes(), before), "");
}

// With GRPH held the A key still chooses slot 0: letters are read by their scan codes.
TEST_F(UserMenuTest, TheLetterKeyChoosesItsSlotWithGrphHeld) {
    WhenMenuShown([this] {
        KeyWith(KeyA, platform::GrphBit);
        Shift(0);
    });
    Shift(platform::GrphBit);
    MainLoopPass();
    ASSERT_EQ(tails.size(), 1u);
    EXPECT_EQ(tails[0], "/C ECHO first>A:\\KOBRI.ERR");
    EXPECT_EQ(a_.Read("KOBRI.ERR"), "first\r\n") << "a $S slot's output lands in the error file";
    EXPECT_FALSE(system().console().function_key_row_shown()) << "the screen was not handed over";
}

TEST_F(UserMenuTest, EachLetterRunsItsSlotAndOthersNothing) {
    struct Case {
        uint8_t scan;
        size_t runs;
        std::string tail;
    } cases[] = {
        {KeyE, 1, "/C ECHO last>A:\\KOBRI.ERR"},
        {KeyF, 0, ""},
        {KeyEsc, 0, ""},
    };
    for (const Case& c : cases) {
        tails.clear();
        core_state.menu_request = true;
        Script({{10, [this, c] { KeyWith(c.scan, 0); }}});
        ShowUserMenu();
        ASSERT_EQ(tails.size(), c.runs);
        if (c.runs) {
            EXPECT_EQ(tails[0], c.tail);
        }
        EXPECT_FALSE(core_state.menu_request);
    }
}

// An empty slot runs an empty command line, and waits for a key since it has no $K.
TEST_F(UserMenuTest, AnEmptySlotRunsAnEmptyLine) {
    core_state.menu_request = true;
    Script({{10, [this] { KeyWith(0x2B, 0); }}, {30, [this] { KeyWith(0x1C, 0); }}});  // C, then RETURN
    ShowUserMenu();
    ASSERT_EQ(tails.size(), 1u);
    EXPECT_EQ(tails[0], "/C ");
}

// f1 asks for the menu: it stays after GRPH or nothing, until a key or a click; a click
// closes it without running anything.
TEST_F(UserMenuTest, TheRequestedMenuStaysUntilAKeyOrAClick) {
    const std::vector<uint16_t> before = Planes();
    bool still_open = false;
    WhenMenuShown([&] {
        Script({{10, [&] { Shift(platform::GrphBit); }},
                {10, [&] { Shift(0); }},
                {10, [&] {
                     still_open = MenuShown();
                     MouseAt(30, 18, true);
                 }},
                {5, [&] { MouseAt(30, 18, false); }}});
    });
    DispatchKey(KeyF1);
    EXPECT_TRUE(core_state.menu_request);
    MainLoopPass();
    EXPECT_TRUE(still_open);
    EXPECT_TRUE(tails.empty());
    EXPECT_FALSE(core_state.menu_request);
    EXPECT_EQ(Differences(Planes(), before), "");
}

TEST_F(UserMenuTest, TheMenuFieldAsksForIt) {
    const uint8_t key_row = static_cast<uint8_t>(ListTopRow + pageLastRow + 1);
    DispatchClick(6, key_row);
    EXPECT_TRUE(core_state.menu_request);
    Script({{10, [this] { KeyWith(KeyB, 0); }}, {30, [this] { KeyWith(0x1C, 0); }}});
    MainLoopPass();
    ASSERT_EQ(tails.size(), 1u);
    EXPECT_EQ(tails[0], "/C SECOND");
}

}  // namespace
}  // namespace kobri
