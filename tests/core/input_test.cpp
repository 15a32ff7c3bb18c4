// Keyboard and mouse input on the deterministic machine: the handler's pointer and
// clipping, its end of interrupt, install and remove, the button edges, flushing and
// `ScanToChar`.
#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

#include "core/input.h"
#include "platform/address_map.h"
#include "test_machine.h"

namespace kobri {
namespace {

namespace md = mouse_data;

class InputTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::SessionMachine(); }
    uint8_t Attr(int column, int row) {
        return memory().ReadByte(address_map::TextAttrSegment, static_cast<uint16_t>(row * 160 + column * 2));
    }
    void SetAttr(int column, int row, uint8_t v) {
        memory().WriteByte(address_map::TextAttrSegment, static_cast<uint16_t>(row * 160 + column * 2), v);
    }
    int Data(uint16_t at) { return memory().ReadByte(md::Segment, at); }
    int DataWord(uint16_t at) { return static_cast<int16_t>(memory().ReadWord(md::Segment, at)); }
    // Enough idle points for the mouse to take everything the host gave it.
    void Settle() {
        for (int i = 0; i < 1000; ++i) machine().Idle();
    }
    void FillAttributes(uint8_t v) {
        for (int i = 0; i < 80 * 25; ++i)
            memory().WriteByte(address_map::TextAttrSegment, static_cast<uint16_t>(i * 2), v);
    }
};

TEST_F(InputTest, FirstInstallCentresThePointerAndDrawsIt) {
    FillAttributes(0xE1);
    InstallMouse();
    EXPECT_EQ(DataWord(md::X), 320);
    EXPECT_EQ(DataWord(md::Y), 200);
    EXPECT_EQ(DataWord(md::MaxX), 639);
    EXPECT_EQ(DataWord(md::MaxY), 399);
    EXPECT_EQ(Data(md::PointerState), PointerShowing);
    EXPECT_EQ(Attr(40, 12), 0xC5);
    EXPECT_EQ(Data(md::SavedAttribute), 0xE1);
    EXPECT_EQ(machine().GetVector(0x15), md::HandlerEntry);
    EXPECT_EQ(platform::In(0x0A) & 0x20, 0) << "the mouse line unmasked";
}

TEST_F(InputTest, PointerAttributeFlipsReverseAndTurnsYellow) {
    struct Case {
        uint8_t old, pointer;
    };
    constexpr std::array<Case, 5> cases = {{
        {0xE1, 0xC5},  // white: reverse on
        {0xE5, 0xC1},  // white reversed: reverse off
        {0x41, 0xC5},  // red
        {0x1F, 0xDB},  // low bits all kept, reverse off
        {0x00, 0xC4},
    }};
    InstallMouse();
    for (const Case& c : cases) {
        RemoveMouse();
        SetAttr(40, 12, c.old);
        InstallMouse();
        EXPECT_EQ(Attr(40, 12), c.pointer) << "old " << int{c.old};
        EXPECT_EQ(Data(md::PointerAttribute), c.pointer);
    }
}

TEST_F(InputTest, PointerFollowsTheMouseAndRestoresWhatItLeaves) {
    FillAttributes(0xE1);
    InstallMouse();
    MouseAt(10, 3);
    Settle();
    EXPECT_EQ(Attr(40, 12), 0xE1);
    EXPECT_EQ(Attr(10, 3), 0xC5);
    PollMouse();
    EXPECT_EQ(input_state.mouse_column, 10);
    EXPECT_EQ(input_state.mouse_row, 3);
}

