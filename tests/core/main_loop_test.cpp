// The main loop's passes where input is involved: CTRL, a click and a key in one pass,
// a held button, the flush after a quit, and the first pass that does not poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/program_state.h"
#include "display/status_panel.h"
#include "driver/polling.h"
#include "platform/address_map.h"
#include "roof/main_loop.h"
#include "test_machine.h"

namespace kobri {
namespace {


class MainLoopTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::SessionMachine(); }
    void SetUp() override {
        MachineTest::SetUp();
        TakeDriverWorkAddresses();
        InstallMouse();
        ClearPassState();
        MainLoopPass();  // the start-up pass
        ClearRequests();
    }
    int Count(uint8_t ah) {
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](auto& r) { return r.ah == ah; }));
    }
    bool Polled() { return Count(0x21) > 0 && Count(0x08) > 0; }
    void Settle() {
        for (int i = 0; i < 100; ++i) machine().Idle();
    }
    // Releases the buttons as soon as the driver has been asked for `ah`: a hand that lets
    // go after the command.
    void ReleaseAfter(uint8_t ah, int column, int row) {
        machine().AddIdleTask([this, ah, column, row, done = false]() mutable {
            if (!done && Count(ah) > 0) {
                done = true;
                MouseAt(column, row, false);
            }
        });
    }
};

TEST_F(MainLoopTest, TheFirstPassAfterStartUpDoesNotPoll) {
    ClearPassState();
    EXPECT_EQ(ChangeFlags, StartUpFlags);
    MainLoopPass();
    // The redraw of everything fetches the memo lines; the poll alone asks for 08h.
    EXPECT_EQ(Count(0x08), 0) << "no poll in the first pass";
    EXPECT_GT(Count(0x1D), 0) << "the memo lines were drawn";
    EXPECT_EQ(ChangeFlags, 0);
    MainLoopPass();
    EXPECT_TRUE(Polled());
}

// The first pass draws from the empty mirror and the pass after it polls: both must come
// at once, not when the driver or the user next does something (with the meters off, a
// paused or stopped tune stood on the panel as "Stop" at measure 0 until then).
TEST_F(MainLoopTest, TheStartUpPassAndThePollAfterItDoNotWait) {
    ClearPassState();
    machine().Idle();  // nothing pending from before
    std::vector<bool> pending_at_idle;
    const int task = machine().AddIdleTask([&] { pending_at_idle.push_back(machine().wake_pending()); });
    MainLoopPass();
    machine().RemoveIdleTask(task);
    ASSERT_FALSE(pending_at_idle.empty());
    EXPECT_TRUE(pending_at_idle.front()) << "the start-up pass would wait for an event before drawing";
    EXPECT_TRUE(machine().wake_pending()) << "the pass that polls would wait for an event";
}

// A click's command changes the driver, and the next pass polls and draws that at once:
// the flush's wait for the button's release may have taken the driver's notice of the
// change, so that pass must not wait for another event first (a click on F3 showed
// "Pause" only when the idle point's safety bound ran out).
TEST_F(MainLoopTest, ThePassAfterADispatchedClickDoesNotWait) {
    MouseAt(14, 24, true);  // on the F2 field: play
    Settle();
    ReleaseAfter(0x00, 14, 24);
    machine().Idle();  // nothing pending from before
    MainLoopPass();
    ASSERT_EQ(Count(0x00), 1);
    EXPECT_TRUE(machine().wake_pending()) << "the pass that polls would wait for an event";
}

TEST_F(MainLoopTest, CtrlHeldDropsKeysIgnoresClicksAndKeepsRefreshing) {
    MouseAt(14, 24, true);  // on the F2 field
    Settle();
    Key(0x63, 0, platform::CtrlBit);  // f2
    EXPECT_FALSE(MainLoopPass());
    EXPECT_EQ(Count(0x00), 0) << "neither the click nor the key";
    EXPECT_TRUE(Polled());
    EXPECT_TRUE(input_state.key_available) << "the key was read, and is gone";

    host().OnShiftState(platform::CtrlBit);
    ClearRequests();
    MainLoopPass();
    EXPECT_EQ(Count(0x00), 0);
    EXPECT_FALSE(input_state.key_available);
    EXPECT_TRUE(Polled());

    // CTRL let go with the button still down: now it is a click.
    host().OnShiftState(0);
    ReleaseAfter(0x00, 14, 24);
    MainLoopPass();
    EXPECT_EQ(Count(0x00), 1);
}

