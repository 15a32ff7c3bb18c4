/*
 * Runs one input pass at a time: keyboard, mouse and driver are polled, then at most one click and
 * one key are dispatched, and the quit request is returned.
 */
#include "core/main_loop.h"

#include "core/dispatch.h"
#include "core/input.h"
#include "core/program_state.h"
#include "driver/polling.h"

namespace kobri {

void PollDriverIntoChangeFlags() {
    if (ChangeFlags != StartUpFlags) ChangeFlags |= PollDriver();
}

bool DispatchPassInput() {
    const InputState& in = input_state;
    if ((!in.left_button && !in.key_available) || in.ctrl_held) return false;
    if (in.left_button) {
        if (in.shift_held) DispatchShiftedClick(in.mouse_column, in.mouse_row);
        else DispatchClick(in.mouse_column, in.mouse_row);
    }
    if (in.key_available) DispatchKey(in.scan_code);
    // Waits for the buttons to be released, so one press is not dispatched again on the next pass.
    FlushInput();
    return core_state.quit_request;
}

bool MainLoopPass() {
    // The keyboard goes first: it sets shift_held afresh, and PollMouse then adds the right button
    // to it.
    PollKeyboard();
    PollMouse();
    PollDriverIntoChangeFlags();
    ChangeFlags = 0;
    return DispatchPassInput();
}

void ClearPassState() {
    input_state.left_button = false;
    input_state.right_button = false;
    input_state.key_available = false;
    core_state.quit_request = false;
    core_state.menu_request = false;
    driverMirror.musicName.Clear();
    ChangeFlags = StartUpFlags;
}

}  // namespace kobri
