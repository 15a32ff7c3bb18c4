// kobri: the program's entry point on the host. Reads the settings, builds the host
// system, watches for a host quit, and runs the program.
#include <cstdio>
#include <string>

#include "core/startup.h"
#include "platform/host/host_quit.h"
#include "platform/pc98_system.h"
#include "platform/settings.h"

int main() {
    using namespace kobri::platform;
    std::string error;
    Settings settings = SettingsFromEnvironment(&error);
    if (!error.empty()) std::fprintf(stderr, "kobri: %s\n", error.c_str());

    // Before any thread starts, so that every thread inherits the blocked signals.
    HostQuitWatcher quit;
    quit.BlockSignals();

    int exit_code = 1;
    {
        Pc98System system(MachineMode::Host, std::move(settings));
        SetCurrentSystem(&system);
        quit.Start(system.machine());
        exit_code = kobri::StartUp();
        // The threads go before the machine does.
        quit.Stop();
        SetCurrentSystem(nullptr);
    }
    return exit_code;
}