TEST_F(MainLoopTest, AClickAndAKeyInOnePassClickFirstThenFlushed) {
    MouseAt(44, 5, true);  // REV: every part
    Settle();
    Key(0x63);  // f2: play
    Key(0x64);  // f3, typed meanwhile: flushed
    ReleaseAfter(0x00, 44, 5);
    MainLoopPass();
    ASSERT_EQ(Count(0x00), 1);
    const auto play = std::find_if(requests.begin(), requests.end(), [](auto& r) { return r.ah == 0x00; });
    const auto first_toggle = std::find_if(requests.begin(), requests.end(), [](auto& r) { return r.ah == 0x1E; });
    EXPECT_LT(first_toggle, play);
    EXPECT_EQ(Count(0x1E), 15);
    ClearRequests();
    MainLoopPass();
    EXPECT_EQ(Count(0x1A), 0) << "f3 was flushed";
    EXPECT_EQ(MouseButtons(), 0);
}

// What a terminal without release reports gives: the key with its modifiers, nothing
// after it. The click that follows in a later pass is a plain click.
TEST_F(MainLoopTest, AKeysModifiersDoNotReachTheNextClick) {
    struct Case {
        const char* what;
        uint8_t scan, character, shift;
        int column;  // a function-key field of row 24
        uint8_t plain_ah;  // what the plain click asks of the driver
        uint8_t shifted_ah;  // what it would ask with SHIFT (0xFF: nothing)
    };
    const std::vector<Case> cases = {
        {"Q, then Exit", 0x10, 'Q', platform::ShiftBit, 72, 0xFF, 0x01},
        {"SHIFT+f2, then Play", 0x83, 0, platform::ShiftBit, 14, 0x00, 0xFF},
        {"CTRL+A, then Play", 0x1D, 0x01, platform::CtrlBit, 14, 0x00, 0xFF},
    };
    for (const Case& c : cases) {
        core_state.quit_request = false;
        Key(c.scan, c.character, c.shift);
        MainLoopPass();
        ClearRequests();
        MouseAt(c.column, 24, true);
        Settle();
        ReleaseAfter(c.plain_ah == 0xFF ? 0x08 : c.plain_ah, c.column, 24);
        MainLoopPass();
        MouseAt(c.column, 24, false);
        Settle();
        if (c.plain_ah != 0xFF) {
            EXPECT_EQ(Count(c.plain_ah), 1) << c.what;
        }
        if (c.shifted_ah != 0xFF) {
            EXPECT_EQ(Count(c.shifted_ah), 0) << c.what << ": no shifted click";
        }
        if (c.column == 72) {
            EXPECT_TRUE(core_state.quit_request) << c.what;
        }
        EXPECT_EQ(memory().ReadByte(0, address_map::ShiftStateOffset) & 0x19, 0) << c.what;
    }
}

TEST_F(MainLoopTest, AHeldButtonGivesOneCommand) {
    MouseAt(14, 24, true);
    Settle();
    // The hand lets go only long after the command.
    machine().AddIdleTask([this, n = 0]() mutable {
        if (++n == 300) MouseAt(14, 24, false);
    });
    for (int pass = 0; pass < 20; ++pass) MainLoopPass();
    EXPECT_EQ(Count(0x00), 1);
}

TEST_F(MainLoopTest, AfterAQuitThePassStillFlushes) {
    Key(0x00, 0x1B);  // ESC
    Key(0x1E, 'a');
    EXPECT_TRUE(MainLoopPass());
    EXPECT_TRUE(core_state.quit_request);
    EXPECT_EQ(Count(0x01), 0) << "the music keeps playing";
    EXPECT_FALSE(PollKeyboard()) << "the key behind ESC was flushed";
}

