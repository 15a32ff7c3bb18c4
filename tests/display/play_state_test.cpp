// The moving fields: PutNumber, FitToColumns and its edge cases, the play-state word,
// the part-mask colours, the companion switches, the browser directory and the memo lines.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "config/browser_directory.h"
#include "core/program_state.h"
#include "display/play_state.h"
#include "display/status_panel.h"
#include "driver/playback.h"
#include "driver/polling.h"
#include "roof/set_up.h"
#include "standin/driver_core/in_process_driver.h"
#include "test_machine.h"

namespace kobri {
namespace {

// Checks the changing fields of the status screen by setting global state, calling the drawing
// code and reading back text cells and their attributes. Most tests fill the driver mirror or the
// switches, call UpdatePlayState with change bits, and check both what was drawn and what was left
// alone. The fixture resets those globals and blackens the screen, so a cell still blank or black
// was not written. The memo tests instead start the in-process driver, give it memos and compare
// the escape sequences sent to the console. FitToColumns is tested without the machine, since it
// only takes and returns text.
class PlayStateTest : public testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // These globals outlive a test, so values left by the previous one would otherwise decide
        // what the next one draws.
        driverMirror = {};
        pdrDouble = ppsOn = false;
        browserDirectory.Clear();
        FillBlack();
    }
    // Every cell blank and black, so that a field's white shows it was written.
    void FillBlack() {
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 80; ++x) SetCell(x, y, 0x0020, 0x0401);
    }
    void StartDriver(bool pdr) { StartInProcessDriver({.pdr = pdr}); }
};

TEST_F(PlayStateTest, PutNumberShowsTheTrailingDigits) {
    struct Case {
        uint16_t value;
        int16_t digits;
        const char* shown;
    };
    // Values are padded with zeros on the left and lose their high digits when the field is too
    // narrow: 345 in two digits shows 45. 65535 is the largest value the argument can hold.
    constexpr std::array<Case, 7> cases = {{
        {7, 3, "007"}, {345, 2, "45"}, {65535, 5, "65535"}, {7, 5, "00007"},
        {255, 3, "255"}, {0, 3, "000"}, {123, 1, "3"},
    }};
    for (const Case& c : cases) {
        FillBlack();
        PutNumber(10, 2, c.value, c.digits);
        const std::string shown = c.shown;
        EXPECT_EQ(ScreenText(10, 2, static_cast<int>(shown.size())), shown) << c.value;
        // The cell after the field must stay blank and keep its black attribute, which catches a
        // digit or colour written one column too far.
        EXPECT_EQ(Cell(10 + static_cast<int>(shown.size()), 2), 0x20) << c.value;
        for (int x = 10; x < 10 + static_cast<int>(shown.size()); ++x) EXPECT_EQ(Attr(x, 2), 0x04E1) << c.value;
        EXPECT_EQ(Attr(10 + static_cast<int>(shown.size()), 2), 0x0401) << c.value;
    }
    // A digit count of zero or below draws nothing. Both calls aim at the same cell, so one check
    // covers them.
    FillBlack();
    PutNumber(10, 2, 5, 0);
    PutNumber(10, 2, 5, -1);
    EXPECT_EQ(Cell(10, 2), 0x20);
}

TEST(FitToColumnsTest, WholeCharactersOnly) {
    const std::string s66(66, 'a'), s65(65, 'a'), s64(64, 'a');
    const std::string kan = "\x8A\xBF";  // a full-width character
    struct Case {
        const char* name;
        std::string text;
        uint16_t width;
        std::string fitted;
    };
    // Width counts columns, not bytes. With 66 columns, 65 letters plus a full-width character
    // would need 67, so the character is dropped whole, while 64 letters plus it fill the line
    // exactly and the z goes. Two half-width pairs and a z are five bytes but three columns. A
    // lead byte on the last column is dropped even when its pair is half-width. The literals are
    // split where a following letter such as b would be read as another hex digit of the escape.
    const std::array<Case, 12> cases = {{
        {"empty", "", 66, ""},
        {"66 single-byte shown whole", s66, 66, s66},
        {"65 single-byte then a full-width: only the 65", s65 + kan, 66, s65},
        {"64 single-byte then a full-width fill 66 columns", s64 + kan + "z", 66, s64 + kan},
        {"a lone lead byte at the end goes", "ab\x8A", 66, "ab"},
        {"half-width pair counts one column", "\x85\x40\x85\x41z", 3, "\x85\x40\x85\x41z"},
        {"half-width pair whose lead is on the last column goes", "ab\x85\x40", 3, "ab"},
        {"86h with trail 9Fh is half-width", "\x86\x9F" "bc", 3, "\x86\x9F" "bc"},
        {"86h with trail A0h is full-width", "\x86\xA0" "bc", 3, "\x86\xA0" "b"},
        {"any byte after a lead is its trail", "\x81\x0Dz", 3, "\x81\x0Dz"},
        {"a lead after a lead is a trail", "\x81\x81" "a", 2, "\x81\x81"},
        {"leads from E0h to FCh", "\xFC\x40" "a", 2, "\xFC\x40"},
    }};
    for (const Case& c : cases) EXPECT_EQ(FitToColumns(c.text, c.width).str(), c.fitted) << c.name;
}

