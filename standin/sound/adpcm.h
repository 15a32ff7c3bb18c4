// The ADPCM channel of the OPNA-class chip: 4-bit adaptive delta samples from the board's
// 256 KB sample memory, played at a rate set by delta-N. Registers 100h-10Dh (bank 2):
//
//   100h  bit 7 start, bit 4 repeat, bit 0 reset
//   101h  bit 7 left, bit 6 right, bit 1 memory of 8-bit words (addresses in 32-byte units;
//         without it the chip counts 4-byte units, as for memory of 1-bit chips)
//   102h/103h  start address, low/high                  104h/105h  stop address (inclusive)
//   109h/10Ah  delta-N, low/high: rate = delta-N / 65536 x the chip rate
//   10Bh  level (linear, 255 = loudest: a full-scale sample then stands 6 dB above one FM
//         carrier at full level, as the chip mixes them)
//
// Memory is filled directly by the driver (LoadMemory), as its transfer through register
// 108h would leave it.
// A new code is decoded each time the position (delta-N added each sample) passes a whole
// step, and the output moves from the last value to the new one in proportion to the
// position, as the chip interpolates; a repeat starts on a fresh decoder (DecodeNibble).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kobri::standin::sound {

inline constexpr uint32_t AdpcmMemoryBytes = 256 * 1024;

class Adpcm {
public:
    void Reset();
    void Write(uint8_t reg, uint8_t value);
    void LoadMemory(uint32_t at, std::span<const uint8_t> bytes);
    // Adds `frames` stereo frames of the sample playing to `stereo` (interleaved).
    void Generate(int32_t* stereo, int frames);

    bool playing() const { return playing_; }
    // Byte addresses.
    uint32_t start_address() const { return uint32_t(regs_[2] | (regs_[3] << 8)) << unit_shift(); }
    uint32_t stop_address() const { return ((uint32_t(regs_[4] | (regs_[5] << 8)) + 1) << unit_shift()) - 1; }
    int unit_shift() const { return (regs_[1] & 0x02) ? 5 : 2; }
    uint16_t delta_n() const { return static_cast<uint16_t>(regs_[9] | (regs_[10] << 8)); }
    uint8_t level() const { return regs_[0x0B]; }

private:
    void DecodeNibble();
    void Restart();  // from the start address, on a fresh decoder

    std::array<uint8_t, 0x10> regs_ = {};
    std::vector<uint8_t> memory_ = std::vector<uint8_t>(AdpcmMemoryBytes);
    bool playing_ = false;
    uint32_t nibble_ = 0;     // position in nibbles
    uint32_t position_ = 0;   // between two decoded values, 16 fractional bits
    int32_t value_ = 0;       // decoded sample
    int32_t previous_ = 0;    // the one before it
    int32_t step_ = 127;
};

}  // namespace kobri::standin::sound
