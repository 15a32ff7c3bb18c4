#include "standin/sound/ssg.h"

#include <algorithm>
#include <cmath>

namespace kobri::standin::sound {

namespace {

// The 32 levels of the SSG's output, 0 silence, 31 full: the chip's own curve as an
// accurate model of it plays them, about 1.5 dB apart at the top and wider at the bottom
// (step 1 is 54.5 dB under full). A fixed level n stands at step 2n + 1.
constexpr std::array<int32_t, 32> Amplitudes = {0,    8,    19,   35,   44,   56,   65,   76,   92,   110,  127,
                                                146,  175,  209,  241,  278,  333,  399,  463,  536,  644,  770,
                                                894,  1034, 1250, 1502, 1756, 2039, 2491, 2994, 3533, 4096};

}  // namespace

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

namespace {

// The mean of a sample's steps; constant divisors: no division instruction.
inline int32_t Mean(int32_t sum, uint32_t steps) { return steps == 4 ? sum / 4 : steps == 5 ? sum / 5 : sum / 6; }

// A tone counter run `steps` steps on in one go: it toggles its output each time it
// reaches the period (at once if it stands at or past a period just shortened).
void AdvanceTone(uint16_t& count, uint8_t& out, uint32_t period, uint32_t steps) {
    const uint32_t first = count + 1u >= period ? 1u : period - count;
    if (steps < first) {
        count = static_cast<uint16_t>(count + steps);
        return;
    }
    steps -= first;
    const uint32_t toggles = 1 + steps / period;
    count = static_cast<uint16_t>(steps % period);
    out = static_cast<uint8_t>(out ^ (toggles & 1));
}

}  // namespace

void Ssg::Generate(int32_t* out, int frames) {
    // All three at level 0 and none on the envelope: nothing to hear. The counters stand
    // still meanwhile; where a tone's square wave resumes is not to be heard.
    if ((regs_[8] | regs_[9] | regs_[10]) == 0) {
        std::fill_n(out, frames, 0);
        phase_ = static_cast<uint8_t>((phase_ + frames) & 1);
        return;
    }
    constexpr int Chunk = 128;
    if (frames > Chunk) {
        for (int done = 0; done < frames; done += Chunk) Generate(out + done, std::min(Chunk, frames - done));
        return;
    }
    // The steps of each frame, then the noise and the envelope step by step: the three
    // channels share them.
    std::array<uint8_t, Chunk> steps_of;
    uint32_t steps = 0;
    for (int f = 0; f < frames; ++f) {
        steps_of[static_cast<size_t>(f)] = steps_[phase_];
        steps += steps_[phase_];
        phase_ = static_cast<uint8_t>((phase_ + 1) & 1);
    }
    bool any_envelope = false, any_noise = false;
    for (int ch = 0; ch < 3; ++ch) {
        any_envelope = any_envelope || uses_envelope(ch);
        any_noise = any_noise || (noise_enabled(ch) && (uses_envelope(ch) || level(ch) != 0));
    }
    std::array<uint8_t, 6 * Chunk> noise;
    std::array<uint8_t, Chunk> noise_ones;  // of each frame's steps, the noise high in so many
    std::array<int32_t, 6 * Chunk> env;
    // The noise stands still while no channel hears it: where it resumes is not to be heard.
    if (any_noise) {
        const uint16_t noise_period = this->noise_period() ? this->noise_period() : 1;
        uint32_t s = 0;
        for (int f = 0; f < frames; ++f) {
            uint8_t ones = 0;
            for (uint32_t k = 0; k < steps_of[static_cast<size_t>(f)]; ++k, ++s) {
                // The noise shifts at half the tone counters' rate.
                noise_toggle_ ^= 1;
                if (noise_toggle_ && ++noise_count_ >= noise_period) {
                    noise_count_ = 0;
                    const uint32_t bit = (noise_lfsr_ ^ (noise_lfsr_ >> 3)) & 1;
                    noise_lfsr_ = (noise_lfsr_ >> 1) | (bit << 16);
                }
                noise[s] = static_cast<uint8_t>(noise_lfsr_ & 1);
                ones = static_cast<uint8_t>(ones + noise[s]);
            }
            noise_ones[static_cast<size_t>(f)] = ones;
        }
    }
    if (any_envelope) {
        for (uint32_t s = 0; s < steps; ++s) {
            StepEnvelope();
            env[s] = Amplitudes[EnvelopeLevel()];
        }
    } else if (!env_holding_) {
        for (uint32_t s = 0; s < steps && !env_holding_; ++s) StepEnvelope();
    }
    std::fill_n(out, frames, 0);
    for (size_t ch = 0; ch < 3; ++ch) {
        const int c = static_cast<int>(ch);
        const uint32_t period = tone_period(c) ? tone_period(c) : 1;
        const int32_t fixed = Amplitudes[static_cast<size_t>(level(c) ? level(c) * 2 + 1 : 0)];
        const bool on_envelope = uses_envelope(c);
        const uint8_t tone_off = tone_enabled(c) ? 0 : 1, noise_off = noise_enabled(c) ? 0 : 1;
        if (!on_envelope && fixed == 0) {
            AdvanceTone(tone_count_[ch], tone_out_[ch], period, steps);  // silent: only the counter runs
            continue;
        }
        if (!on_envelope && noise_off) {
            if (tone_off) {
                // A constant level, as sample playback through the SSG uses.
                for (int f = 0; f < frames; ++f) out[f] += fixed;
                AdvanceTone(tone_count_[ch], tone_out_[ch], period, steps);
                continue;
            }
            // A plain square wave: a frame its counter does not turn over in is all one side.
            uint32_t count = tone_count_[ch];
            uint8_t tone = tone_out_[ch];
            for (int f = 0; f < frames; ++f) {
                const uint32_t n = steps_of[static_cast<size_t>(f)];
                if (count + n < period) {
                    count += n;
                    out[f] += tone ? fixed : -fixed;
                    continue;
                }
                int32_t sum = 0;
                for (uint32_t k = 0; k < n; ++k) {
                    if (++count >= period) {
                        count = 0;
                        tone ^= 1;
                    }
                    sum += tone ? fixed : -fixed;
                }
                out[f] += Mean(sum, n);
            }
            tone_count_[ch] = static_cast<uint16_t>(count);
            tone_out_[ch] = tone;
            continue;
        }
        uint32_t count = tone_count_[ch];
        uint8_t tone = tone_out_[ch];
        uint32_t s = 0;
        for (int f = 0; f < frames; ++f) {
            const uint32_t n = steps_of[static_cast<size_t>(f)];
            if (!on_envelope && count + n < period) {
                // The tone stays on one side through the frame: high where the noise is.
                count += n;
                s += n;
                const int32_t high = (tone_off | tone) ? (noise_off ? static_cast<int32_t>(n) : noise_ones[static_cast<size_t>(f)]) : 0;
                out[f] += Mean((2 * high - static_cast<int32_t>(n)) * fixed, n);
                continue;
            }
            int32_t sum = 0;
            for (uint32_t k = 0; k < n; ++k, ++s) {
                if (++count >= period) {
                    count = 0;
                    tone ^= 1;
                }
                const int32_t amp = on_envelope ? env[s] : fixed;
                // Tone and noise both off: a constant level.
                const bool high = (tone_off | tone) && (noise_off || noise[s] != 0);
                sum += high ? amp : -amp;
            }
            out[f] += Mean(sum, n);
        }
        tone_count_[ch] = static_cast<uint16_t>(count);
        tone_out_[ch] = tone;
    }
}

}  // namespace kobri::standin::sound
