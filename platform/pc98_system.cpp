#include "platform/pc98_system.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/fatal.h"
#include "platform/host_services.h"
#include "platform/pc98.h"
#include "platform/write_all.h"

namespace kobri::platform {

namespace {

Pc98System* g_system = nullptr;

// A closed terminal takes nothing more: what does not go out is dropped.
void WriteToHostStdout(std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes); }

}  // namespace

Pc98System::Pc98System(MachineMode mode, Settings settings)
    : machine_(mode),
      settings_(std::move(settings)),
      console_(mode == MachineMode::Host ? Console::HostSink(WriteToHostStdout)
                                         : Console::HostSink([this](std::string_view s) { host_output_.append(s); }),
               &machine_, settings_.text_rows) {
    bios18_.Attach(machine_);

    // The display.
    char_generator_.SetFontDirectory(settings_.font_dir);
    char_generator_.Attach(machine_.ports());
    text_gdc_.Attach(machine_.ports());
    graphics_gdc_.Attach(machine_.ports());
    crt_bios_.Attach(bios18_, settings_.text_rows);

    // Input: keyboard BIOS, interrupt controllers, bus mouse.
    input_.Attach(machine_, bios18_);

    // DOS on host files, its register services and the environment.
    char cwd[PATH_MAX];
    files_ = std::make_unique<dos::DosFiles>(settings_.drives, getcwd(cwd, sizeof cwd) ? cwd : "");
    dos::SetCurrentDosFiles(files_.get());
    dos_.Attach(machine_, settings_);
    if (mode == MachineMode::Host) dos_.LoadHostEnvironment();
    // A child gets the terminal when the program has handed the screen over (the console
    // shows its function-key row), and no terminal at all otherwise.
    dos_.set_child_runner([this](const ChildRun& run) {
        return Host().RunChild(run, console_.function_key_row_shown(), machine_);
    });

    // Expanded memory.
    if (settings_.ems_present) {
        ems_ = std::make_unique<EmsManager>(settings_.ems_free_pages);
        ems_->Attach(machine_);
    }

    // A fatal error is kept in the machine directory, past the alternate screen.
    if (mode == MachineMode::Host) SetFatalLogDirectory(settings_.machine_dir);

    // The resident driver, when one is: its segment, vectors 60h (63h, 64h).
    if (mode == MachineMode::Host) host_driver_ = Host().AttachDriver(machine_, settings_);

    // On the host, hardware interrupts (the bus mouse) arrive on their own thread.
    if (mode == MachineMode::Host) machine_.StartInterruptThread();
}

Pc98System::~Pc98System() {
    if (g_system == this) SetCurrentSystem(nullptr);
    if (machine_.mode() == MachineMode::Host) SetFatalLogDirectory("");
    // First: closing the driver connection makes a pending hook call return.
    if (host_driver_) host_driver_->Detach();
    machine_.StopInterruptThread();

    if (ems_) ems_->Detach();
    input_.Detach();
    if (dos::CurrentDosFiles() == files_.get()) dos::SetCurrentDosFiles(nullptr);

    // The display.
    graphics_gdc_.Detach(machine_.ports());
    text_gdc_.Detach(machine_.ports());
    char_generator_.Detach(machine_.ports());
}

Pc98System& CurrentSystem() {
    if (!g_system) {
        Fatal("no system to run on");
    }
    return *g_system;
}

void SetCurrentSystem(Pc98System* system) {
    g_system = system;
    SetCurrentMachine(system ? &system->machine() : nullptr);
}

bool HasCurrentSystem() { return g_system != nullptr; }

}  // namespace kobri::platform
