/*
 * Plays one channel of 4-bit adaptive delta samples and mixes it into a stereo buffer. Write
 * stores registers, and a write to register 0 starts or stops playback. Generate adds delta-N once
 * per frame, and DecodeNibble advances the sample whenever that sum carries past 16 bits.
 * Addresses must be set before the start bit, which latches only the start position.
 */
#include "standin/sound/adpcm.h"

#include <algorithm>

namespace kobri::standin::sound {

void Adpcm::Reset() {
    regs_ = {};
    playing_ = false;
    value_ = 0;
    step_ = 127;
}

void Adpcm::LoadMemory(uint32_t at, std::span<const uint8_t> bytes) {
    if (at >= memory_.size()) return;
    const size_t n = std::min(bytes.size(), memory_.size() - at);
    std::copy_n(bytes.begin(), n, memory_.begin() + at);
}

void Adpcm::Write(uint8_t reg, uint8_t value) {
    if (reg >= regs_.size()) return;
    regs_[reg] = value;
    if (reg != 0) return;
    // The reset bit is tested first, so 0x81 stops playback instead of starting it.
    if (value & 0x01) {
        playing_ = false;
    } else if (value & 0x80) {
        playing_ = true;
        nibble_ = start_address() * 2;
        rate_acc_ = 0;
        value_ = 0;
        step_ = 127;
    } else {
        playing_ = false;
    }
}

void Adpcm::DecodeNibble() {
    // Published step adaptation of the chip's ADPCM: the step grows with large codes.
    static constexpr int32_t Scale[8] = {57, 57, 57, 57, 77, 102, 128, 153};
    const uint8_t byte = memory_[(nibble_ / 2) % memory_.size()];
    const uint8_t code = (nibble_ & 1) ? (byte & 0x0F) : (byte >> 4);
    // With step 127 and code 7, delta is 127 * 15 / 8 = 238, and the step then grows to 303.
    const int32_t delta = step_ * (2 * (code & 7) + 1) / 8;
    value_ = std::clamp(value_ + ((code & 8) ? -delta : delta), -32768, 32767);
    step_ = std::clamp(step_ * Scale[code & 7] / 64, 127, 24576);
    // The stop byte is inclusive, so its low nibble still plays.
    if (++nibble_ > stop_address() * 2 + 1) {
        if (regs_[0] & 0x10) {
            nibble_ = start_address() * 2;
            value_ = 0;
            step_ = 127;
        } else {
            playing_ = false;
        }
    }
}

void Adpcm::Generate(int32_t* stereo, int frames) {
    for (int f = 0; f < frames && playing_; ++f) {
        rate_acc_ += delta_n();
        while (rate_acc_ >= 0x10000 && playing_) {
            rate_acc_ -= 0x10000;
            DecodeNibble();
        }
        const int32_t v = value_ * level() >> 9;
        if (regs_[1] & 0x80) stereo[2 * f] += v;
        if (regs_[1] & 0x40) stereo[2 * f + 1] += v;
    }
}

}  // namespace kobri::standin::sound
