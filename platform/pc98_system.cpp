#include "platform/pc98_system.h"

#include <unistd.h>

#include <climits>

namespace kobri::platform {

Pc98System::Pc98System(MachineMode mode, Settings settings) : machine_(mode), settings_(std::move(settings)) {
    bios18_.Attach(machine_);
    char cwd[PATH_MAX];
    files_ = std::make_unique<dos::DosFiles>(settings_.drives, getcwd(cwd, sizeof cwd) ? cwd : "");
    dos::SetCurrentDosFiles(files_.get());
}

Pc98System::~Pc98System() {
    if (dos::CurrentDosFiles() == files_.get()) dos::SetCurrentDosFiles(nullptr);
}

}  // namespace kobri::platform
