// The program on the host: a host-mode system with the terminal back end on its I/O
// thread and the interrupt thread running, torn down in order (the threads joined before
// the machine goes).
#pragma once

#include <functional>
#include <string_view>

#include "platform/host_input.h"

namespace kobri::platform {
class Pc98System;
}

namespace kobri::platform::host {

// What `kobri` says when standard input or output is not a terminal (host text, UTF-8).
inline constexpr std::string_view NoTerminalMessage = "kobri: standard input and output must be a terminal\n";

// Runs `program` on a fresh host system. `devices` receives the decoded terminal input
// (the keyboard BIOS and the bus mouse); null drops it. Returns the program's exit code.
int RunOnHost(const std::function<int(Pc98System&)>& program,
              const std::function<HostInputSink*(Pc98System&)>& devices = nullptr);

// Whether the current run has a terminal (always true in deterministic mode). Start-up
// asks between its checks and its first EMS allocation.
bool HostTerminalPresent();

// Around a full-screen child (load-and-execute): the terminal goes back to the modes the
// user had, no input is read while the child runs, and its type-ahead is dropped after.
// Nothing happens without a terminal.
void HandTerminalToChild();
void TakeTerminalBack();

}  // namespace kobri::platform::host
