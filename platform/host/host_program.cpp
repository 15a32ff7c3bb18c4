/*
 * Connects the program to its host: it attaches the driver, runs child processes and ties the
 * terminal back end to the lifetime of a session. A session starts the back end and publishes the
 * outcome in two file-level atomics, which the presence query and the child hand-over functions
 * read without holding a session object. Destroying the session withdraws the pointer before the
 * back end stops.
 */
#include "platform/host/host_program.h"

#include <atomic>

#include "platform/host/char_generator_glyphs.h"
#include "platform/driver_socket.h"
#include "platform/host/child_process.h"
#include "platform/host/driver_client.h"
#include "platform/machine_dir.h"
#include "platform/host/terminal_back_end.h"
#include "platform/pc98_system.h"

namespace kobri::platform::host {

namespace {
std::atomic<bool> g_terminal_present = true;
std::atomic<TerminalBackEnd*> g_back_end = nullptr;

void SetHostTerminalPresent(bool present) { g_terminal_present.store(present, std::memory_order_release); }
}  // namespace

bool HostBackEnds::TerminalPresent() const { return g_terminal_present.load(std::memory_order_acquire); }

std::unique_ptr<HostDriver> HostBackEnds::AttachDriver(Machine& machine, const Settings& settings) {
    std::string why;
    auto driver = AttachHostDriver(machine, settings, &why);
    // No driver at all is the program's own message to give; anything else is the user's
    // to mend, and is said too.
    MachineDir dir;
    // A machine directory that opens while nobody holds the driver lock means no driver is there,
    // so the reason is dropped; a directory that fails to open keeps it.
    const bool absent = MachineDir::Open(settings.machine_dir, dir) == MachineDirStatus::Ok && !DriverLockHeld(dir);
    driver_refusal_ = driver->resident() || absent ? std::string() : why;
    return driver;
}

int HostBackEnds::RunChild(const ChildRun& run, bool full_screen, Machine& machine) {
    return RunChildProcess(run, full_screen, machine);
}

TerminalSession::TerminalSession(Pc98System& system)
    : glyphs_(std::make_unique<CharGeneratorGlyphs>(system.char_generator())),
      back_end_(std::make_unique<TerminalBackEnd>(system.machine(), system.console(), system.input(), glyphs_.get(),
                                                  system.settings().text_rows)) {
    back_end_->SetGlyphDrawing(system.settings().glyphs);
    const bool has_terminal = back_end_->Start();
    SetHostTerminalPresent(has_terminal);
    // Stays null when the start fails, which turns the hand-over functions into no-ops.
    if (has_terminal) g_back_end = back_end_.get();
}

TerminalSession::~TerminalSession() {
    g_back_end = nullptr;
    back_end_->Stop();
    // Back to the initial value, as no session is left to say otherwise.
    SetHostTerminalPresent(true);
}


void HandTerminalToChild() {
    if (TerminalBackEnd* b = g_back_end.load()) b->SuspendForChild();
}
void TakeTerminalBack() {
    if (TerminalBackEnd* b = g_back_end.load()) b->ResumeAfterChild();
}

}  // namespace kobri::platform::host
