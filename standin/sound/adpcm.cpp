#include "standin/sound/adpcm.h"

#include <algorithm>

namespace kobri::standin::sound {

void Adpcm::Reset() {
    regs_ = {};
    playing_ = false;
    Restart();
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
    playing_ = (value & 0x81) == 0x80;
    if (playing_) Restart();
}

void Adpcm::Restart() {
    nibble_ = start_address() * 2;
    position_ = 0;
    value_ = previous_ = 0;
    step_ = 127;
}

void Adpcm::DecodeNibble() {
    // Published step adaptation of the chip's ADPCM: the step grows with large codes.
    static constexpr int32_t Scale[8] = {57, 57, 57, 57, 77, 102, 128, 153};
    const uint8_t byte = memory_[(nibble_ / 2) % memory_.size()];
    const uint8_t code = (nibble_ & 1) ? (byte & 0x0F) : (byte >> 4);
    // The chip checks the stop address as it takes a byte's last nibble, and starts a
    // repeat before that nibble is decoded: each pass after the first begins with the
    // sample's last code on a fresh decoder.
    if (++nibble_ > stop_address() * 2 + 1) {
        if (regs_[0] & 0x10) Restart();
        else playing_ = false;
    }
    previous_ = value_;
    const int32_t delta = step_ * (2 * (code & 7) + 1) / 8;
    value_ = std::clamp(value_ + ((code & 8) ? -delta : delta), -32768, 32767);
    step_ = std::clamp(step_ * Scale[code & 7] / 64, 127, 24576);
}

void Adpcm::Generate(int32_t* stereo, int frames) {
    const uint32_t delta_n = this->delta_n();
    const bool left = (regs_[1] & 0x80) != 0, right = (regs_[1] & 0x40) != 0;
    const int32_t level = this->level();
    for (int f = 0; f < frames && playing_; ++f) {
        position_ += delta_n;
        if (position_ >= 0x10000) {
            position_ -= 0x10000;
            DecodeNibble();
        }
        // Between the last two decoded values, as far as the position has come.
        const auto at = static_cast<int32_t>(position_);
        const int32_t v = static_cast<int32_t>((int64_t{previous_} * (0x10000 - at) + int64_t{value_} * at) >> 16) * level >> 8;
        if (left) stereo[2 * f] += v;
        if (right) stereo[2 * f + 1] += v;
    }
}

}  // namespace kobri::standin::sound
