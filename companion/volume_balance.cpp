// `RecordVolumeBalance`: the key and the entry of the playing tune, the dialog, and the
// balance file written through a temporary (balance_file.h).
//
// Decisions: with no current music file name the command does nothing (no key, and an
// empty key would stand for every line); a missing balance file is created on yes; the
// answer "yes, not registered" adds the entry by the same rewrite as a replacement, so
// that the file is never left half written; a file that cannot be written is left as it
// was, and the error file KOBRI.ERR says so (the dialog has no message of its own; the
// file's other failures are reported in the same place).
#include "companion/volume_balance.h"

#include <string>

#include "companion/balance_file.h"
#include "config/configuration.h"
#include "core/input.h"
#include "display/pop_up.h"
#include "platform/scan_codes.h"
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

// The texts of the dialog; returns the row of its prompt. The box stands over the memo
// lines, and a double-width character across its right edge loses its left half to the
// frame: its right half is blanked too.
uint8_t DrawBalanceTexts(std::string_view key, bool registered, uint8_t bottom) {
    for (uint16_t y = DialogTop; y <= bottom; ++y)
        if (IsRightHalf(ReadCell(DialogRight + 1, y))) WriteCell(DialogRight + 1, y, BlankCell);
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

// One poll of the keyboard and the mouse; true once answered, `yes` then holding the answer.
bool PollAnswer(uint8_t prompt_row, bool& yes) {
    PollKeyboard();
    PollMouse();
    const InputState& in = input_state;
    if (in.key_available) {
        yes = ScanToChar(in.scan_code) == 'Y' || in.scan_code == platform::scan::Return;
        return true;
    }
    if (in.left_button) {
        yes = in.mouse_row == prompt_row && in.mouse_column >= BalanceYesFirst && in.mouse_column <= BalanceYesLast;
        return true;
    }
    if (in.right_button) {
        yes = false;
        return true;
    }
    return false;
}

// The failure, for the user to find in the error file (never in a program directory
// others may write to, never through a link).
void ReportBalanceFile(std::string_view path) {
    if (start_up_environment.program_directory.empty() || start_up_environment.program_directory_shared) return;
    Text<255> error = start_up_environment.program_directory;
    error.Append("KOBRI.ERR");
    platform::dos::TextWriter out;
    if (out.Create(error.view(), platform::dos::Links::Refuse) != platform::dos::DosError::None) return;
    out.WriteLine(std::string(BalanceFileMessage) + std::string(path));
    out.Close();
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

    const uint8_t bottom = registered ? 11 : 10;
    uint8_t prompt_row = 0;
    bool yes = false;
    RunPopUp({.left = DialogLeft, .top = DialogTop, .right = DialogRight, .bottom = bottom},
             [&] { prompt_row = DrawBalanceTexts(key.view(), registered, bottom); },
             [&] { return PollAnswer(prompt_row, yes); });
    if (yes && RewriteBalanceFile(path.view(), key.view(), entry.view(), !registered) != platform::dos::DosError::None)
        ReportBalanceFile(path.view());
}

}  // namespace kobri