TEST_F(InputTest, ClippedAtColumn79AndTheLastRow) {
    InstallMouse();
    system().input().mouse().MoveBy(2000, 2000);
    Settle();
    PollMouse();
    EXPECT_EQ(DataWord(md::X), 639);
    EXPECT_EQ(DataWord(md::Y), 399);
    EXPECT_EQ(input_state.mouse_column, 79);
    EXPECT_EQ(input_state.mouse_row, 24);
    system().input().mouse().MoveBy(-5000, -5000);
    Settle();
    EXPECT_EQ(DataWord(md::X), 0);
    EXPECT_EQ(DataWord(md::Y), 0);

    // A 20-row screen: the bottom follows the BIOS's last row.
    memory().WriteByte(0, address_map::LastTextRowOffset, 19);
    SetMouseBottom(19);
    system().input().mouse().MoveBy(0, 2000);
    Settle();
    PollMouse();
    EXPECT_EQ(DataWord(md::Y), 319);
    EXPECT_EQ(input_state.mouse_row, 19);
}

TEST_F(InputTest, ARedrawnPointerCellIsLeftAlone) {
    FillAttributes(0xE1);
    InstallMouse();
    SetAttr(40, 12, 0x81);  // the program redrew the cell
    MouseAt(41, 12);
    Settle();
    EXPECT_EQ(Attr(40, 12), 0x81);
    EXPECT_EQ(Attr(41, 12), 0xC5);
}

// A service that leaves the pointer on its cell writes nothing: taking it off and drawing
// it again would only flicker the cell for whoever looks in between.
TEST_F(InputTest, AServiceWithoutMotionWritesNoAttribute) {
    FillAttributes(0xE1);
    InstallMouse();
    ASSERT_EQ(Attr(40, 12), 0xC5);
    memory().TakeTextDirty();
    Settle();  // interrupts keep coming, with nothing to move
    EXPECT_FALSE(memory().TakeTextDirty());
    EXPECT_EQ(Attr(40, 12), 0xC5);
    EXPECT_EQ(Data(md::SavedAttribute), 0xE1);
    MouseAt(41, 12);
    Settle();
    EXPECT_EQ(Attr(40, 12), 0xE1) << "a move still restores the cell left";
    EXPECT_EQ(Attr(41, 12), 0xC5);
}

TEST_F(InputTest, RemoveTakesThePointerOffAndRestoresTheVectorAndMask) {
    const FarPointer before{0x1234, 0x5678};
    machine().SetVector(0x15, before);
    FillAttributes(0xE1);
    const uint8_t slave_mask = platform::In(0x0A);
    InstallMouse();
    RemoveMouse();
    EXPECT_EQ(Attr(40, 12), 0xE1);
    EXPECT_EQ(Data(md::PointerState), PointerIdle);
    EXPECT_EQ(machine().GetVector(0x15), before);
    EXPECT_EQ(platform::In(0x0A), slave_mask);
    // Nothing arrives any more: the pointer stays where it was.
    MouseAt(0, 0);
    Settle();
    EXPECT_EQ(DataWord(md::X), 320);
}

TEST_F(InputTest, ASecondInstallKeepsThePosition) {
    InstallMouse();
    MouseAt(5, 7);
    Settle();
    RemoveMouse();
    InstallMouse();
    PollMouse();
    EXPECT_EQ(input_state.mouse_column, 5);
    EXPECT_EQ(input_state.mouse_row, 7);
    EXPECT_EQ(Data(md::PointerState), PointerShowing);
}

TEST_F(InputTest, HandlerEndsItsInterruptOnTheSlaveThenTheMaster) {
    InstallMouse();
    std::vector<platform::PortAccess> trace;
    machine().ports().SetTrace(&trace);
    ASSERT_TRUE(IdleUntil([&] { return !trace.empty() && trace.back().port == 0x00; }));
    machine().ports().SetTrace(nullptr);
    using platform::PortAccess;
    const std::vector<PortAccess> expected = {
        {true, 0x7FDD, 0x00}, {false, 0x7FD9, trace[1].value}, {true, 0x7FDD, 0x20}, {false, 0x7FD9, trace[3].value},
        {true, 0x7FDD, 0x40}, {false, 0x7FD9, trace[5].value}, {true, 0x7FDD, 0x60}, {false, 0x7FD9, trace[7].value},
        {true, 0x7FDF, 0x0F}, {true, 0x08, 0x20},              {true, 0x08, 0x0B},   {false, 0x08, 0x00},
        {true, 0x00, 0x20},
    };
    EXPECT_EQ(trace, expected);
    platform::Out(0x00, 0x0B);
    EXPECT_EQ(platform::In(0x00), 0) << "nothing left in service on the master";
}

