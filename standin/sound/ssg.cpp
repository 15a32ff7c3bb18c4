#include "standin/sound/ssg.h"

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

void Ssg::Step() {
    for (int ch = 0; ch < 3; ++ch) {
        const uint16_t period = tone_period(ch) ? tone_period(ch) : 1;
        if (++tone_count_[static_cast<size_t>(ch)] >= period) {
            tone_count_[static_cast<size_t>(ch)] = 0;
            tone_out_[static_cast<size_t>(ch)] ^= 1;
        }
    }
    // The noise shifts at half the tone counters' rate.
    noise_toggle_ ^= 1;
    if (noise_toggle_ && ++noise_count_ >= (noise_period() ? noise_period() : 1)) {
        noise_count_ = 0;
        const uint32_t bit = (noise_lfsr_ ^ (noise_lfsr_ >> 3)) & 1;
        noise_lfsr_ = (noise_lfsr_ >> 1) | (bit << 16);
    }
    if (!env_holding_ && ++env_count_ >= (envelope_period() ? envelope_period() : 1u)) {
        env_count_ = 0;
        if (++env_step_ == 32) {
            const uint8_t shape = envelope_shape();
            env_step_ = 0;
            if ((shape & 8) == 0 || (shape & 1) != 0) env_holding_ = true;
            else if (shape & 2) env_inverted_ = !env_inverted_;
        }
    }
}

void Ssg::Generate(std::array<int32_t, 3>& out) {
    static constexpr uint8_t StepsOf[4] = {2, 2, 2, 3};  // 9 steps per 4 samples
    const int steps = StepsOf[phase_];
    phase_ = static_cast<uint8_t>((phase_ + 1) & 3);
    out = {};
    // All three at level 0 and none on the envelope: nothing to hear. The counters stand
    // still meanwhile; where a tone's square wave resumes is not to be heard.
    if ((regs_[8] | regs_[9] | regs_[10]) == 0) return;
    std::array<int32_t, 3> fixed;
    bool any_envelope = false;
    for (int ch = 0; ch < 3; ++ch) {
        fixed[static_cast<size_t>(ch)] = Amplitudes[static_cast<size_t>(level(ch) ? level(ch) * 2 + 1 : 0)];
        any_envelope = any_envelope || uses_envelope(ch);
    }
    for (int s = 0; s < steps; ++s) {
        Step();
        const int32_t env = any_envelope ? Amplitudes[EnvelopeLevel()] : 0;
        for (int ch = 0; ch < 3; ++ch) {
            const int32_t amp = uses_envelope(ch) ? env : fixed[static_cast<size_t>(ch)];
            const bool tone = tone_enabled(ch), noise = noise_enabled(ch);
            int32_t v;
            if (!tone && !noise) {
                v = amp;  // a constant level, as sample playback through the SSG uses
            } else {
                const bool high = (!tone || tone_out_[static_cast<size_t>(ch)]) && (!noise || (noise_lfsr_ & 1));
                v = high ? amp : -amp;
            }
            out[static_cast<size_t>(ch)] += v;
        }
    }
    for (auto& v : out) v = v / steps;
}

}  // namespace kobri::standin::sound
