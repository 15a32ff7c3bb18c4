#include "platform/host/host_program.h"

#include <atomic>

#include "platform/host/char_generator_glyphs.h"
#include "platform/host/terminal_back_end.h"
#include "platform/pc98.h"
#include "platform/pc98_system.h"

namespace kobri::platform::host {

namespace {
std::atomic<bool> g_terminal_present = true;
std::atomic<TerminalBackEnd*> g_back_end = nullptr;
}  // namespace

void HandTerminalToChild() {
    if (TerminalBackEnd* b = g_back_end.load()) b->SuspendForChild();
}
void TakeTerminalBack() {
    if (TerminalBackEnd* b = g_back_end.load()) b->ResumeAfterChild();
}

bool HostTerminalPresent() {
    return g_terminal_present.load(std::memory_order_acquire);
}

int RunOnHost(const std::function<int(Pc98System&)>& program,
              const std::function<HostInputSink*(Pc98System&)>& devices) {
    Pc98System system(MachineMode::Host, SettingsFromEnvironment());
    SetCurrentMachine(&system.machine());
    HostInputSink no_devices;
    HostInputSink* sink = devices ? devices(system) : nullptr;
    CharGeneratorGlyphs glyphs(system.char_generator());
    int exit_code;
    {
        TerminalBackEnd back_end(system.machine(), system.console(), sink ? *sink : no_devices, &glyphs,
                                 system.settings().text_rows);
        g_terminal_present = back_end.Start();
        if (g_terminal_present) g_back_end = &back_end;
        system.machine().StartInterruptThread();
        exit_code = program(system);
        system.machine().StopInterruptThread();
        g_back_end = nullptr;
        back_end.Stop();
    }
    SetCurrentMachine(nullptr);
    return exit_code;
}

}  // namespace kobri::platform::host
