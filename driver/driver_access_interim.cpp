// INTERIM (input branch): the driver-access definitions the playback controls and polling
// use, until the driver-access module lands; this file goes at that merge. DetectPdr,
// GetMusicFileName and GetMemo stand in display/pending_stand_ins.cpp meanwhile.
#include "driver/driver_access.h"

#include "platform/pc98.h"

namespace kobri {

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

void ResetDriverAccess() { driver_work_addresses = {}; }

RegisterBlock DriverCall(DriverFunction function, uint8_t byte_argument, uint16_t word_argument) {
    return Call(0x60, static_cast<uint8_t>(function), byte_argument, word_argument);
}

RegisterBlock PdrCall(PdrFunction function, uint8_t byte_argument, uint16_t word_argument) {
    return Call(0x64, static_cast<uint8_t>(function), byte_argument, word_argument);
}

DriverWorkAddresses LocateDriverWork() {
    const RegisterBlock r = DriverCall(DriverFunction::GetWorkAddresses);
    DriverWorkAddresses a;
    a.segment = r.ds;
    a.driver_work = platform::PeekWord(r.ds, static_cast<uint16_t>(r.dx - 2));
    for (size_t p = 0; p < a.part_work.size(); ++p)
        a.part_work[p] = platform::PeekWord(r.ds, static_cast<uint16_t>(r.dx + 2 * p));
    return a;
}

FarPointer DriverWork(uint16_t field) {
    return {driver_work_addresses.segment, static_cast<uint16_t>(driver_work_addresses.driver_work + field)};
}

FarPointer PartWork(int part, uint16_t field) {
    const uint16_t base =
        (part >= 0 && part < PartWorkEntries) ? driver_work_addresses.part_work[static_cast<size_t>(part)] : 0;
    return {driver_work_addresses.segment, static_cast<uint16_t>(base + field)};
}

}  // namespace kobri
