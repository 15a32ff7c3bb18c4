/*
 * Latches the last command byte and the parameters written after it, and answers reads with fixed
 * values, since no command is executed.
 */
#include "platform/graphics_gdc.h"

namespace kobri::platform {

void GraphicsGdc::Attach(PortBus& bus) {
    bus.Claim(StatusParameterPort, this);
    bus.Claim(CommandDataPort, this);
}

void GraphicsGdc::Detach(PortBus& bus) {
    bus.Release(StatusParameterPort);
    bus.Release(CommandDataPort);
}

// The port claims stay as they are; only the latched values return to their start, the display
// area to C0h.
void GraphicsGdc::Reset() {
    command_ = 0;
    parameters_ = {};
    parameter_count_ = 0;
    display_area_ = FullArea;
}

uint8_t GraphicsGdc::In(uint16_t port) {
    switch (port) {
    case StatusParameterPort: return FifoEmpty;
    case CommandDataPort: return 0x00;
    default: return PortBus::OpenBus;
    }
}

void GraphicsGdc::Out(uint16_t port, uint8_t value) {
    switch (port) {
    case CommandDataPort:
        command_ = value;
        parameters_ = {};
        parameter_count_ = 0;
        break;
    // With 16 slots, a 17th byte overwrites index 15 and the count stays at 16.
    case StatusParameterPort:
        // A longer run than any command takes keeps its last byte in the last slot.
        if (parameter_count_ < static_cast<int>(parameters_.size())) parameters_[parameter_count_++] = value;
        else parameters_.back() = value;
        break;
    default: break;
    }
}

}  // namespace kobri::platform
