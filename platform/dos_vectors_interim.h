// INTERIM (input branch): INT 21h functions 35h (get vector) and 25h (set vector), which
// the mouse installation uses, for machines whose DOS service has not taken vector 21h
// yet. Goes when the DOS register-level functions land.
#pragma once

#include "platform/address_map.h"
#include "platform/machine.h"

namespace kobri::platform {

inline void InstallDosVectorFunctionsIfMissing(Machine& machine) {
    if (!machine.GetVector(0x21).IsNull()) return;
    const FarPointer entry{address_map::RomSegment, 0x0121};
    machine.PlaceRoutine(entry, [&machine](RegisterBlock& r) {
        if (r.ah() == 0x35) {
            const FarPointer v = machine.GetVector(r.al());
            r.es = v.segment;
            r.bx = v.offset;
        } else if (r.ah() == 0x25) {
            machine.SetVector(r.al(), {r.ds, r.dx});
        }
    });
    machine.SetVector(0x21, entry);
}

}  // namespace kobri::platform
