// A child program on the host: started directly with an argument vector (never through a
// shell), in its own process group, waited for.
//
// What the child gets depends on who has the screen when it starts:
//   - full screen (the console shows its function-key row: the program handed the screen
//     over): the user's terminal, as it was before the program started (normal screen,
//     the user's modes); the child's process group is the terminal's foreground group, so
//     the keys that raise signals reach the child alone; the program reads no input
//     meanwhile and drops the type-ahead afterwards.
//   - silent (the program keeps the screen): /dev/null as standard input and the error
//     file as standard output and standard error, so nothing it prints lands on the
//     screen. The error file is made anew for each child (what stood under its name, a
//     link included, is removed, never followed), with mode 0600.
// The signal mask and dispositions the program set for itself are not inherited. A host
// quit while the child runs is passed on to it as SIGTERM, once.
#pragma once

#include <string>

#include "platform/child_run.h"

namespace kobri::platform {
class Machine;
}

namespace kobri::platform::host {

int RunChildProcess(const ChildRun& run, bool full_screen, Machine& machine);

// Makes the error file anew for a silent child: never through a link, a regular file of
// the user's with mode 0600, open for appending. -1 when that cannot be had.
int OpenErrorFile(const std::string& path);

}  // namespace kobri::platform::host
