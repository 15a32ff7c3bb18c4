// The terminal around the program on the host: the back end on its I/O thread for the
// system's console and input devices, while a terminal is there. Built after the system
// and before the program starts; gone (its thread joined, the terminal given back) before
// the system goes.
#pragma once

#include <memory>
#include <string_view>

namespace kobri::platform {
class Pc98System;
}

namespace kobri::platform::host {

class TerminalBackEnd;
class CharGeneratorGlyphs;

class TerminalSession {
public:
    explicit TerminalSession(Pc98System& system);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool has_terminal() const { return has_terminal_; }

private:
    std::unique_ptr<CharGeneratorGlyphs> glyphs_;
    std::unique_ptr<TerminalBackEnd> back_end_;
    bool has_terminal_ = false;
};

// Whether the program has a terminal to show its screen on (true in deterministic mode and
// wherever no session said otherwise). Start-up asks between its checks and its first EMS
// allocation.
bool HostTerminalPresent();
// Set by the session; tests set it to try start-up without a terminal.
void SetHostTerminalPresent(bool present);

// Around a full-screen child (load-and-execute): the terminal goes back to the modes the
// user had, no input is read while the child runs, and its type-ahead is dropped after.
// Nothing happens without a terminal.
void HandTerminalToChild();
void TakeTerminalBack();

}  // namespace kobri::platform::host
