// A D-Bus session bus of a test's own (dbus-daemon, ended with the object), so that the
// driver's media controls are tried without touching the desktop the tests may run on.
#pragma once

#include <signal.h>

#include <cstdlib>
#include <string>

#include "built_programs.h"

namespace kobri::testing {

class SessionBus {
public:
    SessionBus() {
        const std::string out = ShellOutput("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        const size_t line = out.find('\n');
        if (line == std::string::npos) return;
        address_ = out.substr(0, line);
        pid_ = std::atoi(out.c_str() + line + 1);
    }
    ~SessionBus() {
        if (pid_ > 0) kill(pid_, SIGTERM);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    const std::string& address() const { return address_; }
    // "DBUS_SESSION_BUS_ADDRESS=... ": what a command line starts with to use this bus.
    std::string env() const { return "DBUS_SESSION_BUS_ADDRESS=" + Quote(address_) + " "; }

private:
    std::string address_;
    pid_t pid_ = -1;
};

}  // namespace kobri::testing
