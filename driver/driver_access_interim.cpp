// INTERIM (input branch): minimal driver access until the driver-access module lands.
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

bool DetectPdr() {
    const FarPointer h = platform::Pc().GetVector(0x63);
    return PeekByte(h.segment, h.offset + 2) == 'P' && PeekByte(h.segment, h.offset + 3) == 'D' &&
           PeekByte(h.segment, h.offset + 4) == 'R';
}

DriverWorkAddresses LocateDriverWork() {
    const RegisterBlock r = DriverCall(0x10);
    DriverWorkAddresses a;
    a.segment = r.ds;
    a.work = PeekWord(r.ds, static_cast<uint16_t>(r.dx - 2));
    for (size_t p = 0; p < a.parts.size(); ++p) a.parts[p] = PeekWord(r.ds, static_cast<uint16_t>(r.dx + 2 * p));
    return a;
}

Text<12> GetMusicFileName() {
    const RegisterBlock r = DriverCall(0x21);
    Text<12> name;
    if (r.ds == 0 || r.dx == 0) return name;
    for (uint16_t i = 0; i < 12; ++i) {
        const uint8_t c = PeekByte(r.ds, static_cast<uint16_t>(r.dx + i));
        if (c == 0) break;
        name.PushBack(static_cast<char>(c));
    }
    return name;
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