TEST_F(PlayStateTest, PauseTakesPrecedenceOverPlay) {
    struct Case {
        bool playing, paused;
        const char* word;
        uint16_t attribute;
    };
    // The screen is not cleared between cases, so the trailing blank of "Play " must overwrite the
    // last letter of the "Pause" before it.
    constexpr std::array<Case, 4> cases = {{
        {true, true, "Pause", 0x0461},
        {false, true, "Pause", 0x0461},
        {true, false, "Play ", 0x0481},
        {false, false, "Stop ", 0x0441},
    }};
    for (const Case& c : cases) {
        driverMirror.playing = c.playing;
        driverMirror.paused = c.paused;
        UpdatePlayState(change::PlayState);
        EXPECT_EQ(ScreenText(22, 5, 5), c.word);
        EXPECT_EQ(Attr(22, 5), c.attribute) << c.word;
    }
}

TEST_F(PlayStateTest, FieldsDrawnOnlyForTheirBits) {
    driverMirror.measure = 7;
    driverMirror.overallVolume = 255;
    // The four volumes land on row 3 at columns 6, 15, 24 and 33, nine apart. The last is zero and
    // must still be drawn as 000 in white.
    driverMirror.sourceVolume = {1, 22, 133, 0};
    UpdatePlayState(0x0004);  // the measure alone: always drawn
    EXPECT_EQ(ScreenText(14, 5, 5), "00007");
    EXPECT_EQ(Cell(6, 5), 0x20);
    EXPECT_EQ(Cell(6, 3), 0x20);
    EXPECT_EQ(Cell(22, 5), 0x20);
    EXPECT_EQ(Attr(14, 5), 0x04E1);
    UpdatePlayState(change::OverallVolume | change::SourceVolume);
    EXPECT_EQ(ScreenText(6, 5, 3), "255");
    EXPECT_EQ(Attr(6, 5), 0x04E1);
    EXPECT_EQ(Attr(33, 3), 0x04E1);
    EXPECT_EQ(ScreenText(6, 3, 3), "001");
    EXPECT_EQ(ScreenText(15, 3, 3), "022");
    EXPECT_EQ(ScreenText(24, 3, 3), "133");
    EXPECT_EQ(ScreenText(33, 3, 3), "000");
    // A different bit, again not one for the measure, still redraws it, now with five significant
    // digits.
    driverMirror.measure = 65535;
    UpdatePlayState(0x0080);
    EXPECT_EQ(ScreenText(14, 5, 5), "65535");
}

TEST_F(PlayStateTest, PartMaskColoursOnlyItsTwoLetters) {
    ResetProgramState();
    SetUpScreen();
    DrawStatusPanel();
    driverMirror.partMasked[6] = true;
    UpdatePlayState(change::PartMask);
    // Index 6 owns columns 65 and 66. The scan covers the neighbours too, so colour spilling over
    // onto another part's letters fails.
    for (int x = 46; x <= 78; ++x) {
        const bool p1 = x == 65 || x == 66;
        EXPECT_EQ(Attr(x, 5), p1 ? 0x0421 : 0x04E1) << x;
    }
    EXPECT_EQ(ScreenText(65, 5, 2), "P1");
    // One mask is cleared and another set in the same update, so the freed part must return to
    // white. Index 10 is four parts further on at three columns each: 65 + 12 = 77.
    driverMirror.partMasked[6] = false;
    driverMirror.partMasked[10] = true;
    UpdatePlayState(change::PartMask);
    EXPECT_EQ(Attr(65, 5), 0x04E1);
    EXPECT_EQ(Attr(77, 5), 0x0421);
    EXPECT_EQ(Attr(78, 5), 0x0421);
}

