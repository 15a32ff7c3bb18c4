// What the machine and the program running on it ask of the host, as one interface that
// the host back ends fill in (platform/host/host_program.h). The machine layer never
// reaches the host's code: it calls these, and with no host installed (deterministic
// tests) it gets the defaults below, which behave as a host with a terminal and no
// resident driver.
//
// To add a service: a virtual function here with a default that suits a test machine,
// and its host form in host_program.h.
#pragma once

#include <memory>

#include "platform/child_run.h"
#include "platform/host_driver.h"

namespace kobri::platform {

class Machine;
struct Settings;

class HostServices {
public:
    virtual ~HostServices() = default;

    // Whether a terminal is there to show the program's screen on. Start-up asks between
    // its checks and its first EMS allocation.
    virtual bool TerminalPresent() const { return true; }

    // The connection to the resident driver of `settings.machine_dir`, attached to
    // `machine`; null when there is none to attach to. A host-mode system asks once, while
    // it is built.
    virtual std::unique_ptr<HostDriver> AttachDriver(Machine& machine, const Settings& settings);

    // Load and execute: runs the child and waits for it; its exit code, or a negative
    // number when it could not be started (as here, with no host). `full_screen`: the
    // program has handed the screen over, so the child gets the user's terminal; otherwise
    // it gets none (its output goes to the error file).
    virtual int RunChild(const ChildRun& run, bool full_screen, Machine& machine);
};

// The services installed for this process, or the defaults when none are.
HostServices& Host();
// Installs `services` (null: the defaults again). They must outlive every use.
void SetHostServices(HostServices* services);

}  // namespace kobri::platform
