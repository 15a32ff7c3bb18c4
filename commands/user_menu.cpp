#include "commands/user_menu.h"

#include <string>

#include "commands/child_programs.h"
#include "config/rules.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/pop_up.h"
#include "display/text_screen.h"

namespace kobri {

namespace {

constexpr PopUpBox MenuBox{.left = 13, .top = 7, .right = 44, .bottom = 13};
constexpr uint8_t FirstLineRow = 8;
constexpr uint8_t LetterColumn = 15;

// "A : label": the label is not cut, so a long one runs over the frame's right side.
void DrawMenuLines() {
    for (size_t slot = 0; slot < MenuEntryCount; ++slot) {
        std::string line(1, static_cast<char>('A' + slot));
        line += " : ";
        line += menu_entries[slot].label.view();
        PutText(LetterColumn, static_cast<uint8_t>(FirstLineRow + slot), 7, 0x01, line);
    }
}

}  // namespace

void ShowUserMenu() {
    // A request (F1, the label) stays until a key or a button; a held menu also ends when
    // GRPH alone is no longer held.
    const bool held = !core_state.menu_request;
    OpenPopUp(MenuBox);
    DrawMenuLines();
    bool key = false;
    for (;;) {
        key = PollKeyboard();
        PollMouse();
        // A key read in the poll that saw GRPH go still counts.
        if (key || input_state.left_button || input_state.right_button) break;
        if (held && !input_state.grph_alone) break;
    }
    ClosePopUp();
    if (key) {
        // By scan code: with GRPH (or SHIFT) held, the A key still chooses slot 0.
        const uint8_t letter = ScanToChar(input_state.scan_code);
        if (letter >= 'A' && letter < 'A' + MenuEntryCount)
            RunConfiguredCommand(menu_entries[static_cast<size_t>(letter - 'A')].command.view());
    }
    core_state.menu_request = false;
}

}  // namespace kobri