TEST_F(InputTest, AClickWithNoMotionBeforeItLandsOnItsOwnCell) {
    InstallMouse();
    MouseAt(40, 12, true);  // where the pointer already is
    Settle();
    PollMouse();
    EXPECT_TRUE(input_state.left_button);
    EXPECT_EQ(input_state.mouse_column, 40);
    EXPECT_EQ(input_state.mouse_row, 12);

    // A press somewhere else with no motion report first: the pointer gets there before
    // the press shows.
    MouseAt(40, 12, false);
    Settle();
    PollMouse();
    MouseAt(70, 20, true);
    bool seen = false;
    for (int i = 0; i < 400 && !seen; ++i) {
        machine().Idle();
        PollMouse();
        if (input_state.left_button) {
            seen = true;
            EXPECT_EQ(input_state.mouse_column, 70);
            EXPECT_EQ(input_state.mouse_row, 20);
        }
    }
    EXPECT_TRUE(seen);
}

TEST_F(InputTest, MouseButtonsReportsReleasesOnce) {
    InstallMouse();
    MouseAt(40, 12, true, true);
    Settle();
    EXPECT_EQ(MouseButtons(), LeftDown | RightDown);
    MouseAt(40, 12, false, true);
    Settle();
    EXPECT_EQ(MouseButtons(), RightDown | LeftReleased);
    EXPECT_EQ(MouseButtons(), RightDown);
    MouseAt(40, 12, false, false);
    Settle();
    EXPECT_EQ(MouseButtons(), RightReleased);
    EXPECT_EQ(MouseButtons(), 0);
}

// A click whose press the handler takes after the pass has polled, and whose release it
// takes at the next idle point before the next poll (the host's handler runs on its own
// thread, at any moment of a pass): the next poll still sees the press, once.
TEST_F(InputTest, APressAndReleaseTakenBetweenTwoPollsStillClick) {
    InstallMouse();
    MouseAt(72, 24);
    Settle();
    PollMouse();
    ASSERT_FALSE(input_state.left_button);
    MouseAt(72, 24, true);
    MouseAt(72, 24, false);
    auto raw_left_down = [&] { return (Data(md::RawButtons) & 0x80) == 0; };
    for (int i = 0; i < 400 && !raw_left_down(); ++i) machine().Idle();
    ASSERT_TRUE(raw_left_down()) << "the handler took the press";
    for (int i = 0; i < 400 && raw_left_down(); ++i) machine().Idle();
    ASSERT_FALSE(raw_left_down()) << "and the release, with no poll between";
    PollMouse();
    EXPECT_TRUE(input_state.left_button);
    EXPECT_EQ(input_state.mouse_column, 72);
    EXPECT_EQ(input_state.mouse_row, 24);
    EXPECT_EQ(MouseButtons(), LeftReleased);
    EXPECT_EQ(MouseButtons(), 0);
    PollMouse();
    EXPECT_FALSE(input_state.left_button) << "one click, seen once";
}

TEST_F(InputTest, RightButtonCountsAsShift) {
    InstallMouse();
    MouseAt(40, 12, false, true);
    Settle();
    PollKeyboard();
    EXPECT_FALSE(input_state.shift_held);
    PollMouse();
    EXPECT_TRUE(input_state.right_button);
    EXPECT_TRUE(input_state.shift_held);
    EXPECT_FALSE(input_state.left_button);
}

