#include "platform/pc98_system.h"

namespace kobri::platform {

Pc98System::Pc98System(MachineMode mode, Settings settings) : machine_(mode), settings_(std::move(settings)) {
    bios18_.Attach(machine_);

    // The display.
    char_generator_.Attach(machine_.ports());
    text_gdc_.Attach(machine_.ports());
    graphics_gdc_.Attach(machine_.ports());
    crt_bios_.Attach(bios18_, settings_.text_rows);
}

Pc98System::~Pc98System() {
    // The display.
    graphics_gdc_.Detach(machine_.ports());
    text_gdc_.Detach(machine_.ports());
    char_generator_.Detach(machine_.ports());
}

}  // namespace kobri::platform
