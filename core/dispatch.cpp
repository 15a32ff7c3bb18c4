#include "core/dispatch.h"

#include <array>

#include "browser/directories.h"
#include "browser/file_list.h"
#include "browser/file_table.h"
#include "commands/open_view_edit.h"
#include "config/configuration.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/status_panel.h"
#include "driver/driver_access.h"
#include "driver/playback.h"

namespace kobri {

namespace {

// --- commands dispatch performs itself, and adapters to the playback controls ---------
void SetQuitRequest(const Invocation&) { core_state.quit_request = true; }
void SetMenuRequest(const Invocation&) { core_state.menu_request = true; }
void StopAndQuit(const Invocation&) {
    DriverCall(DriverFunction::Stop);
    core_state.quit_request = true;
}
void Play(const Invocation&) { PlayOrResume(); }
void Pause(const Invocation&) { PauseOrStop(); }
void Fade(const Invocation&) { FadeOut(); }
void Back(const Invocation&) { Rewind(); }
void Forward(const Invocation&) { FastForward(); }
void Volume(const Invocation& i) {
    AdjustVolume(static_cast<VolumeSource>(i.arg / 2), i.arg % 2 ? VolumeStep::Down : VolumeStep::Up);
}
void Part(const Invocation& i) { TogglePart(i.arg); }
void AllParts(const Invocation&) { ToggleAllParts(); }
void LikeSecond(const Invocation&) { ToggleLikeSecond(); }
void PdrMode(const Invocation&) { TogglePdrMode(); }
void Pps(const Invocation&) { TogglePps(); }

void Parent(const Invocation&) { GoToParent(); }
void Next(const Invocation&) { NextPage(); }
void Previous(const Invocation&) { PreviousPage(); }
void Up(const Invocation&) { MoveUp(); }
void Left(const Invocation&) { MoveLeft(); }
void Right(const Invocation&) { MoveRight(); }
void DownKey(const Invocation&) { MoveDown(); }
void Drive(const Invocation&) { ChooseDrive(); }
void Reload(const Invocation&) { ReloadConfiguration(); }
void Open(const Invocation&) { OpenEntry(); }
void Edit(const Invocation&) { EditEntry(); }
void View(const Invocation& i) { ViewWith(i.arg); }

// A click on a list line: the slot at table column x div 16 of that line, when it holds
// a name, becomes current.
bool SelectClickedSlot(const Invocation& i) {
    MapFileTable();
    const auto column = static_cast<uint8_t>(i.x / 16);
    const auto row_in_page = static_cast<uint8_t>(i.y - ListTopRow);
    if (SlotIsEmpty(column, list_cursor.top + row_in_page)) return false;
    SelectCell(column, row_in_page);
    return true;
}
void ListSelect(const Invocation& i) { SelectClickedSlot(i); }
void ListOpen(const Invocation& i) {
    if (SelectClickedSlot(i)) Open(i);
}

// Volume arguments: source * 2, + 1 for down.
constexpr int Up(VolumeSource s) { return static_cast<int>(s) * 2; }
constexpr int Down(VolumeSource s) { return static_cast<int>(s) * 2 + 1; }
using enum VolumeSource;

// --- descriptors ------------------------------------------------------------------------
// Commands of subsystems not bound yet carry no `exec`; each is marked with its owner.
constexpr Command Quit{.name = "quit", .exec = SetQuitRequest};
constexpr Command Menu{.name = "menu", .exec = SetMenuRequest};
constexpr Command StopQuit{.name = "stop and quit", .exec = StopAndQuit};
constexpr Command PlayCmd{.name = "PlayOrResume", .exec = Play};
constexpr Command PauseCmd{.name = "PauseOrStop", .exec = Pause};
constexpr Command FadeCmd{.name = "FadeOut", .exec = Fade};
constexpr Command RewindCmd{.name = "Rewind", .exec = Back};
constexpr Command ForwardCmd{.name = "FastForward", .exec = Forward};
constexpr Command AllPartsCmd{.name = "ToggleAllParts", .exec = AllParts};
constexpr Command LikeSecondCmd{.name = "ToggleLikeSecond", .exec = LikeSecond};
constexpr Command PdrModeCmd{.name = "TogglePdrMode", .exec = PdrMode};
constexpr Command PpsCmd{.name = "TogglePps", .exec = Pps};
constexpr Command VolumeCmd(int arg) { return {.name = "AdjustVolume", .exec = Volume, .arg = arg}; }
constexpr Command PartCmd(int part) { return {.name = "TogglePart", .exec = Part, .arg = part}; }
constexpr Command GoToParentCmd{.name = "GoToParent", .exec = Parent};
constexpr Command NextPageCmd{.name = "NextPage", .exec = Next};
constexpr Command PreviousPageCmd{.name = "PreviousPage", .exec = Previous};
constexpr Command MoveUpCmd{.name = "MoveUp", .exec = Up};
constexpr Command MoveLeftCmd{.name = "MoveLeft", .exec = Left};
constexpr Command MoveRightCmd{.name = "MoveRight", .exec = Right};
constexpr Command MoveDownCmd{.name = "MoveDown", .exec = DownKey};
constexpr Command ChooseDriveCmd{.name = "ChooseDrive", .exec = Drive};
constexpr Command ListOpenCmd{.name = "list open", .exec = ListOpen};
constexpr Command ListSelectCmd{.name = "list select", .exec = ListSelect};
// SHIFT+F9 rescans and redraws the list even after a failed load (the table is empty
// then, and the old names must not stay on screen).
constexpr Command ReloadCmd{.name = "reload", .exec = Reload};

constexpr Command OpenEntryCmd{.name = "OpenEntry", .exec = Open};
constexpr Command EditEntryCmd{.name = "EditEntry", .exec = Edit};
constexpr Command ViewWithCmd(int viewer) { return {.name = "ViewWith", .exec = View, .arg = viewer}; }
// UNBOUND(commands): file operations, title listing.
constexpr Command CopyEntryCmd{.name = "CopyEntry"};
constexpr Command DeleteEntryCmd{.name = "DeleteEntry"};
constexpr Command RenameEntryCmd{.name = "RenameEntry"};
constexpr Command ListTitleCmd{.name = "ListTitle"};
// UNBOUND(companion): the volume-balance file.
constexpr Command RecordVolumeBalanceCmd{.name = "RecordVolumeBalance"};

// --- keys ---------------------------------------------------------------------------------
struct KeyRow {
    uint8_t scan_code;
    Command command;
};

constexpr std::array ShiftedKeys = {
    KeyRow{0x1C, EditEntryCmd},   // RETURN
    KeyRow{0x83, PdrModeCmd},     // SHIFT+f2
    KeyRow{0x84, PpsCmd},         // SHIFT+f3
    KeyRow{0x86, RewindCmd},      // SHIFT+f5
    KeyRow{0x89, ViewWithCmd(2)}, // SHIFT+f8
    KeyRow{0x8A, ReloadCmd},      // SHIFT+f9
    KeyRow{0x8B, StopQuit},       // SHIFT+f10
};

constexpr std::array PlainKeys = {
    KeyRow{0x00, Quit},                    // ESC: the music keeps playing
    KeyRow{0x0E, GoToParentCmd},           // BS
    KeyRow{0x1C, OpenEntryCmd},            // RETURN
    KeyRow{0x36, NextPageCmd},             // ROLL UP
    KeyRow{0x37, PreviousPageCmd},         // ROLL DOWN
    KeyRow{0x3A, MoveUpCmd},               // cursor up
    KeyRow{0x3B, MoveLeftCmd},             // cursor left
    KeyRow{0x3C, MoveRightCmd},            // cursor right
    KeyRow{0x3D, MoveDownCmd},             // cursor down
    KeyRow{0x46, VolumeCmd(Up(Fm))},       // keypad 4
    KeyRow{0x47, VolumeCmd(Up(Ssg))},      // keypad 5
    KeyRow{0x48, VolumeCmd(Up(Pcm))},      // keypad 6
    KeyRow{0x49, VolumeCmd(Up(Rhy))},      // keypad +
    KeyRow{0x4A, VolumeCmd(Down(Fm))},     // keypad 1
    KeyRow{0x4B, VolumeCmd(Down(Ssg))},    // keypad 2
    KeyRow{0x4C, VolumeCmd(Down(Pcm))},    // keypad 3
    KeyRow{0x4D, VolumeCmd(Down(Rhy))},    // keypad =
    KeyRow{0x4E, RecordVolumeBalanceCmd},  // keypad 0
    KeyRow{0x4F, VolumeCmd(Up(Overall))},  // keypad ,
    KeyRow{0x50, VolumeCmd(Down(Overall))},// keypad .
    KeyRow{0x62, Menu},                    // f1: opens in the next pass
    KeyRow{0x63, PlayCmd},                 // f2
    KeyRow{0x64, PauseCmd},                // f3
    KeyRow{0x65, FadeCmd},                 // f4
    KeyRow{0x66, ForwardCmd},              // f5
    KeyRow{0x67, ListTitleCmd},            // f6
    KeyRow{0x68, EditEntryCmd},            // f7
    KeyRow{0x69, ViewWithCmd(1)},          // f8
    KeyRow{0x6A, ChooseDriveCmd},          // f9
    KeyRow{0x6B, Quit},                    // f10: the music keeps playing
};

struct CharRow {
    // Must be written as ScanToChar returns it: letters are capitals, so a row with a lower-case
    // letter would never match.
    char character;
    Command command;
};

// Plain keys in neither table, by the character on their label.
constexpr std::array CharKeys = {
    CharRow{'1', PartCmd(0)},   CharRow{'2', PartCmd(1)},     CharRow{'3', PartCmd(2)},
    CharRow{'4', PartCmd(3)},   CharRow{'5', PartCmd(4)},     CharRow{'6', PartCmd(5)},
    CharRow{'7', PartCmd(6)},   CharRow{'8', PartCmd(7)},     CharRow{'9', PartCmd(8)},
    CharRow{'0', PartCmd(9)},   CharRow{'-', PartCmd(10)},    CharRow{'^', AllPartsCmd},
    CharRow{'\\', LikeSecondCmd}, CharRow{'C', CopyEntryCmd},  CharRow{'D', DeleteEntryCmd},
    CharRow{'E', EditEntryCmd}, CharRow{'L', ChooseDriveCmd}, CharRow{'Q', StopQuit},
    CharRow{'R', RenameEntryCmd}, CharRow{'V', ViewWithCmd(1)},
};

// --- cells ----------------------------------------------------------------------------------
enum class Area : uint8_t {
    // Row3 and Row5 are fixed screen rows; the areas after them, apart from ListFirst, depend on
    // the current list height and are worked out in InArea.
    Row3,
    Row5,
    List,       // any list row, 13 to 13 + P
    ListFirst,  // row 13
    ListLast,   // row 13 + P
    KeyRow,     // row 14 + P, the function-key fields
};

struct CellRow {
    Area area;
    // Columns counted from 0, both ends included; a field one cell wide has first equal to last.
    uint8_t first;
    uint8_t last;
    Command command;
};

constexpr std::array PlainCells = {
    CellRow{Area::Row3, 4, 4, VolumeCmd(Up(Fm))},
    CellRow{Area::Row3, 9, 9, VolumeCmd(Down(Fm))},
    CellRow{Area::Row3, 13, 13, VolumeCmd(Up(Ssg))},
    CellRow{Area::Row3, 18, 18, VolumeCmd(Down(Ssg))},
    CellRow{Area::Row3, 22, 22, VolumeCmd(Up(Pcm))},
    CellRow{Area::Row3, 27, 27, VolumeCmd(Down(Pcm))},
    CellRow{Area::Row3, 31, 31, VolumeCmd(Up(Rhy))},
    CellRow{Area::Row3, 36, 36, VolumeCmd(Down(Rhy))},
    CellRow{Area::Row3, 38, 39, RecordVolumeBalanceCmd},  // VOL/WRT
    CellRow{Area::Row3, 44, 45, LikeSecondCmd},           // CHG
    CellRow{Area::Row5, 4, 4, VolumeCmd(Up(Overall))},
    CellRow{Area::Row5, 9, 9, VolumeCmd(Down(Overall))},
    CellRow{Area::Row5, 13, 13, RewindCmd},
    CellRow{Area::Row5, 19, 19, ForwardCmd},
    CellRow{Area::Row5, 22, 26, PlayCmd},
    CellRow{Area::Row5, 28, 33, PdrModeCmd},
    CellRow{Area::Row5, 37, 39, PpsCmd},
    CellRow{Area::Row5, 44, 45, AllPartsCmd},             // REV
    CellRow{Area::Row5, 47, 48, PartCmd(0)},              // F1
    CellRow{Area::Row5, 50, 51, PartCmd(1)},              // F2
    CellRow{Area::Row5, 53, 54, PartCmd(2)},              // F3
    CellRow{Area::Row5, 56, 57, PartCmd(3)},              // F4
    CellRow{Area::Row5, 59, 60, PartCmd(4)},              // F5
    CellRow{Area::Row5, 62, 63, PartCmd(5)},              // F6
    CellRow{Area::Row5, 65, 66, PartCmd(6)},              // P1
    CellRow{Area::Row5, 68, 69, PartCmd(7)},              // P2
    CellRow{Area::Row5, 71, 72, PartCmd(8)},              // P3
    CellRow{Area::Row5, 74, 75, PartCmd(9)},              // PC
    CellRow{Area::Row5, 77, 78, PartCmd(10)},             // RY
    CellRow{Area::ListFirst, 79, 79, PreviousPageCmd},
    CellRow{Area::ListLast, 79, 79, NextPageCmd},
    CellRow{Area::List, 1, 78, ListOpenCmd},
    CellRow{Area::KeyRow, 4, 10, Menu},                   // F1
    CellRow{Area::KeyRow, 11, 17, PlayCmd},               // F2
    CellRow{Area::KeyRow, 18, 24, PauseCmd},              // F3
    CellRow{Area::KeyRow, 25, 31, FadeCmd},               // F4
    CellRow{Area::KeyRow, 32, 38, ForwardCmd},            // F5
    CellRow{Area::KeyRow, 42, 48, ListTitleCmd},          // F6
    CellRow{Area::KeyRow, 49, 55, EditEntryCmd},          // F7
    CellRow{Area::KeyRow, 56, 62, ViewWithCmd(1)},        // F8
    CellRow{Area::KeyRow, 63, 69, ChooseDriveCmd},        // F9
    CellRow{Area::KeyRow, 70, 76, Quit},                  // F10: the music keeps playing
};

// Deliberately without the PDR-mode field of row 5 (28-33) and without the F9 field
// ("Cfg", 63-69): a shifted click there does nothing, although the plain click toggles the
// mode and SHIFT+f9 reloads; the table is kept as it has always stood. Row 3 has no
// shifted commands at all.
constexpr std::array ShiftedCells = {
    CellRow{Area::Row5, 3, 11, RewindCmd},
    CellRow{Area::Row5, 12, 20, VolumeCmd(Down(Overall))},
    CellRow{Area::Row5, 23, 27, PauseCmd},
    CellRow{Area::Row5, 38, 41, PpsCmd},
    CellRow{Area::Row5, 47, 48, PartCmd(0)},
    CellRow{Area::Row5, 50, 51, PartCmd(1)},
    CellRow{Area::Row5, 53, 54, PartCmd(2)},
    CellRow{Area::Row5, 56, 57, PartCmd(3)},
    CellRow{Area::Row5, 59, 60, PartCmd(4)},
    CellRow{Area::Row5, 62, 63, PartCmd(5)},
    CellRow{Area::Row5, 65, 66, PartCmd(6)},
    CellRow{Area::Row5, 68, 69, PartCmd(7)},
    CellRow{Area::Row5, 71, 72, PartCmd(8)},
    CellRow{Area::Row5, 74, 75, PartCmd(9)},
    CellRow{Area::Row5, 77, 78, PartCmd(10)},
    CellRow{Area::List, 0, 79, ListSelectCmd},
    CellRow{Area::KeyRow, 11, 17, PdrModeCmd},            // F2
    CellRow{Area::KeyRow, 18, 24, PpsCmd},                // F3
    CellRow{Area::KeyRow, 32, 38, RewindCmd},             // F5
    CellRow{Area::KeyRow, 56, 62, ViewWithCmd(2)},        // F8
    CellRow{Area::KeyRow, 70, 76, StopQuit},              // F10
};

constexpr uint8_t ListTop = ListTopRow;

bool InArea(Area area, uint8_t y) {
    // Read anew at each call, so the clickable areas follow a change of list height without any
    // change to the tables. With pageLastRow at 10 the list covers rows 13 to 23 and the
    // function-key fields lie on row 24.
    const int list_last = ListTop + pageLastRow;
    switch (area) {
    case Area::Row3: return y == 3;
    case Area::Row5: return y == 5;
    case Area::List: return y >= ListTop && y <= list_last;
    case Area::ListFirst: return y == ListTop;
    case Area::ListLast: return y == list_last;
    case Area::KeyRow: return y == list_last + 1;
    }
    // Reached only with a value that is none of the enumerators, since each case returns.
    return false;
}

template <size_t N>
const Command* FindKey(const std::array<KeyRow, N>& table, uint8_t scan_code) {
    // The row must be taken by reference: the address of its command is returned, and a copy would
    // be gone after the loop.
    for (const KeyRow& row : table)
        if (row.scan_code == scan_code) return &row.command;
    return nullptr;
}

template <size_t N>
const Command* FindCell(const std::array<CellRow, N>& table, uint8_t x, uint8_t y) {
    // Both the row and the column must fit. The first match ends the search, so a narrow field
    // that overlaps a wider one has to stand before it.
    for (const CellRow& row : table)
        if (InArea(row.area, y) && x >= row.first && x <= row.last) return &row.command;
    return nullptr;
}

void Run(const Command* command, uint8_t x, uint8_t y) {
    if (command && command->exec) command->exec({command->arg, x, y});
}

}  // namespace

const Command* FindKeyCommand(uint8_t scan_code, bool shifted) {
    // With SHIFT only its own table counts: the character layer is not consulted.
    if (shifted) return FindKey(ShiftedKeys, scan_code);
    // Scan codes go before characters. Code 2Bh, for example, has no row here, becomes 'C' through
    // ScanToChar and ends at CopyEntry; with SHIFT held the same key finds nothing.
    if (const Command* c = FindKey(PlainKeys, scan_code)) return c;
    const uint8_t character = ScanToChar(scan_code);
    // Zero marks a key without a character, such as one whose code lies beyond the character
    // table.
    if (character == 0) return nullptr;
    // The table holds plain char, which may be signed, so the comparison is made on unsigned
    // bytes.
    for (const CharRow& row : CharKeys)
        if (static_cast<uint8_t>(row.character) == character) return &row.command;
    return nullptr;
}

// A shifted click that matches nothing does not fall back to the plain table, so a field needs a
// row in both tables to answer both kinds of click.
const Command* FindClickCommand(uint8_t x, uint8_t y, bool shifted) {
    return shifted ? FindCell(ShiftedCells, x, y) : FindCell(PlainCells, x, y);
}

// PollMouse also sets shift_held while the right button is down, so a key dispatched after it can
// reach the SHIFT table without the SHIFT key. Keys have no cell, and their commands receive 0, 0.
void DispatchKey(uint8_t scan_code) { Run(FindKeyCommand(scan_code, input_state.shift_held), 0, 0); }

// The SHIFT state in input_state is not looked at here; the caller has already decided that this
// is a plain click.
void DispatchClick(uint8_t x, uint8_t y) { Run(FindClickCommand(x, y, false), x, y); }

void DispatchShiftedClick(uint8_t x, uint8_t y) { Run(FindClickCommand(x, y, true), x, y); }

}  // namespace kobri
