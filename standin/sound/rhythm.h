// The six rhythm sounds of the OPNA-class chip: one-shot samples played at the chip rate.
// Registers 10h-1Dh:
//
//   10h      bit 7: 0 = key on, 1 = dump (stop); bits 0-5 the sounds BD SD TOP HH TOM RIM
//   11h      bits 0-5 total level (0.75 dB steps, 63 = loudest)
//   18h-1Dh  per sound: bit 7 left, bit 6 right, bits 0-4 level (0.75 dB steps, 31 = loudest)
//
// The samples themselves come from outside (drum_kit.h): the chip only plays them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kobri::standin::sound {

inline constexpr int RhythmSounds = 6;

class Rhythm {
public:
    void Reset();
    void Write(uint8_t reg, uint8_t value);
    // Sound 0-5's sample, 16-bit mono at the chip rate.
    void SetSample(int sound, std::vector<int16_t> samples);
    // Adds `frames` stereo frames of the sounds playing to `stereo` (interleaved).
    void Generate(int32_t* stereo, int frames);

    uint8_t total_level() const { return regs_[0x11] & 0x3F; }
    uint8_t level(int sound) const { return regs_[0x18 + sound] & 0x1F; }
    bool left(int sound) const { return (regs_[0x18 + sound] & 0x80) != 0; }
    bool right(int sound) const { return (regs_[0x18 + sound] & 0x40) != 0; }
    bool playing(int sound) const { return playing_[static_cast<size_t>(sound)]; }

private:
    void UpdateGain(int sound);

    std::array<uint8_t, 0x20> regs_ = {};
    std::array<std::vector<int16_t>, RhythmSounds> samples_;
    std::array<uint32_t, RhythmSounds> position_ = {};
    std::array<bool, RhythmSounds> playing_ = {};
    std::array<int32_t, RhythmSounds> gain_ = {};  // Q12, from the two levels: kept so a sample costs a multiply
};

}  // namespace kobri::standin::sound
