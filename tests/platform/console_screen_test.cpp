// The whole console on a machine: its escapes, text into the planes at its cursor, the
// function-key-row rule for the host's screens, and line input with echo, editing and paste.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <deque>

#include "test_machine.h"
#include "platform/address_map.h"
#include "platform/bios_int18.h"

namespace kobri::platform {
namespace {

// Keeps the console's calls to its host in order, so a test can compare the whole history and
// notice a repeated or extra call.
class RecordingHost : public ConsoleHost {
public:
    void OnScreenOwner(bool program_owns) override { owner_changes.push_back(program_owns); }
    void OnNormalScreenText(std::string_view utf8) override { normal_screen += utf8; }
    std::vector<bool> owner_changes;
    std::string normal_screen;
};

class ConsoleScreenTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().Bare(); }
    // The base SetUp must come first, because the console and the BIOS are both tied to its
    // machine. Key reads are then answered from keys_, so a test types by filling that queue.
    void SetUp() override {
        MachineTest::SetUp();
        console_ = std::make_unique<Console>(Console::HostSink{}, &machine());
        console_->set_host(&host_);
        bios_.Attach(machine());
        bios_.Register(0x05, [this](RegisterBlock& r) {
            // With no key queued, AX goes back as the caller set it.
            if (keys_.empty()) return;
            r.ax = keys_.front();
            keys_.pop_front();
        });
    }
    // Coordinates count from 0 and a cell is a two-byte word, 80 to a row: (10, 8) lies at offset
    // (8 * 80 + 10) * 2 = 1300.
    uint16_t Cell(int x, int y) {
        return memory().ReadWord(address_map::TextCharSegment, static_cast<uint16_t>((y * 80 + x) * 2));
    }
    // Same offset as Cell, in the attribute segment.
    uint16_t Attr(int x, int y) {
        return memory().ReadWord(address_map::TextAttrSegment, static_cast<uint16_t>((y * 80 + x) * 2));
    }
    Console& console() { return *console_; }

    RecordingHost host_;
    BiosInt18 bios_;
    std::deque<uint16_t> keys_;
    std::unique_ptr<Console> console_;
};

TEST_F(ConsoleScreenTest, TextGoesIntoThePlanesAtTheCursor) {
    // The escape gives row then column, both from 1, so 9;11 is column 10, row 8 in the helpers'
    // terms.
    console().Write("\x1b[9;11HAB");  // LocateCursor(10, 8)
    EXPECT_EQ(Cell(10, 8), 'A');
    EXPECT_EQ(Cell(11, 8), 'B');
    // No colour was set, so this is the default attribute, the same one ESC[m restores below.
    EXPECT_EQ(Attr(10, 8), 0x04E1);
    EXPECT_EQ(console().cursor_column(), 12);
    EXPECT_EQ(console().cursor_row(), 8);
}

TEST_F(ConsoleScreenTest, DoubleByteCharactersTakeTwoCellsEvenWhenSplitAcrossWrites) {
    // The write ends on a lead byte, which the console must hold until the trail byte comes with
    // the next write.
    console().Write("\x1b[1;1H\x82");  // HIRAGANA A is 82h A0h
    console().Write("\xa0");
    EXPECT_EQ(Cell(0, 0), 0x2204);  // left half: row 24h - 20h, column 22h
    EXPECT_EQ(Cell(1, 0), 0x2284);  // right half
    EXPECT_EQ(console().cursor_column(), 2);
    // The host gets the character once, whole and in UTF-8, without the cursor escape before it.
    EXPECT_EQ(host_.normal_screen, "\xe3\x81\x82");
}

TEST_F(ConsoleScreenTest, AttributesFromSgr) {
    struct Case {
        const char* escape;
        uint16_t attr;
    };
    for (const Case& c : {Case{"\x1b[31m", 0x0441},
                          {"\x1b[5;31m", 0x0443},
                          {"\x1b[32m", 0x0481},
                          {"\x1b[34m", 0x0421},
                          {"\x1b[36m", 0x04A1},
                          {"\x1b[7m", 0x04E5},
                          {"\x1b[m", 0x04E1},
                          {"\x1b[0m", 0x04E1},
                          {"\x1b[8m", 0x04E0}}) {
        // Back to the default first, or a colour from the row before would leak into this one.
        // Against the default 04E1h, 7 adds bit 2 (04E5h) and 8 clears bit 0 (04E0h); 5 adds bit 1
        // to red, 0441h to 0443h.
        console().Write("\x1b[m");
        console().Write(c.escape);
        console().Write("\x1b[1;1HX");
        // The + 1 skips the ESC byte, so a failure message does not send a live escape to the
        // terminal.
        EXPECT_EQ(Attr(0, 0), c.attr) << c.escape + 1;
    }
}

