// Drive and directory selection.
#include "browser/directories.h"

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "config/browser_directory.h"
#include "config/configuration.h"
#include "config/rules.h"
#include "core/change_flags.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/pop_up.h"
#include "platform/dos_files.h"
#include "platform/scan_codes.h"
#include "display/status_panel.h"
#include "display/text_screen.h"
#include "platform/dos.h"
#include "platform/dos_names.h"
#include "platform/pc98.h"
#include "platform/sjis.h"

namespace kobri {

namespace {

using platform::dos::DosError;

// Returns the configuration's own text by reference, so an assignment through it changes the
// configuration at once.
Text<255>& BrowserDirectory() { return browserDirectory; }

// In "A:\" the last byte but one is the colon; in "A:\X" it is the backslash, so a one-letter
// directory is not taken for a root.
bool IsRoot(std::string_view directory) { return directory.size() >= 2 && directory[directory.size() - 2] == ':'; }

// Cuts the last component: "A:\MUSIC\PMD" -> "A:\MUSIC", "A:\MUSIC" -> "A:\"; a root stays.
void CutToParent(Text<255>& directory) {
    // A plain search for the byte would go wrong, since the second byte of a Shift-JIS character
    // can have the backslash's value.
    const size_t at = platform::shift_jis::LastBackslash(directory.view());
    if (at == std::string_view::npos) return;
    // In "A:\MUSIC" the backslash is at 2, after the colon, so three bytes stay and the root keeps
    // its backslash. In "A:\MUSIC\PMD" it is at 8 and eight bytes stay.
    const bool root_follows = at > 0 && directory[at - 1] == ':';
    directory.Truncate(root_follows ? at + 1 : at);
}

// Changes to `directory`, or else to the nearest directory above it that still exists;
// `directory` becomes the one reached. False when not even the drive's root is there.
bool ChangeToNearest(Text<255>& directory) {
    // Each failure removes one component, so the loop ends at the root at the latest. On false,
    // `directory` has already been cut, and callers that need the old text keep their own copy.
    while (platform::dos::Files().ChangeDirectory(directory.view()) != DosError::None) {
        if (IsRoot(directory.view()) || platform::shift_jis::LastBackslash(directory.view()) == std::string_view::npos) return false;
        CutToParent(directory);
    }
    return true;
}

// After a failed change: the text goes back and the program settles where it can.
void SettleIn(const Text<255>& previous) {
    Text<255> directory = previous;
    if (ChangeToNearest(directory)) BrowserDirectory() = directory;
    else BrowserDirectory() = previous;
}

// The current directory of the default drive, as "X:\PATH".
bool CurrentDirectoryText(Text<255>& text) {
    Text<255> path;
    if (platform::dos::Files().GetCurrentDirectory(0, path) != DosError::None) return false;
    text.Clear();
    text.PushBack(static_cast<char>('A' + platform::dos::Files().CurrentDrive()));
    text.Append(":\\");
    // Three bytes are taken by the drive, colon and backslash, so a path of up to 252 fits. On
    // false the text may be half built and must not be used.
    if (3 + path.size() > Text<255>::Capacity) return false;
    text.Append(path.view());
    return true;
}

// Waits for a choice in the drive pop-up: 1-26, or 0 for cancel.
uint8_t WaitForDriveChoice() {
    for (;;) {
        const bool key = PollKeyboard();  // it yields at the idle point
        PollMouse();
        const InputState& poll = input_state;
        if (!key && !poll.left_button && !poll.right_button) continue;
        // A key wins over a button pressed in the same round. Any key that is not a letter
        // cancels, just as Esc does.
        if (key) {
            if (poll.scan_code == platform::scan::Esc) return 0;
            const uint8_t c = ScanToChar(poll.scan_code);
            return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c - 'A' + 1) : 0;
        }
        if (poll.left_button) {
            // Column 15 is the letter A: the label lines start at column 14 with a space. Row 8 is
            // the first label line.
            const int x = poll.mouse_column - 15, y = poll.mouse_row - 8;
            if (x < 0 || y < 0) return 0;
            // Thirteen drives a line, three cells each. A click at column 21, row 9 gives x = 6
            // and y = 1, so 13 + 2 + 1 = 16, drive P.
            const int drive = y * 13 + x / 3 + 1;
            return (drive >= 1 && drive <= 26) ? static_cast<uint8_t>(drive) : 0;
        }
        return 0;  // the right button
    }
}

}  // namespace

