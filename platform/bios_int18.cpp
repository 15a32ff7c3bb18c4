/*
 * Hooks INT 18h: its vector points at F000:0018, where a native routine passes the registers to
 * Call.
 */
#include "platform/bios_int18.h"

#include "platform/address_map.h"

namespace kobri::platform {

void BiosInt18::Attach(Machine& machine) {
    const FarPointer entry{address_map::RomSegment, 0x0018};
    machine.PlaceRoutine(entry, [this](RegisterBlock& r) { Call(r); });
    machine.SetVector(0x18, entry);
}

}  // namespace kobri::platform