TEST_F(ConsoleScreenTest, StartUpAndHandBackStrings) {
    console().Write("banner\r\n");
    EXPECT_EQ(host_.normal_screen, "banner\r\n");
    // ESC and the digit are separate literals because a hex escape takes in every hex digit that
    // follows: "\x1b2" would be read as one number, 1B2h.
    console().Write(
        "\x1b"
        "2"
        "\x1b"
        "0"
        "\x1b[>1h\x1b[>5h\x1b[2J\r\n");
    EXPECT_EQ(host_.owner_changes, std::vector<bool>{true});
    EXPECT_FALSE(console().cursor_shown());
    EXPECT_EQ(Cell(0, 0), 0x0020);  // cleared; no escape byte printed as text
    // ESC[2J also homes the cursor, so the line end after it leads to row 1.
    EXPECT_EQ(console().cursor_row(), 1);
    console().Write("\x1b[12;1Hmemo");  // the program's own screen: nothing to the normal screen
    EXPECT_EQ(host_.normal_screen, "banner\r\n");
    console().Write(
        "\x1b"
        "1"
        "\x1b"
        "3"
        "\x1b[>1l\x1b[>5l\x1b[2J\r\n");
    EXPECT_EQ(host_.owner_changes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(console().cursor_shown());
    // ESC[2J is not forwarded to the normal screen: only the line end reaches it.
    EXPECT_EQ(host_.normal_screen, "banner\r\n\r\n");
    // Colour escapes do reach the normal screen once it is handed back, unlike the clear above.
    console().Write("\x1b[5;31mNG\x1b[m\r\n");
    EXPECT_EQ(host_.normal_screen, "banner\r\n\r\n\x1b[5;31mNG\x1b[m\r\n");
}

TEST_F(ConsoleScreenTest, WrapsAtColumn80AndScrollsAtTheLastRow) {
    // Y no longer fits in row 24 after column 79, so the screen moves up and X is found in row 23.
    console().Write("\x1b[>1h\x1b[25;80HXY");
    EXPECT_EQ(Cell(79, 23), 'X');  // scrolled up by one
    EXPECT_EQ(Cell(0, 24), 'Y');
    EXPECT_EQ(console().cursor_row(), 24);
}

TEST_F(ConsoleScreenTest, LineInputWithEchoAndEditing) {
    console().Write("\x1b[>1h\x1b[2J\x1b[9;11HCopy to : ");
    // The low byte of a key word is the character and the high byte the key's scan code: 1D61h is
    // 'a' (61h).
    keys_ = {0x1D61, 0x2D62, 0x0E08, 0x2B63, 0x1C0D};  // a b BS c RETURN
    Text<255> line;
    console().ReadLine(line);
    EXPECT_EQ(line, "ac");
    // The prompt is ten characters from column 10, so typing starts at column 20. The 'c' takes
    // the cell the erased 'b' had, and the cell after it stays blank.
    EXPECT_EQ(Cell(20, 8), 'a');
    EXPECT_EQ(Cell(21, 8), 'c');
    EXPECT_EQ(Cell(22, 8), 0x0020);
    EXPECT_EQ(console().cursor_row(), 9);
}

TEST_F(ConsoleScreenTest, PasteGoesIntoTheLineOnlyAndEscClearsIt) {
    console().AcceptPaste("lost");  // no line being read: dropped
    keys_ = {0x1D61, 0x001B, 0x2B63};
    Text<255> line;
    // Replaces the fixture's handler for the same function, so that the paste arrives while
    // ReadLine is waiting for a key; the next empty poll gives RETURN.
    bios_.Register(0x05, [this](RegisterBlock& r) {
        if (keys_.empty()) {
            static bool pasted = false;
            if (!pasted) {
                pasted = true;
                console().AcceptPaste("\x93\xfa\r\n");  // NICHI, then a line end that is not RETURN
                return;
            }
            r.ax = 0x1C0D;
            return;
        }
        r.ax = keys_.front();
        keys_.pop_front();
    });
    console().ReadLine(line);
    // The 'a' went with ESC, 'c' followed, then the pasted character. The pasted line end neither
    // ended the line nor entered it.
    EXPECT_EQ(line, "c\x93\xfa");
}

TEST_F(ConsoleScreenTest, HostQuitEndsLineInputEmpty) {
    // No RETURN is queued, so the quit request alone can end the read, and the waiting 'a' must
    // not show up in the result.
    keys_ = {0x1D61};
    machine().RequestHostQuit();
    Text<255> line;
    console().ReadLine(line);
    EXPECT_TRUE(line.empty());
}

}  // namespace
}  // namespace kobri::platform
