#include "platform/pc98_system.h"

namespace kobri::platform {

Pc98System::Pc98System(MachineMode mode, Settings settings) : machine_(mode), settings_(std::move(settings)) {}

Pc98System::~Pc98System() = default;

}  // namespace kobri::platform
