// The machine's view of its connection to the resident driver on the host. The host back
// end (platform/host/driver_client.h) makes one; the system owns it.
#pragma once

#include <cstdint>

namespace kobri::platform {

class HostDriver {
public:
    virtual ~HostDriver() = default;
    // A driver is attached and answers (one gone, or not answering, is not; one installed
    // again is).
    virtual bool resident() const = 0;
    // The segment in which this process should place its interrupt-time routines: unique
    // among the programs attached to the driver, so their hook addresses never collide.
    // 0 when no driver is resident.
    virtual uint16_t hook_segment() const = 0;
    // Closes the connection (a pending hook call returns), joins the reader thread and
    // takes the vectors and the segment mapping away. The destructor does it too.
    virtual void Detach() = 0;
};

}  // namespace kobri::platform
