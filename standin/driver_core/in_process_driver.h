// The driver core hosted inside the program's own machine, for deterministic tests: the
// segment is mapped at the driver's segment, INT 60h and 64h call the core directly, and
// the FM timer ticks on the machine's virtual clock, calling the registered hook at
// interrupt time as the real timer interrupt would.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/machine.h"
#include "standin/driver_core/driver_core.h"

namespace kobri::standin {

class InProcessDriver {
public:
    InProcessDriver(platform::Machine& machine, DriverOptions options = {});
    ~InProcessDriver();

    DriverCore& core() { return core_; }
    uint8_t* segment() { return segment_.get(); }

    // Runs `ticks` FM-timer ticks now, each followed by the hook call.
    void RunTicks(int ticks);
    // Whether the FM timer advances on its own with the virtual clock (default on).
    void set_clock_running(bool on) { clock_running_ = on; }

private:
    void TickOnce();

    platform::Machine& machine_;
    std::unique_ptr<uint8_t[]> segment_;
    DriverCore core_;
    uint64_t next_tick_ns_ = 0;  // absolute deadline of the next tick
    bool clock_running_ = true;
    int idle_task_ = 0;
};

}  // namespace kobri::standin
