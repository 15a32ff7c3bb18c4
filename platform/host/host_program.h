// The host around the program: its services to the machine (`HostBackEnds`, installed
// before the system is built), and the terminal session, the back end on its I/O thread for
// the system's console and input devices while a terminal is there. The session is built
// after the system and before the program starts; gone (its thread joined, the terminal
// given back) before the system goes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/host_services.h"

namespace kobri::platform {
class Pc98System;
}

namespace kobri::platform::host {

class TerminalBackEnd;
class CharGeneratorGlyphs;

// The machine's host services on this host: the terminal the session found, and the
// resident driver through its socket.
class HostBackEnds final : public HostServices {
public:
    // Whether a terminal is there (true wherever no session said otherwise).
    bool TerminalPresent() const override;
    std::unique_ptr<HostDriver> AttachDriver(Machine& machine, const Settings& settings) override;
    // A process of the host (child_process.h), with the terminal handed over to a
    // full-screen child.
    int RunChild(const ChildRun& run, bool full_screen, Machine& machine) override;
    // Why no driver could be attached when one may well be there (the machine directory
    // refused, the driver busy or not answering); empty when it simply is not resident.
    const std::string& driver_refusal() const { return driver_refusal_; }

private:
    std::string driver_refusal_;
};

class TerminalSession {
public:
    explicit TerminalSession(Pc98System& system);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

private:
    std::unique_ptr<CharGeneratorGlyphs> glyphs_;
    std::unique_ptr<TerminalBackEnd> back_end_;
};

// Around a full-screen child (load-and-execute): the terminal goes back to the modes the
// user had, no input is read while the child runs, and its type-ahead is dropped after.
// Nothing happens without a terminal.
void HandTerminalToChild();
void TakeTerminalBack();

}  // namespace kobri::platform::host