void EnterDirectory(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    const Text<255> previous = BrowserDirectory();
    // Counts the joining backslash except at a root: "A:\" and "MUSIC" make 8, "A:\MUSIC" and
    // "PMD" make 12.
    const size_t length = previous.size() + (IsRoot(previous.view()) ? 0 : 1) + name.size();
    // Leaves before anything has changed, so the list and the cursor stay as they were.
    if (length > Text<255>::Capacity) return;  // refused rather than cut
    Text<255> directory = previous;
    if (!IsRoot(directory.view())) directory.PushBack('\\');
    directory.Append(name);
    BrowserDirectory() = directory;
    if (platform::dos::Files().ChangeDirectory(directory.view()) != DosError::None) SettleIn(previous);
    ChangeFlags |= change::Directory;
    // The cursor goes home before the redraw, which draws it; its old place may be empty in the
    // new list.
    HomeCursor();
    RescanAndRedrawList();
}

void GoToParent() {
    MapFileTable();
    const Text<255> previous = BrowserDirectory();
    const size_t at = platform::shift_jis::LastBackslash(previous.view());
    // The name being left, padded with spaces to 12 as the table stores names, since the search
    // below compares whole texts. From a root it is all spaces and matches nothing, so the cursor
    // stays home.
    Text<12> component(at == std::string_view::npos ? std::string_view() : previous.view().substr(at + 1));
    while (component.size() < 12) component.PushBack(' ');
    Text<255> directory = previous;
    CutToParent(directory);
    BrowserDirectory() = directory;
    if (platform::dos::Files().ChangeDirectory(directory.view()) != DosError::None) SettleIn(directory);
    ChangeFlags |= change::Directory;
    // Only the scan, without a redraw, so that the cursor can be placed first and the list is
    // drawn once, at the end.
    ScanDirectory();
    HomeCursor();
    // Directories are scanned before files, so a first slot without the marker means there are
    // none to search.
    if (EntryAt(0, 0).command == DirectoryMarker) {
        const uint8_t height = static_cast<uint8_t>(pageLastRow + 1);
        for (int row = 0; row < FileTableRows; ++row) {
            for (uint8_t column = 0; column < FileTableColumns; ++column) {
                if (EntryAt(column, row).name != component) continue;
                list_cursor.column = column;
                // With a page height of 10, table row 23 becomes row 3 of the page whose top is
                // 20.
                list_cursor.row_in_page = static_cast<uint8_t>(row % height);
                list_cursor.top = static_cast<uint8_t>(height * (row / height));
                // Ends the outer loop as well; the break leaves only the inner one.
                row = FileTableRows;
                break;
            }
        }
    }
    RedrawList();
}

void ChooseDrive() {
    const uint8_t old_drive = platform::dos::Files().CurrentDrive();
    const Text<255> old_directory = BrowserDirectory();
    RunPopUp(
        {.left = 13, .top = 7, .right = 54, .bottom = 10},
        [] {
            PutText(14, 8, 7, 0x01, DriveLabelsFirst);
            PutText(14, 9, 7, 0x01, DriveLabelsSecond);
        },
        [] {
            // True for a cancel or a drive that was selected, false for a drive that is absent.
            const uint8_t drive = WaitForDriveChoice();
            return drive == 0 || SelectDriveIfPresent(drive);
        });

    Text<255> directory;
    // The choice itself is not handed over; the directory is read back from the drive now current.
    // A cancel takes the same path and finds the old drive still selected.
    if (!CurrentDirectoryText(directory) || !ChangeToNearest(directory)) {
        platform::dos::Files().SelectDisk(old_drive);
        directory = old_directory;
        // The failed search has cut the text, so the old one is put back whole.
        if (!ChangeToNearest(directory)) directory = old_directory;
    }
    BrowserDirectory() = directory;
    ChangeFlags |= change::Directory;
    HomeCursor();
    RescanAndRedrawList();
}

void SettleInBrowserDirectory() {
    Text<255> directory = BrowserDirectory();
    // Changing directory in DOS does not change the default drive, so the drive is selected
    // separately, counted from 0 for A.
    if (directory.size() >= 2 && directory[1] == ':')
        platform::dos::Files().SelectDisk(static_cast<uint8_t>(directory[0] - 'A'));
    // An unchanged directory returns here, so the change flag is raised only after a real move.
    if (!ChangeToNearest(directory) || directory == BrowserDirectory()) return;
    BrowserDirectory() = directory;
    ChangeFlags |= change::Directory;
}

// The two DOS calls count differently: for drive C, 1Ch takes 3 and 0Eh takes 2. The first call
// answers FFh for an invalid drive, and the current drive is then left alone.
bool SelectDriveIfPresent(uint8_t drive) {
    RegisterBlock data;
    data.set_ah(0x1C);  // get drive data
    data.set_dl(drive);
    platform::Intr(0x21, data);
    if (data.al() == 0xFF) return false;
    RegisterBlock select;
    select.set_ah(0x0E);  // select disk
    select.set_dl(static_cast<uint8_t>(drive - 1));
    platform::Intr(0x21, select);
    return true;
}

}  // namespace kobri