TEST_F(PlayStateTest, CompanionSwitchesNeedPdr) {
    pdrDouble = true;
    ppsOn = true;
    UpdatePlayState(change::Companion);  // no PDR: nothing changes
    EXPECT_EQ(Cell(28, 5), 0x20);
    EXPECT_EQ(Cell(37, 5), 0x20);

    StartDriver(true);
    UpdatePlayState(change::Companion);
    EXPECT_EQ(ScreenText(28, 5, 6), "Double");
    // "On " is padded to the length of "Off", so either word fully replaces the other.
    EXPECT_EQ(ScreenText(37, 5, 3), "On ");
    for (int x : {28, 33, 37, 39}) EXPECT_EQ(Attr(x, 5), 0x04E1) << x;
    pdrDouble = ppsOn = false;
    UpdatePlayState(change::Companion);
    EXPECT_EQ(ScreenText(28, 5, 6), "Single");
    EXPECT_EQ(ScreenText(37, 5, 3), "Off");
}

TEST_F(PlayStateTest, BrowserDirectoryOnlyWithZuno) {
    // d38 is 3 + 35 = 38 characters and is shown whole with two blanks filling the 40 columns. d39
    // would fit in 40 as well, yet is cut to its first 38 characters plus two dots.
    const std::string d38 = "C:\\" + std::string(35, 'D'), d39 = d38 + "E";
    InstallZunoDos(false);
    browserDirectory = d38;
    UpdatePlayState(change::Directory);
    EXPECT_EQ(Cell(2, 1), 0x20);

    InstallZunoDos(true);
    UpdatePlayState(change::Directory);
    EXPECT_EQ(ScreenText(2, 1, 40), d38 + "  ");
    EXPECT_EQ(Attr(2, 1), 0x04E1);
    EXPECT_EQ(Attr(41, 1), 0x04E1);
    EXPECT_EQ(Attr(42, 1), 0x0401);
    browserDirectory = d39;
    UpdatePlayState(change::Directory);
    EXPECT_EQ(ScreenText(2, 1, 40), d38 + "..");
    // The directory from the last update is wiped first, otherwise its text would still be there
    // and the check could not tell whether the line was redrawn.
    FillBlack();
    UpdatePlayState(change::PlayState);  // without its bit the line is left alone
    EXPECT_EQ(Cell(2, 1), 0x20);
}

TEST_F(PlayStateTest, MemoLinesGoThroughTheConsole) {
    StartDriver(false);
    // Memo 3 is left unset and comes out as "Unknown". The tab after the eight letters of
    // "Composer" expands to eight blanks, up to column 16 of the text.
    driver_core().SetMemoForTest(1, "Song");
    driver_core().SetMemoForTest(2, "Composer\tX");
    driver_core().SetMemoForTest(4, std::string(60, 'm') + "\x8A\xBF" "abcdef");  // cut at 66 columns
    const std::string blanks(66, ' ');
    ClearConsole();
    DrawMemoLines();
    const std::string expected = "\x1b[8;14H" + blanks + "\x1b[8;14HSong" +
                                 "\x1b[9;14H" + blanks + "\x1b[9;14HComposer        X" +
                                 "\x1b[10;14H" + blanks + "\x1b[10;14HUnknown" +
                                 "\x1b[11;14H" + blanks + "\x1b[11;14H" + std::string(60, 'm') + "\x8A\xBF" "abcd";
    EXPECT_EQ(console(), expected);
}

// A mended fault: control bytes of a memo would move the console's cursor or switch it.
TEST_F(PlayStateTest, MemoControlBytesBecomeBlanks) {
    StartDriver(false);
    // ESC, 08h and 7Fh each become one blank, and the rest of the escape sequence stays as plain
    // text. The pair 81h 0Dh has a control byte as its trail, so both bytes turn into blanks,
    // giving two between C and D.
    driver_core().SetMemoForTest(1, std::string("A\x1b[2J\x08" "B\x7F" "C\x81\x0D" "D"));
    ClearConsole();
    DrawMemoLines();
    const std::string head = "\x1b[8;14H" + std::string(66, ' ') + "\x1b[8;14H";
    // This must stop the test on a mismatch, because the next line takes what follows the head and
    // substr throws if the output is shorter than that.
    ASSERT_EQ(console().substr(0, head.size()), head);
    const std::string line = console().substr(head.size(), console().find("\x1b[9;14H") - head.size());
    EXPECT_EQ(line, "A [2J B C  D");
}

}  // namespace
}  // namespace kobri
