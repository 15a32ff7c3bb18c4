// INTERIM (input branch): minimal driver access until the driver-access module lands;
// this file goes at that merge.
#include "driver/driver_access.h"

#include "platform/pc98.h"

namespace kobri {

using platform::PeekByte;
using platform::PeekWord;

namespace {
RegisterBlock Call(uint8_t n, uint8_t function, uint8_t al, uint16_t dx) {
    RegisterBlock regs;
    regs.set_ah(function);
    regs.set_al(al);
    regs.dx = dx;
    platform::Intr(n, regs);
    return regs;
}
}  // namespace

RegisterBlock DriverCall(uint8_t function, uint8_t al, uint16_t dx) { return Call(0x60, function, al, dx); }
RegisterBlock PdrCall(uint8_t function, uint8_t al, uint16_t dx) { return Call(0x64, function, al, dx); }

DriverWorkAddresses LocateDriverWork() {
    const RegisterBlock r = DriverCall(0x10);
    DriverWorkAddresses a;
    a.segment = r.ds;
    a.work = PeekWord(r.ds, static_cast<uint16_t>(r.dx - 2));
    for (size_t p = 0; p < a.parts.size(); ++p) a.parts[p] = PeekWord(r.ds, static_cast<uint16_t>(r.dx + 2 * p));
    return a;
}

uint8_t DriverWorkByte(uint16_t field) {
    return PeekByte(driver_work_addresses.segment, static_cast<uint16_t>(driver_work_addresses.work + field));
}
uint16_t DriverWorkWord(uint16_t field) {
    return PeekWord(driver_work_addresses.segment, static_cast<uint16_t>(driver_work_addresses.work + field));
}
void SetDriverWorkByte(uint16_t field, uint8_t value) {
    platform::PokeByte(driver_work_addresses.segment, static_cast<uint16_t>(driver_work_addresses.work + field),
                       value);
}
uint8_t PartWorkByte(int part, uint16_t field) {
    return PeekByte(driver_work_addresses.segment,
                    static_cast<uint16_t>(driver_work_addresses.parts[static_cast<size_t>(part)] + field));
}

}  // namespace kobri
