#include "roof/main_loop.h"

#include "core/change_flags.h"
#include "core/input.h"
#include "core/program_state.h"
#include "driver/polling.h"
#include "platform/pc98.h"
#include "roof/dispatch.h"
#include "roof/refresh_display.h"

namespace kobri {

void PollDriverIntoChangeFlags() {
    if (ChangeFlags != StartUpFlags) ChangeFlags |= PollDriver();
}

bool DispatchPassInput(const InputState& pass) {
    if ((!pass.left_button && !pass.key_available) || pass.ctrl_held) return false;
    if (pass.left_button) {
        if (pass.shift_held) DispatchShiftedClick(pass.mouse_column, pass.mouse_row);
        else DispatchClick(pass.mouse_column, pass.mouse_row);
    }
    if (pass.key_available) {
        // A pop-up of the click polled into the same record: the key is judged with the
        // SHIFT state it came with.
        input_state = pass;
        DispatchKey(pass.scan_code);
    }
    FlushInput();
    // The next pass runs at once, its idle point waiting for no event: it draws what the
    // command asked for (a child's way back sets 7FFFh) and polls what it changed in the
    // driver, whose notice of that may have been taken by the flush's wait for the
    // button's release (a click on F3 showed "Pause" only when the idle point's safety
    // bound ran out).
    platform::Pc().Wake();
    return core_state.quit_request;
}

bool MainLoopPass() {
    // The start-up pass and the one after it run at once: the first draws the empty
    // mirror, the second polls; waiting for an event first would leave a tune at rest
    // shown as stopped at measure 0.
    const bool start_up = ChangeFlags == StartUpFlags;
    if (start_up) platform::Pc().Wake();
    PollKeyboard();
    PollMouse();
    // What the pass read, kept apart from the record: the refresh (the user menu) and the
    // click's command (the drive pop-up) poll again, and the key or click that closed them
    // must not be dispatched a second time here (ESC closing the pop-up would quit).
    const InputState pass = input_state;
    RefreshDisplay();
    if (start_up) platform::Pc().Wake();
    return DispatchPassInput(pass);
}

void MainLoop() {
    while (!MainLoopPass()) {
    }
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
