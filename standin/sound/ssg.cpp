#include "standin/sound/ssg.h"

#include <algorithm>
#include <cmath>

namespace kobri::standin::sound {

namespace {

// 32 envelope levels 1.5 dB apart, from the published level curve; 0 is silence.
const std::array<int32_t, 32> Amplitudes = [] {
    std::array<int32_t, 32> a = {};
    for (int i = 1; i < 32; ++i) a[static_cast<size_t>(i)] = static_cast<int32_t>(std::lround(4096.0 * std::pow(10.0, -(31 - i) * 1.5 / 20.0)));
    return a;
}();

}  // namespace

int32_t SsgAmplitude(int level) { return Amplitudes[static_cast<size_t>(level & 31)]; }

void Ssg::Reset() { *this = Ssg{}; regs_[7] = 0x3F; }

void Ssg::Write(uint8_t reg, uint8_t value) {
    if (reg >= regs_.size()) return;
    regs_[reg] = value;
    if (reg == 0x0D) {
        env_step_ = 0;
        env_count_ = 0;
        env_holding_ = false;
        env_inverted_ = false;
    }
}

uint8_t Ssg::EnvelopeLevel() const {
    const uint8_t shape = envelope_shape();
    const bool rising = ((shape & 4) != 0) != env_inverted_;
    if (env_holding_) {
        if ((shape & 8) == 0) return 0;
        // Held at the end of the leg, or, alternating, at its start.
        const bool high = rising != ((shape & 2) != 0);
        return high ? 31 : 0;
    }
    return rising ? env_step_ : static_cast<uint8_t>(31 - env_step_);
}

void Ssg::StepEnvelope() {
    if (env_holding_ || ++env_count_ < (envelope_period() ? envelope_period() : 1u)) return;
    env_count_ = 0;
    if (++env_step_ == 32) {
        const uint8_t shape = envelope_shape();
        env_step_ = 0;
        if ((shape & 8) == 0 || (shape & 1) != 0) env_holding_ = true;
        else if (shape & 2) env_inverted_ = !env_inverted_;
    }
}

void Ssg::Generate(int32_t* out, int frames) {
    static constexpr uint8_t StepsOf[4] = {2, 2, 2, 3};  // 9 steps per 4 samples
    // All three at level 0 and none on the envelope: nothing to hear. The counters stand
    // still meanwhile; where a tone's square wave resumes is not to be heard.
    if ((regs_[8] | regs_[9] | regs_[10]) == 0) {
        std::fill_n(out, frames, 0);
        phase_ = static_cast<uint8_t>((phase_ + frames) & 3);
        return;
    }
    // The registers stand still through the call: decoded once.
    std::array<uint16_t, 3> period;
    std::array<int32_t, 3> fixed;
    std::array<uint8_t, 3> tone_off, noise_off;
    std::array<bool, 3> on_envelope;
    bool any_envelope = false;
    for (size_t ch = 0; ch < 3; ++ch) {
        const int c = static_cast<int>(ch);
        period[ch] = tone_period(c) ? tone_period(c) : 1;
        fixed[ch] = Amplitudes[static_cast<size_t>(level(c) ? level(c) * 2 + 1 : 0)];
        tone_off[ch] = tone_enabled(c) ? 0 : 1;
        noise_off[ch] = noise_enabled(c) ? 0 : 1;
        on_envelope[ch] = uses_envelope(c);
        any_envelope = any_envelope || on_envelope[ch];
    }
    const uint16_t noise_period = this->noise_period() ? this->noise_period() : 1;
    std::array<uint16_t, 3> count = tone_count_;
    std::array<uint8_t, 3> tone = tone_out_;
    for (int f = 0; f < frames; ++f) {
        const int steps = StepsOf[phase_];
        phase_ = static_cast<uint8_t>((phase_ + 1) & 3);
        std::array<int32_t, 3> sum = {};
        for (int s = 0; s < steps; ++s) {
            for (size_t ch = 0; ch < 3; ++ch) {
                if (++count[ch] >= period[ch]) {
                    count[ch] = 0;
                    tone[ch] ^= 1;
                }
            }
            // The noise shifts at half the tone counters' rate.
            noise_toggle_ ^= 1;
            if (noise_toggle_ && ++noise_count_ >= noise_period) {
                noise_count_ = 0;
                const uint32_t bit = (noise_lfsr_ ^ (noise_lfsr_ >> 3)) & 1;
                noise_lfsr_ = (noise_lfsr_ >> 1) | (bit << 16);
            }
            StepEnvelope();
            const int32_t env = any_envelope ? Amplitudes[EnvelopeLevel()] : 0;
            const uint8_t noise = static_cast<uint8_t>(noise_lfsr_ & 1);
            for (size_t ch = 0; ch < 3; ++ch) {
                const int32_t amp = on_envelope[ch] ? env : fixed[ch];
                // Tone and noise both off: a constant level, as sample playback uses.
                const bool high = (tone_off[ch] | tone[ch]) & (noise_off[ch] | noise);
                sum[ch] += high ? amp : -amp;
            }
        }
        out[f] = sum[0] / steps + sum[1] / steps + sum[2] / steps;
    }
    tone_count_ = count;
    tone_out_ = tone;
}

}  // namespace kobri::standin::sound
