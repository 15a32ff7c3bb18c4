/*
 * Allocates the port table with a null device for every port.
 */
#include "platform/port_bus.h"

namespace kobri::platform {

PortBus::PortBus() : table_(std::make_unique<std::array<PortDevice*, 0x10000>>()), devices_(*table_) {
    devices_.fill(nullptr);
}

}  // namespace kobri::platform
