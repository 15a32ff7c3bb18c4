// Warnings said before the screen opens (a setting that cannot be used, a drive left out)
// go to standard error, where the program's own screen would cover them at once: on a
// terminal the user is asked for a key first, so they are read while they matter.
// Scripts (standard input or standard error no terminal) and a start in the background
// are never held.
#pragma once

namespace kobri::platform::host {

enum class StartUpWait { NotHeld, GoOn, EndNow };

// Writes the prompt to `err_fd` and waits for one key on `in_fd` when both are the
// foreground's terminal. Ctrl+C gives EndNow; any other key, or the terminal gone, GoOn.
// The terminal's modes are as they were afterwards, the rest of the key's bytes dropped.
StartUpWait WaitForKeyAfterWarnings(int in_fd = 0, int err_fd = 2);

}  // namespace kobri::platform::host
