#include "core/main_loop.h"

#include "core/dispatch.h"
#include "core/input.h"
#include "core/program_requests.h"
#include "driver/polling.h"

namespace kobri {

void RefreshDisplay() {
    if (ChangeFlags != change::StartUp) ChangeFlags |= PollDriver();
    // Redraw steps of the display, lyrics and user-menu subsystems come here: memo lines
    // on 08h, lyrics reset on 80h, the play state when anything changed, the lyrics
    // start and pump, the function-key labels, the user menu while GRPH is held alone
    // or after F1.
    ChangeFlags = 0;
}

bool MainLoopPass() {
    PollKeyboard();
    PollMouse();
    RefreshDisplay();
    const InputState& in = input_state;
    if ((!in.left_button && !in.key_available) || in.ctrl_held) return false;
    if (in.left_button) {
        if (in.shift_held) DispatchShiftedClick(in.mouse_column, in.mouse_row);
        else DispatchClick(in.mouse_column, in.mouse_row);
    }
    if (in.key_available) DispatchKey(in.scan_code);
    FlushInput();
    return program_requests.quit;
}

void MainLoop() {
    while (!MainLoopPass()) {
    }
}

void ClearPassState() {
    input_state.left_button = false;
    input_state.right_button = false;
    input_state.key_available = false;
    program_requests = {};
    driverMirror.musicName.Clear();
    ChangeFlags = change::StartUp;
}

}  // namespace kobri
