// The program's side of the resident driver in host mode. Attaching maps the driver's
// shared segment (a sealed memory file the driver hands over the socket, so it cannot
// shrink under the mapping) at address_map::DriverSegment, and, only while a driver is
// resident (its lock held), builds the vectors 60h (and 63h/64h with PDR) onto native
// routines that send the requests over the driver's socket. Read-only requests that the
// segment answers (08h, 09h, 10h, 21h) never leave the process.
//
// A thread of its own reads the socket: replies go to the waiting request; a hook call from
// the FM timer runs the registered routine at interrupt time (under the machine's interrupt
// lock) and is answered; every tick and state change wakes the machine's idle point.
//
// A request waits a short bound for its reply and returns at once on a host quit. A driver
// that misses the bound twice in a row, or whose connection closed, reads as gone: every
// request returns null results (AL, DS and DX 0) at once and the segment's place shows a
// driver at rest (stopped, no file name). One that answers again is back; once the
// connection closed, a driver installed again in the same directory is attached, and the
// routine the program had hooked to the timer is hooked to it.
#pragma once

#include <memory>

#include "platform/host_driver.h"
#include "platform/machine.h"
#include "platform/settings.h"

namespace kobri::platform {

// Attaches `machine` to the driver of `settings.machine_dir`. Always gives an object; with
// no driver resident (no directory, lock not held, socket refused) nothing is mapped and
// the vectors are left as they are. `message`, when given, says why nothing was attached.
std::unique_ptr<HostDriver> AttachHostDriver(Machine& machine, const Settings& settings,
                                             std::string* message = nullptr);

}  // namespace kobri::platform
