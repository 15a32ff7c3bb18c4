/*
 * Turns key presses and clicks on text cells into commands by searching constant tables. The
 * Dispatch functions pass a scan code or a cell to the matching Find function, which picks the
 * table by the shift state and returns the first row that fits, or null. Run then invokes the
 * command with the cell's coordinates and ignores null, so an unbound key or cell does nothing.
 * The tables hold no state; a lookup depends only on its arguments and, for the list and the row
 * below it, on the current pageLastRow.
 */
#include "roof/dispatch.h"

#include <array>

#include "browser/browser_commands.h"
#include "commands/entry_commands.h"
#include "companion/companion_commands.h"
#include "core/input.h"
#include "display/status_panel.h"
#include "display/text_screen.h"
#include "driver/driver_commands.h"
#include "platform/scan_codes.h"
#include "roof/core_commands.h"

namespace kobri {

namespace {

namespace scan = platform::scan;
using enum VolumeSource;
// Built at compile time, so that a volume row in the constexpr tables costs no start-up code; this
// needs AdjustVolume to stay constexpr too.
constexpr Command VolumeUp(VolumeSource s) { return command::AdjustVolume(s, VolumeStep::Up); }
constexpr Command VolumeDown(VolumeSource s) { return command::AdjustVolume(s, VolumeStep::Down); }

// --- keys ---------------------------------------------------------------------------------
struct KeyRow {
    uint8_t scan_code;
    Command command;
};

// Searched only while SHIFT is held. Return stands here and in PlainKeys: shifted it edits the
// entry, plain it opens it.
constexpr std::array ShiftedKeys = {
    KeyRow{scan::Return, command::EditEntry},
    KeyRow{scan::ShiftedF2, command::TogglePdrMode},
    KeyRow{scan::ShiftedF3, command::TogglePps},
    KeyRow{scan::ShiftedF5, command::Rewind},
    KeyRow{scan::ShiftedF8, command::ViewWith(2)},
    KeyRow{scan::ShiftedF9, command::Reload},
    KeyRow{scan::ShiftedF10, command::StopAndQuit},
};

// Searched before CharKeys when SHIFT is not held. Roll up moves to the next page and roll down to
// the previous one. On the keypad 4, 5, 6 and plus raise the sources that 1, 2, 3 and equal lower,
// in the same order, so the two groups must be changed together.
constexpr std::array PlainKeys = {
    KeyRow{scan::Esc, command::Quit},              // the music keeps playing
    KeyRow{scan::Backspace, command::GoToParent},
    KeyRow{scan::Return, command::OpenEntry},
    KeyRow{scan::RollUp, command::NextPage},
    KeyRow{scan::RollDown, command::PreviousPage},
    KeyRow{scan::Up, command::MoveUp},
    KeyRow{scan::Left, command::MoveLeft},
    KeyRow{scan::Right, command::MoveRight},
    KeyRow{scan::Down, command::MoveDown},
    KeyRow{scan::Keypad4, VolumeUp(Fm)},
    KeyRow{scan::Keypad5, VolumeUp(Ssg)},
    KeyRow{scan::Keypad6, VolumeUp(Pcm)},
    KeyRow{scan::KeypadPlus, VolumeUp(Rhy)},
    KeyRow{scan::Keypad1, VolumeDown(Fm)},
    KeyRow{scan::Keypad2, VolumeDown(Ssg)},
    KeyRow{scan::Keypad3, VolumeDown(Pcm)},
    KeyRow{scan::KeypadEqual, VolumeDown(Rhy)},
    KeyRow{scan::Keypad0, command::RecordVolumeBalance},
    KeyRow{scan::KeypadComma, VolumeUp(Overall)},
    KeyRow{scan::KeypadPoint, VolumeDown(Overall)},
    KeyRow{scan::F1, command::Menu},               // opens in the next pass
    KeyRow{scan::F2, command::PlayOrResume},
    KeyRow{scan::F3, command::PauseOrStop},
    KeyRow{scan::F4, command::FadeOut},
    KeyRow{scan::F5, command::FastForward},
    KeyRow{scan::F6, command::ListTitle},
    KeyRow{scan::F7, command::EditEntry},
    KeyRow{scan::F8, command::ViewWith(1)},
    KeyRow{scan::F9, command::ChooseDrive},
    KeyRow{scan::F10, command::Quit},              // the music keeps playing
};

struct CharRow {
    // Letters match in upper case only, as the lookup compares the character without folding its
    // case.
    char character;
    Command command;
};

// Plain keys in neither table, by the character on their label.
constexpr std::array CharKeys = {
    CharRow{'1', command::TogglePart(0)},    CharRow{'2', command::TogglePart(1)},
    CharRow{'3', command::TogglePart(2)},    CharRow{'4', command::TogglePart(3)},
    CharRow{'5', command::TogglePart(4)},    CharRow{'6', command::TogglePart(5)},
    CharRow{'7', command::TogglePart(6)},    CharRow{'8', command::TogglePart(7)},
    CharRow{'9', command::TogglePart(8)},    CharRow{'0', command::TogglePart(9)},
    CharRow{'-', command::TogglePart(10)},   CharRow{'^', command::ToggleAllParts},
    CharRow{'\\', command::ToggleLikeSecond}, CharRow{'C', command::CopyEntry},
    CharRow{'D', command::DeleteEntry},      CharRow{'E', command::EditEntry},
    CharRow{'L', command::ChooseDrive},      CharRow{'Q', command::StopAndQuit},
    CharRow{'R', command::RenameEntry},      CharRow{'V', command::ViewWith(1)},
};

// --- cells ----------------------------------------------------------------------------------
enum class Area : uint8_t {
    // Row3 and Row5 are fixed screen rows; the areas after them are placed from ListTop and
    // pageLastRow.
    Row3,
    Row5,
    List,       // any list row, 13 to 13 + P
    ListFirst,  // row 13
    ListLast,   // row 13 + P
    // Being scoped, this enumerator does not clash with the KeyRow struct above: here it names a
    // row of the screen, there a row of a table.
    KeyRow,     // row 14 + P, the function-key fields
};

// One clickable field: the columns first to last, both included, on the screen rows its area
// covers.
struct CellRow {
    Area area;
    uint8_t first;
    uint8_t last;
    Command command;
};

// The first matching row wins, so the two paging cells stand before the general List row. A plain
// click in column 0 of the list finds nothing. Part n on row 5 takes columns 47 + 3n and 48 + 3n:
// part 10 is at 77-78. The key fields are seven columns wide, with columns 39-41 between F5 and F6
// left unbound.
constexpr std::array PlainCells = {
    CellRow{Area::Row3, 4, 4, VolumeUp(Fm)},
    CellRow{Area::Row3, 9, 9, VolumeDown(Fm)},
    CellRow{Area::Row3, 13, 13, VolumeUp(Ssg)},
    CellRow{Area::Row3, 18, 18, VolumeDown(Ssg)},
    CellRow{Area::Row3, 22, 22, VolumeUp(Pcm)},
    CellRow{Area::Row3, 27, 27, VolumeDown(Pcm)},
    CellRow{Area::Row3, 31, 31, VolumeUp(Rhy)},
    CellRow{Area::Row3, 36, 36, VolumeDown(Rhy)},
    CellRow{Area::Row3, 38, 39, command::RecordVolumeBalance}, // VOL/WRT
    CellRow{Area::Row3, 44, 45, command::ToggleLikeSecond},    // CHG
    CellRow{Area::Row5, 4, 4, VolumeUp(Overall)},
    CellRow{Area::Row5, 9, 9, VolumeDown(Overall)},
    CellRow{Area::Row5, 13, 13, command::Rewind},
    CellRow{Area::Row5, 19, 19, command::FastForward},
    CellRow{Area::Row5, 22, 26, command::PlayOrResume},
    CellRow{Area::Row5, 28, 33, command::TogglePdrMode},
    CellRow{Area::Row5, 37, 39, command::TogglePps},
    CellRow{Area::Row5, 44, 45, command::ToggleAllParts},      // REV
    CellRow{Area::Row5, 47, 48, command::TogglePart(0)},       // F1
    CellRow{Area::Row5, 50, 51, command::TogglePart(1)},       // F2
    CellRow{Area::Row5, 53, 54, command::TogglePart(2)},       // F3
    CellRow{Area::Row5, 56, 57, command::TogglePart(3)},       // F4
    CellRow{Area::Row5, 59, 60, command::TogglePart(4)},       // F5
    CellRow{Area::Row5, 62, 63, command::TogglePart(5)},       // F6
    CellRow{Area::Row5, 65, 66, command::TogglePart(6)},       // P1
    CellRow{Area::Row5, 68, 69, command::TogglePart(7)},       // P2
    CellRow{Area::Row5, 71, 72, command::TogglePart(8)},       // P3
    CellRow{Area::Row5, 74, 75, command::TogglePart(9)},       // PC
    CellRow{Area::Row5, 77, 78, command::TogglePart(10)},      // RY
    CellRow{Area::ListFirst, LastScreenColumn, LastScreenColumn, command::PreviousPage},
    CellRow{Area::ListLast, LastScreenColumn, LastScreenColumn, command::NextPage},
    CellRow{Area::List, 1, 78, command::ListOpen},
    CellRow{Area::KeyRow, 4, 10, command::Menu},               // F1
    CellRow{Area::KeyRow, 11, 17, command::PlayOrResume},      // F2
    CellRow{Area::KeyRow, 18, 24, command::PauseOrStop},       // F3
    CellRow{Area::KeyRow, 25, 31, command::FadeOut},           // F4
    CellRow{Area::KeyRow, 32, 38, command::FastForward},       // F5
    CellRow{Area::KeyRow, 42, 48, command::ListTitle},         // F6
    CellRow{Area::KeyRow, 49, 55, command::EditEntry},         // F7
    CellRow{Area::KeyRow, 56, 62, command::ViewWith(1)},       // F8
    CellRow{Area::KeyRow, 63, 69, command::ChooseDrive},       // F9
    CellRow{Area::KeyRow, 70, 76, command::Quit},              // F10: the music keeps playing
};

// Deliberately without the PDR-mode field of row 5 (28-33) and without the F9 field
// ("Cfg", 63-69): a shifted click there does nothing, although the plain click toggles the
// mode and SHIFT+f9 reloads; the table is kept as it has always stood. Row 3 has no
// shifted commands at all.
constexpr std::array ShiftedCells = {
    CellRow{Area::Row5, 3, 11, command::Rewind},
    CellRow{Area::Row5, 12, 20, VolumeDown(Overall)},
    CellRow{Area::Row5, 23, 27, command::PauseOrStop},
    CellRow{Area::Row5, 38, 41, command::TogglePps},
    CellRow{Area::Row5, 47, 48, command::TogglePart(0)},
    CellRow{Area::Row5, 50, 51, command::TogglePart(1)},
    CellRow{Area::Row5, 53, 54, command::TogglePart(2)},
    CellRow{Area::Row5, 56, 57, command::TogglePart(3)},
    CellRow{Area::Row5, 59, 60, command::TogglePart(4)},
    CellRow{Area::Row5, 62, 63, command::TogglePart(5)},
    CellRow{Area::Row5, 65, 66, command::TogglePart(6)},
    CellRow{Area::Row5, 68, 69, command::TogglePart(7)},
    CellRow{Area::Row5, 71, 72, command::TogglePart(8)},
    CellRow{Area::Row5, 74, 75, command::TogglePart(9)},
    CellRow{Area::Row5, 77, 78, command::TogglePart(10)},
    CellRow{Area::List, 0, LastScreenColumn, command::ListSelect},
    CellRow{Area::KeyRow, 11, 17, command::TogglePdrMode}, // F2
    CellRow{Area::KeyRow, 18, 24, command::TogglePps},     // F3
    CellRow{Area::KeyRow, 32, 38, command::Rewind},        // F5
    CellRow{Area::KeyRow, 56, 62, command::ViewWith(2)},   // F8
    CellRow{Area::KeyRow, 70, 76, command::StopAndQuit},   // F10
};

constexpr uint8_t ListTop = ListTopRow;

bool InArea(Area area, uint8_t y) {
    // Worked out at each call, so the areas follow a change of the page length. With the list top
    // at 13 and pageLastRow 6, the list is rows 13 to 19 and the function keys are on row 20.
    const int list_last = ListTop + pageLastRow;
    switch (area) {
    case Area::Row3: return y == 3;
    case Area::Row5: return y == 5;
    case Area::List: return y >= ListTop && y <= list_last;
    case Area::ListFirst: return y == ListTop;
    case Area::ListLast: return y == list_last;
    case Area::KeyRow: return y == list_last + 1;
    }
    // Every enumerator returns above. An Area added without a case of its own would end here, and
    // its cells would never match.
    return false;
}

// The result points into the table passed in, so that table must outlive it; the constexpr tables
// at namespace scope do.
template <size_t N>
const Command* FindKey(const std::array<KeyRow, N>& table, uint8_t scan_code) {
    for (const KeyRow& row : table)
        if (row.scan_code == scan_code) return &row.command;
    return nullptr;
}

// Both the row and the column must fit. On row 3 a plain click at column 44 finds
// ToggleLikeSecond, at column 46 nothing; column 44 on row 5 finds ToggleAllParts instead.
template <size_t N>
const Command* FindCell(const std::array<CellRow, N>& table, uint8_t x, uint8_t y) {
    for (const CellRow& row : table)
        if (InArea(row.area, y) && x >= row.first && x <= row.last) return &row.command;
    return nullptr;
}

// Null is the normal result for an unbound key or cell, so it is dropped silently here rather than
// in each caller.
void Run(const Command* command, uint8_t x, uint8_t y) {
    if (command) InvokeCommand(*command, x, y);
}

}  // namespace

const Command* FindKeyCommand(uint8_t scan_code, bool shifted) {
    // With SHIFT only its own table counts: the character layer is not consulted.
    if (shifted) return FindKey(ShiftedKeys, scan_code);
    // The scan code has precedence over the label: keypad 4 raises the Fm volume and never gets as
    // far as the '4' of CharKeys, which toggles part 3.
    if (const Command* c = FindKey(PlainKeys, scan_code)) return c;
    const uint8_t character = ScanToChar(scan_code);
    // Zero is taken as a key without a character, which ends the search.
    if (character == 0) return nullptr;
    for (const CharRow& row : CharKeys)
        if (static_cast<uint8_t>(row.character) == character) return &row.command;
    return nullptr;
}

// A shifted click that misses does not fall back to the plain table: column 30 of row 5 toggles
// the PDR mode when plain and gives null when shifted.
const Command* FindClickCommand(uint8_t x, uint8_t y, bool shifted) {
    return shifted ? FindCell(ShiftedCells, x, y) : FindCell(PlainCells, x, y);
}

// A key has no position, so its command gets 0, 0. Commands such as Rewind are bound to keys and
// cells alike and so receive either kind of coordinates.
void DispatchKey(uint8_t scan_code) { Run(FindKeyCommand(scan_code, input_state.shift_held), 0, 0); }

// For clicks the caller settles the shift state by choosing this function or DispatchShiftedClick;
// input_state.shift_held is read for keys only.
void DispatchClick(uint8_t x, uint8_t y) { Run(FindClickCommand(x, y, false), x, y); }

void DispatchShiftedClick(uint8_t x, uint8_t y) { Run(FindClickCommand(x, y, true), x, y); }

}  // namespace kobri
