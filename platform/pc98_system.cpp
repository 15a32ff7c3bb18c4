#include "platform/pc98_system.h"

namespace kobri::platform {

Pc98System::Pc98System(MachineMode mode, Settings settings) : machine_(mode), settings_(std::move(settings)) {
    bios18_.Attach(machine_);
}

Pc98System::~Pc98System() = default;

}  // namespace kobri::platform
