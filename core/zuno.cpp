#include "core/zuno.h"

#include <cstdint>

#include "platform/pc98.h"
#include "platform/register_block.h"

namespace kobri {

namespace {

using platform::Intr;

RegisterBlock Dos(uint16_t ax, uint16_t bx = 0) {
    RegisterBlock r;
    r.ax = ax;
    r.bx = bx;
    Intr(0x21, r);
    return r;
}

}  // namespace

bool IsZunoResident() {
    constexpr uint8_t LinkSaved = 0x0A;  // bits 1 and 3
    uint8_t state = 0;
    if (Dos(0x3000).al() >= 5) {
        state = LinkSaved;
        state |= Dos(0x5802).al() & 1;
        Dos(0x5803, 1);
    }

    const RegisterBlock lists = Dos(0x5200);
    uint32_t block = platform::PeekWord(lists.es, static_cast<uint16_t>(lists.bx - 2));
    bool found = false;
    // "Z" ends the walk (the last block is not examined). A type byte that is neither "M"
    // nor "Z" is no block header at all: the chain is broken there, and walking on would
    // read whatever memory follows, so the walk ends with "not found". Segments only grow
    // along a sound chain, so one that would pass FFFFh has wrapped around and ends it too.
    while (block <= 0xFFFF) {
        const auto s = static_cast<uint16_t>(block);
        if (platform::PeekByte(s, 0) != 'M') break;
        if (platform::PeekWord(s, 1) != 0 && platform::PeekByte(s, 0x10) == 'z' && platform::PeekByte(s, 0x11) == 'u' &&
            platform::PeekByte(s, 0x12) == 'n' && platform::PeekByte(s, 0x13) == 'o') {
            found = true;
            break;
        }
        block += uint32_t{platform::PeekWord(s, 3)} + 1;
    }

    if ((state & LinkSaved) == LinkSaved) Dos(0x5803, state & 1);
    return found;
}

}  // namespace kobri
