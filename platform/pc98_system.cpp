#include "platform/pc98_system.h"

namespace kobri::platform {

Pc98System::Pc98System(MachineMode mode, Settings settings) : machine_(mode), settings_(std::move(settings)) {
    bios18_.Attach(machine_);
    input_.Attach(machine_, bios18_);
}

Pc98System::~Pc98System() { input_.Detach(); }

}  // namespace kobri::platform
