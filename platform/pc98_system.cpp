#include "platform/pc98_system.h"

#include <unistd.h>

#include <climits>

namespace kobri::platform {

Pc98System::Pc98System(MachineMode mode, Settings settings) : machine_(mode), settings_(std::move(settings)) {
    bios18_.Attach(machine_);

    // The display.
    char_generator_.Attach(machine_.ports());
    text_gdc_.Attach(machine_.ports());
    graphics_gdc_.Attach(machine_.ports());
    crt_bios_.Attach(bios18_, settings_.text_rows);

    // DOS on host files.
    char cwd[PATH_MAX];
    files_ = std::make_unique<dos::DosFiles>(settings_.drives, getcwd(cwd, sizeof cwd) ? cwd : "");
    dos::SetCurrentDosFiles(files_.get());
    SetCurrentConsole(&console_);
}

Pc98System::~Pc98System() {
    if (CurrentConsole() == &console_) SetCurrentConsole(nullptr);
    if (dos::CurrentDosFiles() == files_.get()) dos::SetCurrentDosFiles(nullptr);

    // The display.
    graphics_gdc_.Detach(machine_.ports());
    text_gdc_.Detach(machine_.ports());
    char_generator_.Detach(machine_.ports());
}

}  // namespace kobri::platform