TEST_F(MainLoopTest, MemoLinesAreFetchedOnlyWhenTheMusicFileNameChanged) {
    MainLoopPass();
    EXPECT_TRUE(Polled());
    EXPECT_EQ(Count(0x1D), 0) << "nothing changed: no memo fetched";
    LoadTune(4, "OTHER.M");
    ClearRequests();
    MainLoopPass();
    EXPECT_EQ(Count(0x1D), 4) << "a new name: the four memo lines";
    ClearRequests();
    MainLoopPass();
    EXPECT_EQ(Count(0x1D), 0);
}

// Every pass writes the label line at column 4 of the last row, characters only: the
// shifted labels while SHIFT counts as held (the key or the right button).
TEST_F(MainLoopTest, EveryPassWritesTheLabelLineForTheShiftState) {
    frameTexts.function_key_labels = std::string_view("plain labels");
    frameTexts.shifted_function_key_labels = std::string_view("SHIFT LABELS");
    const uint8_t row = static_cast<uint8_t>(pageLastRow + 14);
    auto cell = [&](int column) { return static_cast<uint32_t>((row * 80 + column) * 2); };
    auto line = [&] {
        std::string text;
        for (int c = 4; c < 16; ++c) text.push_back(static_cast<char>(memory().ReadByte(address_map::TextCharSegment, static_cast<uint16_t>(cell(c)))));
        return text;
    };
    for (int c = 0; c < 20; ++c) memory().WriteByte(address_map::TextAttrSegment, static_cast<uint16_t>(cell(c)), static_cast<uint8_t>(0x41 + c));
    struct Case {
        const char* what;
        uint8_t shift;
        bool right;
        const char* labels;
    };
    const std::vector<Case> cases = {
        {"nothing held", 0, false, "plain labels"},
        {"SHIFT held", platform::ShiftBit, false, "SHIFT LABELS"},
        {"right button held", 0, true, "SHIFT LABELS"},
        {"released again", 0, false, "plain labels"},
    };
    for (const Case& c : cases) {
        host().OnShiftState(c.shift);
        MouseAt(30, 15, false, c.right);
        Settle();
        // Something else wrote over the line meanwhile: the pass writes it again.
        memory().WriteByte(address_map::TextCharSegment, static_cast<uint16_t>(cell(4)), '#');
        MainLoopPass();
        EXPECT_EQ(line(), c.labels) << c.what;
    }
    host().OnShiftState(0);
    for (int c = 0; c < 20; ++c)
        EXPECT_EQ(memory().ReadByte(address_map::TextAttrSegment, static_cast<uint16_t>(cell(c))), 0x41 + c) << "attribute of column " << c;
}

// The click's command polls on its own (the drive pop-up on the F9 field): the ESC that
// cancels it belongs to the pop-up, not to the pass, so it must not quit afterwards.
TEST_F(MainLoopTest, AKeyThatClosedTheClicksPopUpIsNotDispatchedAgain) {
    MouseAt(65, 24, true);  // F9: the drive pop-up
    Settle();
    machine().AddIdleTask([this, n = 0]() mutable {
        ++n;
        if (n == 20) MouseAt(65, 24, false);  // let go: the pop-up's flush ends
        if (n == 60) Key(0x00, 0x1B);         // ESC: cancel
    });
    EXPECT_FALSE(MainLoopPass());
    EXPECT_FALSE(core_state.quit_request);
    EXPECT_EQ(input_state.scan_code, 0x00) << "the pop-up did read the ESC";
    EXPECT_TRUE(input_state.key_available);
}

TEST_F(MainLoopTest, ARightClickAloneDoesNothing) {
    MouseAt(14, 24, false, true);
    Settle();
    MainLoopPass();
    EXPECT_TRUE(input_state.shift_held);
    EXPECT_EQ(requests.size(), static_cast<size_t>(Count(0x21) + Count(0x08)));
}

}  // namespace
}  // namespace kobri
