/*
 * Draws the fixed parts of the text screen: borders, title, volume rows, memo labels and the
 * function-key row. SetUpScreen comes first, as it builds the texts in frameTexts and derives
 * pageLastRow from the screen's height; DrawStatusPanel and DrawFunctionKeyLabels then place the
 * list and the key row from that value. DrawStatusPanel works from the top down, laying a border
 * line and then writing the row's contents over it. After ResetStatusPanel the border texts are
 * empty until BuildFrameLines runs again.
 */
#include "display/status_panel.h"

#include "core/input.h"

#include "config/configuration.h"
#include "core/zuno.h"
#include "display/glyphs.h"
#include "display/meters.h"
#include "display/standard_output.h"
#include "display/text_screen.h"
#include "platform/address_map.h"
#include "platform/pc98.h"

namespace kobri {

namespace {

constexpr char TopLeft = '\x9C', TopRight = '\x9D', BottomLeft = '\x9E', BottomRight = '\x9F';
constexpr char Horizontal = '\x95', Vertical = '\x96';
constexpr char LeftJunction = '\x93', RightJunction = '\x92', Cross = '\x90';

// One run of a frame line: a character repeated.
struct Run {
    char c;
    int count;
};

// Joins the runs into one line. The text holds ScreenColumns characters, so the counts of a line
// must not add up to more.
template <size_t N>
Text<ScreenColumns> Repeat(const std::array<Run, N>& runs) {
    Text<ScreenColumns> line;
    for (const Run& r : runs)
        for (int i = 0; i < r.count; ++i) line.PushBack(r.c);
    return line;
}

constexpr std::string_view TitleText = " << KOBRI ver ";
constexpr std::string_view Version = "2.02";
constexpr std::string_view Credits = " for PMD 4.7 or later 2026/12/20 >> ";
static_assert(TitleText.size() + Version.size() + Credits.size() == 54, "the title fills the top border's gap");

constexpr std::string_view Labels = " Menu   Play   Stop   FadeO  FF        Res.   Edit   View   Logdk  Exit ";
// Blank where a key has no shifted label. The blanks overwrite the plain label, so the two strings
// must keep the same length.
constexpr std::string_view ShiftedLabels = "        PDRsd  PPS           Rew                             Cfg   Quit ";

// The panel's rows 3 and 5: glyph codes of the user row (Shift-JIS lead byte EBh).
//   EBh A4h-A7h  7626h-7629h  FM SSG PCM RHY      EBh D7h  7659h  button VOL/WRT
//   EBh D8h      765Ah        BAR                 EBh D9h  765Bh  VOL
//   EBh DAh      765Ch        button CHG          EBh DBh  765Dh  button REV
constexpr std::string_view SourceVolumeRow =
    "\xEB\xA4 -000  \xEB\xA5 -000  \xEB\xA6 -000  \xEB\xA7 -000  \xEB\xD7";
constexpr std::string_view MasterRow = "\xEB\xD9 -000  \xEB\xD8 00000                /    ";
constexpr std::string_view ChangeButton = "\xEB\xDA";
constexpr std::string_view ReverseButton = "\xEB\xDB";
// Drawn from column 46, which puts name i at column 47 + 3i, under the meter of the same part in
// the normal layout.
constexpr std::string_view ChannelHeader = " F1 F2 F3 F4 F5 F6 P1 P2 P3 PC RY";
// Left halves of the up mark 7624h and the down mark 7625h, as cell words.
constexpr uint16_t UpMarkCell = 0x2456, DownMarkCell = 0x2556;

constexpr std::array<std::string_view, 5> MemoLabels = {
    "Title    : ", "Composer : ", "Arranger : ", "Memo     : ", "Karaoke  : "};

constexpr uint16_t PageTurnMarkAttribute = 0x04A5;  // cyan, reverse

// The view points into a static literal, so it stays valid after the return; a larger n than the
// literal holds is cut to its length.
std::string_view Blanks(int n) {
    static constexpr std::string_view all =
        "                                                                                ";
    return all.substr(0, static_cast<size_t>(n));
}

// n counts from 1. The line covers the full width of the row, so it has to be drawn before
// anything else there.
void Frame(int n, uint8_t row) { PutAnkText(0, row, colour::Cyan, PlainFlags, frameTexts.frame_lines[n - 1]); }

}  // namespace

uint8_t LastTextRow() { return platform::PeekByte(0x0000, address_map::LastTextRowOffset); }

void BuildFrameLines() {
    auto& f = frameTexts.frame_lines;
    // The runs of each line add up to 80 columns, here 1 + 11 + 54 + 13 + 1. The 54 blanks start
    // at column 12, where DrawStatusPanel puts the title.
    f[0] = Repeat(std::array<Run, 5>{{{TopLeft, 1}, {Horizontal, 11}, {' ', 54}, {Horizontal, 13}, {TopRight, 1}}});
    f[1] = Repeat(std::array<Run, 5>{{{Vertical, 1}, {' ', 41}, {Vertical, 1}, {' ', 36}, {Vertical, 1}}});
    f[2] = Repeat(std::array<Run, 5>{{{LeftJunction, 1}, {Horizontal, 41}, {RightJunction, 1}, {' ', 36}, {Vertical, 1}}});
    f[3] = Repeat(std::array<Run, 5>{{{LeftJunction, 1}, {Horizontal, 41}, {Cross, 1}, {Horizontal, 36}, {RightJunction, 1}}});
    f[4] = Repeat(std::array<Run, 3>{{{Vertical, 1}, {' ', 78}, {Vertical, 1}}});
    f[5] = Repeat(std::array<Run, 3>{{{LeftJunction, 1}, {Horizontal, 78}, {RightJunction, 1}}});
    f[6] = Repeat(std::array<Run, 5>{{{BottomLeft, 1}, {Horizontal, 2}, {' ', 74}, {Horizontal, 2}, {BottomRight, 1}}});
    // Emptied first, so that building the lines again does not append a second title.
    frameTexts.title_line.Clear();
    frameTexts.title_line.Append(TitleText);
    frameTexts.title_line.Append(Version);
    frameTexts.title_line.Append(Credits);
    frameTexts.function_key_labels = Labels;
    frameTexts.shifted_function_key_labels = ShiftedLabels;
}

void SetUpScreen() {
    // The literals are split because a hex escape takes in every hex digit that follows: "\x1b2"
    // would be read as a single character.
    WriteStandardOutput("\x1b" "2" "\x1b" "0" "\x1b[>1h" "\x1b[>5h" "\x1b[2J" "\r\n");
    BuildFrameLines();
    // The mouse's first-time set-up (position and limits), then its rows follow the screen.
    InstallMouse();
    RemoveMouse();
    const uint8_t last = LastTextRow();
    SetMouseBottom(last);
    // Leaves the last text row for the function keys, which are drawn at pageLastRow + 14: a last
    // row of 24 gives 10.
    pageLastRow = static_cast<uint8_t>(last - 14);
    lastColumn = 4;
    ClearArea(0, 0, LastScreenColumn, last);
    SaveMasterMask();
    RegisterBlock r;
    // Keyboard BIOS function 03h initialises the keyboard, which also empties its buffer.
    r.set_ah(0x03);
    platform::Intr(0x18, r);
    // When this is skipped, meter_state.installed stays false and DrawMetersNow returns at once.
    if (configuration.level_meters) InstallMeterHook();
    LoadGlyphs();
    if (IsZunoResident()) SetGraphicsArea();
}

void DrawStatusPanel() {
    const uint8_t p = pageLastRow;

    Frame(1, 0);
    PutAnkText(12, 0, colour::Yellow, PlainFlags, frameTexts.title_line);

    Frame(2, 1);
    PutAnkText(1, 1, colour::White, PlainFlags, Blanks(41));
    // The meter routine writes characters without attributes, so these blanks fix the colours its
    // bars and faces appear in: red in row 1, green in rows 2 and 3, white in row 4.
    PutAnkText(46, 1, colour::Red, PlainFlags, Blanks(33));

    Frame(3, 2);
    PutAnkText(46, 2, colour::Green, PlainFlags, Blanks(33));

    Frame(2, 3);
    PutText(2, 3, colour::White, PlainFlags, SourceVolumeRow);
    // The marks go into the blanks on either side of each number: the first field has its up mark
    // at column 4, the sign at 5, digits at 6-8 and the down mark at 9.
    for (uint16_t x : {4, 13, 22, 31}) WriteCell(x, 3, UpMarkCell);
    for (uint16_t x : {9, 18, 27, 36}) WriteCell(x, 3, DownMarkCell);
    PutText(44, 3, colour::White, PlainFlags, ChangeButton);
    PutAnkText(46, 3, colour::Green, PlainFlags, Blanks(33));

    Frame(3, 4);
    PutAnkText(46, 4, colour::White, PlainFlags, Blanks(33));

    Frame(2, 5);
    PutText(2, 5, colour::White, PlainFlags, MasterRow);
    // Same scheme, but the second field has five digits and no sign, so its down mark is at 19
    // instead of 18.
    for (uint16_t x : {4, 13}) WriteCell(x, 5, UpMarkCell);
    for (uint16_t x : {9, 19}) WriteCell(x, 5, DownMarkCell);
    PutText(44, 5, colour::White, PlainFlags, ReverseButton);
    PutAnkText(46, 5, colour::White, PlainFlags, ChannelHeader);

    Frame(4, 6);

    for (uint8_t i = 0; i < MemoLabels.size(); ++i) {
        Frame(5, static_cast<uint8_t>(7 + i));
        PutAnkText(2, static_cast<uint8_t>(7 + i), colour::White, PlainFlags, MemoLabels[i]);
    }

    Frame(6, 12);

    // Inclusive at both ends, so the list has p + 1 rows.
    for (int y = ListTopRow; y <= ListTopRow + p; ++y) Frame(5, static_cast<uint8_t>(y));

    // Written after the border lines, which would otherwise set these two cells back to cyan.
    WriteAttribute(LastScreenColumn, ListTopRow, PageTurnMarkAttribute);
    WriteAttribute(LastScreenColumn, static_cast<uint16_t>(ListTopRow + p), PageTurnMarkAttribute);

    const uint8_t key_row = static_cast<uint8_t>(p + 14);
    Frame(7, key_row);
    ClearArea(4, key_row, 76, key_row);
    // These blanks give the key fields their white underlined look; PutAnkChars takes no colour,
    // so the labels written next show in it.
    for (uint8_t x : FunctionKeyFieldColumns) PutText(x, key_row, colour::White, UnderlineFlags, Blanks(6));
    PutAnkChars(FunctionKeyLabelColumn, key_row, frameTexts.function_key_labels);

    // Stops one column short of either border, so the frame around the list stays.
    ClearArea(1, ListTopRow, 78, static_cast<uint16_t>(p + 13));
    // The meter area is blank now: a resident driver that rested the routine calls it
    // again, so the faces come back even with nothing playing.
    platform::Pc().ResumeHookCalls();
}

void DrawFunctionKeyLabels(bool shifted) {
    // The row is the same as key_row in DrawStatusPanel, which must have drawn the fields already.
    PutAnkChars(FunctionKeyLabelColumn, static_cast<uint8_t>(pageLastRow + 14),
                shifted ? frameTexts.shifted_function_key_labels : frameTexts.function_key_labels);
}

namespace {
// Sets how many graphics lines are shown and how often the GDC repeats each one; the two arguments
// have to match.
void SwitchGraphicsLines(uint8_t display_area, uint8_t lines_per_row) {
    RegisterBlock r;
    r.set_ah(0x42);
    r.set_ch(display_area);
    platform::Intr(0x18, r);
    platform::Out(0x68, 0x08);  // mode flip-flop 1, flip-flop 4 cleared
    platform::Out(0xA2, 0x4B);  // graphics GDC: CSRFORM
    // A parameter of the command just sent, so it must follow it: 0 shows each line once, 1 shows
    // it twice.
    platform::Out(0xA0, lines_per_row);
}
}  // namespace

// 200 lines shown twice fill the same height as the 400 single lines RestoreGraphicsArea goes back
// to.
void SetGraphicsArea() { SwitchGraphicsLines(0x80, 0x01); }
void RestoreGraphicsArea() { SwitchGraphicsLines(0xC0, 0x00); }

void ResetStatusPanel() {
    // The value SetUpScreen works out for a 25-row screen, 24 - 14.
    pageLastRow = 10;
    lastColumn = 4;
    frameTexts = {};
}

}  // namespace kobri
