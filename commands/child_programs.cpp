#include "commands/child_programs.h"

#include "browser/directories.h"
#include "browser/file_list.h"
#include "browser/file_table.h"
#include "commands/templates.h"
#include "config/configuration.h"
#include "core/ems_store.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/meters.h"
#include "display/play_state.h"
#include "display/standard_output.h"
#include "display/status_panel.h"
#include "platform/dos.h"

namespace kobri {

namespace {


// Buttons held when a wait begins (the click that started the command) count only once
// they have been let go: a child that ends within the click would otherwise take the
// wait's answer from the button still down.
struct HeldButtons {
    bool left = false;
    bool right = false;
};

}  // namespace

void RunCommand(bool redirect, std::string_view command_line) {
    // A DOS run time swaps the vectors it took over at start-up around the call, so the
    // child sees them as they were before the program started. Ours takes over none of
    // them: the child sees the machine's vectors as they were, apart from the hooks that
    // LeaveScreen silences.
    std::string tail = "/C ";
    tail += command_line;
    if (redirect) {
        tail += '>';
        if (ErrorFileWritable()) {
            tail += start_up_environment.program_directory.view();
            tail += ErrorFileName;
        } else {
            tail += "NUL";
        }
    }
    // The interpreter's exit code and a load error are not looked at.
    platform::dos::Execute(core_state.command_interpreter.view(), tail);
}

bool ErrorFileWritable() { return !start_up_environment.program_directory_shared; }

void WaitAnyKey() {
    WriteStandardOutput(PressAnyKeyPrompt);
    WriteStandardOutput("\r\n");
    PollMouse();
    HeldButtons held{input_state.left_button, input_state.right_button};
    for (;;) {
        const bool key = PollKeyboard();  // a key read is consumed; it yields at the idle point
        PollMouse();
        held.left = held.left && input_state.left_button;
        held.right = held.right && input_state.right_button;
        if (key || (input_state.left_button && !held.left) || (input_state.right_button && !held.right)) break;
    }
}

// LeaveScreen took the mouse handler off, and without it no button reaches the wait: it
// stands over the child's last screen for the wait's length, and goes before ReturnScreen
// restores the screen under it.
void WaitAnyKeyWithMouse() {
    InstallMouse();
    WaitAnyKey();
    RemoveMouse();
}

void LeaveScreen() {
    RemoveMouse();
    if (meter_state.installed) PauseMeters();
    SaveScreen();
    WriteStandardOutput(LeaveScreenEscapes);
}

void ReturnScreen() {
    WriteStandardOutput(ReturnScreenEscapes);
    RestoreScreen();
    if (meter_state.installed) ResumeMeters();
    InstallMouse();
}

void ReturnToBrowser() {
    SettleInBrowserDirectory();
    RescanAndRedrawList();
    ChangeFlags = RedrawEverything;
}

void RunFullScreenCommand(std::string_view command_line) {
    LeaveScreen();
    RunCommand(false, command_line);
    WriteStandardOutput(ReturnScreenEscapes);
    SettleInBrowserDirectory();
    ScanDirectory();
    ChangeFlags = RedrawEverything;
    RestoreScreen();
    DrawMemoLines();
    UpdatePlayState(ChangeFlags);
    // LeaveScreen paused them: they would otherwise stand still until the next child.
    if (meter_state.installed) ResumeMeters();
    InstallMouse();
    RedrawList();
}

void RunConfiguredCommand(std::string_view command_template) {
    const ExpandedCommand command = ExpandTemplate(command_template);
    if (command.silent) {
        RunCommand(true, command.line.view());
        if (!command.no_wait) {
            WaitAnyKey();
            // The prompt went over the browser screen wherever the console's cursor stood
            // (the end of a memo line, wrapping into the label below): the frame and the
            // labels are drawn again, the fields by the next pass, the list below.
            DrawStatusPanel();
        }
    } else {
        LeaveScreen();
        RunCommand(false, command.line.view());
        if (!command.no_wait) WaitAnyKeyWithMouse();
        ReturnScreen();
    }
    ReturnToBrowser();
}

}  // namespace kobri
