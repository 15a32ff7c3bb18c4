// `RecordVolumeBalance`: the key and the entry of the playing tune, the dialog, and the
// balance file written through a temporary (balance_file.h).
//
// Decisions: with no current music file name the command does nothing (no key, and an
// empty key would stand for every line); a missing balance file is created on yes; the
// answer "yes, not registered" adds the entry by the same rewrite as a replacement, so
// that the file is never left half written; a file that cannot be written is left as it
// was, without a message (the command has none).
#include "companion/volume_balance.h"

#include <string>

#include "companion/balance_file.h"
#include "core/ems_store.h"
#include "core/input.h"
#include "display/text_screen.h"
#include "driver/driver_access.h"
#include "driver/polling.h"
#include "platform/dos.h"

namespace kobri {

namespace {

constexpr uint8_t DialogLeft = 13;
constexpr uint8_t DialogTop = 7;
constexpr uint8_t DialogRight = 36;
constexpr uint8_t TextColumn = 14;
constexpr uint8_t TextColour = colour::White;

// Draws the dialog; returns the row of its prompt.
uint8_t DrawBalanceDialog(std::string_view key, bool registered) {
    const uint8_t bottom = registered ? 11 : 10;
    // The box stands over the memo lines: a double-width character across its right edge
    // is blanked whole first.
    ClearArea(DialogLeft, DialogTop, DialogRight + 1, bottom);
    DrawBox(DialogLeft, DialogTop, DialogRight, bottom);
    std::string first(key);
    first += registered ? BalanceRegisteredMark : BalanceUnregisteredMark;
    PutText(TextColumn, 8, TextColour, PlainFlags, first);
    if (registered) {
        PutText(TextColumn, 9, TextColour, PlainFlags, BalanceAlreadyText);
        PutText(TextColumn, 10, TextColour, PlainFlags, BalancePromptText);
        return 10;
    }
    PutText(TextColumn, 9, TextColour, PlainFlags, BalancePromptText);
    return 9;
}

// Waits for a key or a button; true for yes.
bool AwaitYes(uint8_t prompt_row) {
    for (;;) {
        PollKeyboard();
        PollMouse();
        const InputState& in = input_state;
        if (in.key_available) return ScanToChar(in.scan_code) == 'Y' || in.scan_code == 0x1C;
        if (in.left_button)
            return in.mouse_row == prompt_row && in.mouse_column >= BalanceYesFirst && in.mouse_column <= BalanceYesLast;
        if (in.right_button) return false;
    }
}

}  // namespace

void RecordVolumeBalance() {
    FlushInput();
    Text<255> path;
    if (!platform::dos::GetEnvironment("PMDVOL", path) || path.empty()) return;
    const Text<12> key = BalanceKey(GetMusicFileName().view());
    if (key.empty()) return;
    const Text<255> entry = BalanceEntry(key.view(), driverMirror.sourceVolume);
    const bool registered = BalanceFileHasEntry(path.view(), key.view());

    RemoveMouse();
    SaveScreen();
    InstallMouse();
    const bool yes = AwaitYes(DrawBalanceDialog(key.view(), registered));
    if (yes) RewriteBalanceFile(path.view(), key.view(), entry.view(), !registered);
    RemoveMouse();
    RestoreScreen();
    InstallMouse();
}

}  // namespace kobri