TEST_F(InputTest, PollKeyboardReadsOneKeyAndTheShiftState) {
    struct Case {
        uint8_t shift;
        bool shift_held, ctrl_held, grph_alone;
    };
    constexpr std::array<Case, 7> cases = {{
        {0x00, false, false, false},
        {0x01, true, false, false},
        {0x10, false, true, false},
        {0x08, false, false, true},
        {0x18, false, true, false},  // GRPH with CTRL is not GRPH alone
        {0x06, false, false, false},  // CAPS and KANA are no held keys
        {0x19, true, true, false},
    }};
    for (const Case& c : cases) {
        Key(0x63, 0, c.shift);
        EXPECT_TRUE(PollKeyboard());
        EXPECT_EQ(input_state.scan_code, 0x63);
        EXPECT_EQ(input_state.shift_held, c.shift_held) << int{c.shift};
        EXPECT_EQ(input_state.ctrl_held, c.ctrl_held) << int{c.shift};
        EXPECT_EQ(input_state.grph_alone, c.grph_alone) << int{c.shift};
    }
    EXPECT_FALSE(PollKeyboard());
    EXPECT_EQ(input_state.scan_code, 0);

    // AX is the only sign of a key: one whose data reads back as 05FFh is no key.
    Key(0x05, 0xFF);
    EXPECT_FALSE(PollKeyboard());
    EXPECT_EQ(input_state.scan_code, 0);
    Key(0x05, 0xFE);
    EXPECT_TRUE(PollKeyboard());
    EXPECT_EQ(input_state.scan_code, 0x05);
}

TEST_F(InputTest, PollKeyboardYieldsAtTheIdlePoint) {
    const uint64_t before = machine().idle_points();
    PollKeyboard();
    EXPECT_EQ(machine().idle_points(), before + 1);
}

TEST_F(InputTest, FlushInputDropsKeysAndWaitsForTheRelease) {
    InstallMouse();
    MouseAt(40, 12, true);
    Settle();
    PollMouse();
    ASSERT_TRUE(input_state.left_button);
    Key(0x1E, 'a');
    Key(0x1F, 's');
    MouseAt(40, 12, false);
    const uint64_t before = machine().idle_points();
    FlushInput();
    EXPECT_GT(machine().idle_points(), before) << "waited for the release";
    EXPECT_EQ(MouseButtons(), 0);
    EXPECT_FALSE(PollKeyboard());
}

TEST_F(InputTest, ScanToChar) {
    struct Case {
        uint8_t scan;
        char c;
    };
    constexpr std::array<Case, 18> cases = {{
        {0x01, '1'}, {0x09, '9'}, {0x0A, '0'}, {0x0B, '-'}, {0x0C, '^'}, {0x0D, '\\'},
        {0x10, 'Q'}, {0x18, 'O'}, {0x1A, '@'}, {0x1D, 'A'}, {0x28, ']'}, {0x29, 'Z'},
        {0x33, '_'}, {0x34, ' '}, {0x00, 0},   {0x0E, 0},   {0x1C, 0},   {0x35, 0},
    }};
    for (const Case& c : cases) EXPECT_EQ(ScanToChar(c.scan), static_cast<uint8_t>(c.c)) << int{c.scan};
    for (int scan = 0x35; scan <= 0xFF; ++scan) EXPECT_EQ(ScanToChar(static_cast<uint8_t>(scan)), 0);
    EXPECT_EQ(ScanToChar(0x0F), 0);
}

TEST_F(InputTest, ScanToCharEveryCode) {
    struct Run {
        uint8_t first;
        std::string_view characters;
    };
    constexpr std::array<Run, 5> runs = {{
        {0x01, "1234567890-^\\"},
        {0x10, "QWERTYUIOP@["},
        {0x1D, "ASDFGHJKL;:]"},
        {0x29, "ZXCVBNM,./_"},
        {0x34, " "},
    }};
    std::array<uint8_t, 256> want{};
    for (const Run& r : runs)
        for (size_t i = 0; i < r.characters.size(); ++i)
            want[r.first + i] = static_cast<uint8_t>(r.characters[i]);
    for (int scan = 0; scan <= 0xFF; ++scan)
        EXPECT_EQ(ScanToChar(static_cast<uint8_t>(scan)), want[static_cast<size_t>(scan)]) << std::hex << scan;
}

