/*
 * Wraps the expanded-memory services in interrupt calls and uses them to move text video memory to
 * and from mapped pages. Ems loads the registers and returns them all, and its callers pick out
 * their result. Both screen copies first go through MapScreenPages, which needs
 * core_state.screen_handle to name an allocated handle with at least two pages.
 */
#include "core/ems_store.h"

#include "core/program_state.h"
#include "platform/address_map.h"
#include "platform/pc98.h"

namespace kobri {

namespace {

using platform::Intr;
using platform::Memory;

constexpr uint8_t EmsVector = 0x67;
constexpr uint16_t DeviceNameOffset = 0x000A;
constexpr char DeviceName[9] = "EMMXXXX0";

RegisterBlock Ems(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
    RegisterBlock r;
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    Intr(EmsVector, r);
    return r;
}

// Maps the screen handle's two pages to physical pages 0 and 1; the frame's segment, or
// 0 when the manager refused.
uint16_t MapScreenPages() {
    const uint16_t handle = core_state.screen_handle;
    // If only the second mapping fails, physical page 0 has already been switched and stays so.
    if (EmsMap(handle, 0, 0) != EmsOk || EmsMap(handle, 1, 1) != EmsOk) return 0;
    return EmsFrameSegment();
}

}  // namespace

bool EmsPresent() {
    RegisterBlock r;
    // DOS function 35h returns the vector in ES:BX. Only ES is used, because a device driver's
    // header starts at offset 0 of its segment, with the name at 0Ah.
    r.ax = 0x3500 | EmsVector;
    Intr(0x21, r);
    for (uint16_t i = 0; i < 8; ++i)
        if (platform::PeekByte(r.es, static_cast<uint16_t>(DeviceNameOffset + i)) != static_cast<uint8_t>(DeviceName[i]))
            return false;
    return true;
}

uint16_t EmsFreePages() { return Ems(0x4200).bx; }

uint8_t EmsAllocate(uint16_t pages, uint16_t& handle) {
    const RegisterBlock r = Ems(0x4300, pages);
    // Assigned even when the call fails, so the handle counts only if the returned status is
    // EmsOk.
    handle = r.dx;
    return r.ah();
}

uint8_t EmsSetHandleName(uint16_t handle, const EmsName& name) {
    // The name travels in DS:SI: a small buffer in the program's own segment.
    constexpr uint16_t Buffer = 0xFF00;
    for (uint16_t i = 0; i < 8; ++i)
        platform::PokeByte(address_map::ProgramSegment, static_cast<uint16_t>(Buffer + i), static_cast<uint8_t>(name[i]));
    RegisterBlock r;
    r.ax = 0x5301;
    r.dx = handle;
    r.ds = address_map::ProgramSegment;
    r.si = Buffer;
    Intr(EmsVector, r);
    return r.ah();
}

uint8_t EmsMap(uint16_t handle, uint16_t logical_page, uint8_t physical_page) {
    // AL carries the physical page: page 1 makes AX 4401h.
    return Ems(static_cast<uint16_t>(0x4400 | physical_page), logical_page, handle).ah();
}

uint16_t EmsFrameSegment() {
    const RegisterBlock r = Ems(0x4100);
    return r.ah() == EmsOk ? r.bx : 0;
}

uint8_t EmsFree(uint16_t handle) { return Ems(0x4500, 0, handle).ah(); }

bool SaveScreen() {
    const uint16_t frame = MapScreenPages();
    if (frame == 0) return false;
    Memory& m = platform::Pc().memory();
    m.Copy(Memory::Linear(frame, 0), address_map::TextVramLinear, address_map::TextVramBytes);
    return true;
}

bool RestoreScreen() {
    const uint16_t frame = MapScreenPages();
    if (frame == 0) return false;
    Memory& m = platform::Pc().memory();
    m.Copy(address_map::TextVramLinear, Memory::Linear(frame, 0), address_map::TextVramBytes);
    return true;
}

}  // namespace kobri
