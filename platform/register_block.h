// The register image handed to a software-interrupt call. A native service reads its
// arguments from here and leaves its results here, as the real routine would in the CPU.
#pragma once

#include <cstdint>

namespace kobri {

struct RegisterBlock {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t bp = 0;
    uint16_t si = 0;
    uint16_t di = 0;
    uint16_t ds = 0;
    uint16_t es = 0;
    uint16_t flags = 0;

    static constexpr uint16_t CarryFlag = 0x0001;
    static constexpr uint16_t ZeroFlag = 0x0040;

    constexpr uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
    constexpr uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    constexpr uint8_t bl() const { return static_cast<uint8_t>(bx & 0xFF); }
    constexpr uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    constexpr uint8_t cl() const { return static_cast<uint8_t>(cx & 0xFF); }
    constexpr uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    constexpr uint8_t dl() const { return static_cast<uint8_t>(dx & 0xFF); }
    constexpr uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
    constexpr void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
    constexpr void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    constexpr void set_bl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
    constexpr void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
    constexpr void set_cl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
    constexpr void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
    constexpr void set_dl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
    constexpr void set_dh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
    constexpr bool carry() const { return (flags & CarryFlag) != 0; }
    constexpr void set_carry(bool on) {
        flags = static_cast<uint16_t>(on ? (flags | CarryFlag) : (flags & ~CarryFlag));
    }
};

// A far address as the vector table and the driver's pointer results hold it.
struct FarPointer {
    uint16_t segment = 0;
    uint16_t offset = 0;
    constexpr uint32_t Linear() const { return ((uint32_t{segment} << 4) + offset) & 0xFFFFF; }
    constexpr bool IsNull() const { return segment == 0 && offset == 0; }
    friend constexpr bool operator==(FarPointer, FarPointer) = default;
};

}  // namespace kobri
