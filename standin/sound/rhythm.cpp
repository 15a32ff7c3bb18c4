/*
 * Mixes up to six one-shot samples into a stereo buffer under register control. Write updates the
 * registers, starts or stops sounds and recomputes gains; Generate adds the sounds in progress and
 * stops each at its end.
 */
#include "standin/sound/rhythm.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kobri::standin::sound {

// The samples survive a reset; the gains must follow the cleared registers.
void Rhythm::Reset() {
    regs_ = {};
    position_ = {};
    playing_ = {};
    for (int s = 0; s < RhythmSounds; ++s) UpdateGain(s);
}

void Rhythm::SetSample(int sound, std::vector<int16_t> samples) {
    if (sound < 0 || sound >= RhythmSounds) return;
    samples_[static_cast<size_t>(sound)] = std::move(samples);
    // The old position may lie past the new sample's end.
    playing_[static_cast<size_t>(sound)] = false;
}

void Rhythm::UpdateGain(int s) {
    // Steps of 0.75 dB below full level: a total level of 48 and a level of 28 give 15 + 3 = 18
    // steps, -13.5 dB, a gain of 866.
    const int steps = (63 - total_level()) + (31 - level(s));
    gain_[static_cast<size_t>(s)] = steps >= 90 ? 0 : static_cast<int32_t>(std::lround(4096.0 * std::pow(10.0, -0.75 * steps / 20.0)));
}

void Rhythm::Write(uint8_t reg, uint8_t value) {
    if (reg >= regs_.size()) return;
    regs_[reg] = value;
    if (reg == 0x10) {
        for (int s = 0; s < RhythmSounds; ++s) {
            if ((value & (1 << s)) == 0) continue;
            if (value & 0x80) {
                playing_[static_cast<size_t>(s)] = false;
            } else {
                // A sound without a sample never starts; one already playing begins again from its
                // first frame.
                playing_[static_cast<size_t>(s)] = !samples_[static_cast<size_t>(s)].empty();
                position_[static_cast<size_t>(s)] = 0;
            }
        }
    } else if (reg == 0x11) {
        for (int s = 0; s < RhythmSounds; ++s) UpdateGain(s);
    } else if (reg >= 0x18 && reg < 0x18 + RhythmSounds) {
        UpdateGain(reg - 0x18);
    }
}

void Rhythm::Generate(int32_t* stereo, int frames) {
    for (size_t s = 0; s < RhythmSounds; ++s) {
        if (!playing_[s]) continue;
        const std::vector<int16_t>& sample = samples_[s];
        const int32_t gain = gain_[s];
        const bool l = left(static_cast<int>(s)), r = right(static_cast<int>(s));
        const size_t n = std::min<size_t>(static_cast<size_t>(frames), sample.size() - position_[s]);
        const int16_t* x = sample.data() + position_[s];
        for (size_t f = 0; f < n; ++f) {
            // The gain has 12 fraction bits, and one more shift halves the result: 32767 at full
            // gain adds 16383.
            const int32_t v = x[f] * gain >> 13;
            if (l) stereo[2 * f] += v;
            if (r) stereo[2 * f + 1] += v;
        }
        position_[s] += static_cast<uint32_t>(n);
        if (position_[s] >= sample.size()) playing_[s] = false;
    }
}

}  // namespace kobri::standin::sound
