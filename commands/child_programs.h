// Child programs: the call that runs a command line through the command interpreter, the
// key wait after it, the two screen hand-over steps, and the configured-command run that
// every caller of a template follows.
//
// The configured-command run (RunConfiguredCommand):
//   1. ExpandTemplate.
//   2. Silent ($S): RunCommand redirected to the error file, the browser screen left in
//      place; then, unless $K, WaitAnyKey (its prompt lands over the browser screen) and
//      the panel's frame and labels drawn again over what the prompt covered.
//   3. Otherwise: LeaveScreen, RunCommand, unless $K WaitAnyKey, ReturnScreen. The mouse
//      handler is in place for that wait (WaitAnyKeyWithMouse): a key or a button ends it
//      after full-screen and silent commands alike.
//   4. ReturnToBrowser: back to the browser directory, rescan, redraw the list and the
//      cursor, ChangeFlags 7FFFh.
// A browser directory that is gone when the child ends (the child removed it) does not
// end the program: it stays in the nearest directory that still exists and rescans that.
#pragma once

#include <string_view>

namespace kobri {

// "何かキーを押して下さい" (Press any key)
inline constexpr std::string_view PressAnyKeyPrompt =
    "\x89\xbd\x82\xa9\x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2";
// What LeaveScreen writes: the console's function-key row and cursor back, the screen
// cleared for the child; and the first step of ReturnScreen, the reverse.
inline constexpr std::string_view LeaveScreenEscapes = "\x1b" "1" "\x1b" "3" "\x1b[>1l" "\x1b[>5l" "\x1b[2J" "\r\n";
inline constexpr std::string_view ReturnScreenEscapes = "\x1b" "2" "\x1b" "0" "\x1b[>1h" "\x1b[>5h" "\x1b[2J" "\r\n";
inline constexpr std::string_view ErrorFileName = "KOBRI.ERR";

// Runs COMSPEC with "/C " and the line (with redirect, ">" + the program directory +
// "KOBRI.ERR" appended; ">NUL" when the program directory is open to others) and returns
// when the child ends.
void RunCommand(bool redirect, std::string_view command_line);
// Whether the error file may be written: not in a program directory others may write to.
bool ErrorFileWritable();
void WaitAnyKey();
// The same after a full-screen child: the mouse handler is installed for the wait only.
void WaitAnyKeyWithMouse();
void LeaveScreen();
void ReturnScreen();
// The whole run of a configured command (user menu, opening a file).
void RunConfiguredCommand(std::string_view command_template);
// Step 4 of the run.
void ReturnToBrowser();
// A full-screen child with no key wait (view, edit, the title listing's editor) and the
// way back: the panel from the saved screen with its moving fields redrawn at once, the
// meters resumed, then the list.
void RunFullScreenCommand(std::string_view command_line);

}  // namespace kobri