TEST_F(InputTest, InstallUnmasksOnlyTheMouseLine) {
    platform::Out(0x0A, 0xF7);
    InstallMouse();
    EXPECT_EQ(Data(md::SavedSlaveMask), 0xF7);
    EXPECT_EQ(platform::In(0x0A), 0xD7);
    RemoveMouse();
    EXPECT_EQ(platform::In(0x0A), 0xF7);
}

// The cell the pointer left holds what the program drew there, equal to the pointer's
// attribute by chance: a start (01h) and an idle handler (82h) leave it alone.
TEST_F(InputTest, NoRestoreWhenStartingOrIdle) {
    FillAttributes(0xE1);
    InstallMouse();
    RemoveMouse();
    ASSERT_EQ(Attr(40, 12), 0xE1);
    const uint8_t pointer = static_cast<uint8_t>(Data(md::PointerAttribute));
    SetAttr(40, 12, pointer);

    RegisterBlock regs;
    MouseHandler(regs);  // idle: 82h
    EXPECT_EQ(Attr(40, 12), pointer);
    EXPECT_EQ(Data(md::PointerState), PointerIdle);

    MouseAt(42, 12);  // the install's first service moves the pointer on
    InstallMouse();
    EXPECT_EQ(Attr(40, 12), pointer) << "01h skips the restore";
    EXPECT_NE(Data(md::PointerCell), 12 * 160 + 40 * 2);
    Settle();
    PollMouse();
    EXPECT_EQ(input_state.mouse_column, 42);
    EXPECT_EQ(Attr(40, 12), pointer);
}

TEST_F(InputTest, ABusyHandlerReturnsAtOnce) {
    InstallMouse();
    memory().WriteByte(md::Segment, md::Busy, 1);
    std::vector<platform::PortAccess> trace;
    machine().ports().SetTrace(&trace);
    RegisterBlock regs;
    MouseHandler(regs);
    machine().ports().SetTrace(nullptr);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(Data(md::Busy), 1);
}

// Another slave line still in service (the mouse came in over a lower one): the master
// keeps its cascade line in service.
TEST_F(InputTest, NoMasterEndOfInterruptWhileTheSlaveHasMoreInService) {
    InstallMouse();
    machine().PlaceRoutine({0x2000, 0}, [](RegisterBlock&) {});
    machine().SetVector(0x16, {0x2000, 0});
    platform::Out(0x0A, static_cast<uint8_t>(platform::In(0x0A) & ~0x40));
    system().input().pic().Raise(true, 6);
    machine().DeliverPendingInterrupts();
    platform::Out(0x08, 0x0B);
    ASSERT_EQ(platform::In(0x08), 0x40);

    // The mouse's own interrupt, over line 6.
    std::vector<platform::PortAccess> trace;
    machine().ports().SetTrace(&trace);
    ASSERT_TRUE(IdleUntil([&] { return !trace.empty() && trace.back().port == 0x08 && !trace.back().out; }));
    machine().ports().SetTrace(nullptr);
    EXPECT_EQ(trace.back(), (platform::PortAccess{false, 0x08, 0x40}));
    for (const auto& a : trace) EXPECT_FALSE(a.out && a.port == 0x00) << "no end of interrupt to the master";
    platform::Out(0x00, 0x0B);
    EXPECT_EQ(platform::In(0x00), 0x80);
}

TEST_F(InputTest, MasterMaskSavedAndRestored) {
    platform::Out(0x02, 0x3C);
    EXPECT_EQ(SaveMasterMask(), 0x3C);
    platform::Out(0x02, 0xFF);
    RestoreMasterMask();
    EXPECT_EQ(platform::In(0x02), 0x3C);
}

}  // namespace
}  // namespace kobri
