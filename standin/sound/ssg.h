// The SSG part of the OPNA-class chip: three square-wave tone channels, one noise source,
// the mixer and the hardware envelope. Registers 00h-0Dh:
//
//   00h/01h  channel A tone period, low 8 bits / high 4 bits     (likewise 02h-05h: B, C)
//   06h      noise period, 5 bits
//   07h      mixer: bits 0-2 tone off (A B C), bits 3-5 noise off (A B C); 1 = off
//   08h-0Ah  channel level: bits 0-3 fixed level, bit 4 = follow the envelope
//   0Bh/0Ch  envelope period, low / high byte
//   0Dh      envelope shape: bit 3 continue, bit 2 attack, bit 1 alternate, bit 0 hold
//
// The SSG runs on the chip clock / 4 (1.9968 MHz for a 7.9872 MHz chip, at the normal
// prescaler); its counters step at a further / 8 (249.6 kHz), 4.5 of their steps per FM
// sample. Each output sample is the mean of the steps that fall in it, which keeps the
// square waves' aliasing down. A tone toggles every `period` steps, so it sounds at
// clock / (64 x period) (124 800 / period: period 284 is 439.4 Hz); the noise shifts every
// 2 x NP steps (124 800 / NP a second), and the envelope takes one of its 32 steps every EP
// steps (8 x EP cycles of 1.9968 MHz: shape 0Eh at EP 32 repeats every 8.2 ms).
#pragma once

#include <array>
#include <cstdint>

namespace kobri::standin::sound {

class Ssg {
public:
    void Reset();
    void Write(uint8_t reg, uint8_t value);
    // The chip's fastest prescaler: 6 counter steps per FM sample, not 4.5.
    void SetFastClock(bool on) { steps_ = on ? std::array<uint8_t, 2>{6, 6} : std::array<uint8_t, 2>{4, 5}; }
    uint8_t Read(uint8_t reg) const { return reg < regs_.size() ? regs_[reg] : 0xFF; }
    // `frames` FM samples' worth of output (4 or 5 counter steps each), mono: each frame the
    // sum of the three channels' means over its steps. The buffer is overwritten.
    void Generate(int32_t* out, int frames);

    // Named fields of the registers.
    uint16_t tone_period(int ch) const { return static_cast<uint16_t>(regs_[2 * ch] | ((regs_[2 * ch + 1] & 0x0F) << 8)); }
    uint8_t noise_period() const { return regs_[6] & 0x1F; }
    bool tone_enabled(int ch) const { return (regs_[7] & (1 << ch)) == 0; }
    bool noise_enabled(int ch) const { return (regs_[7] & (8 << ch)) == 0; }
    uint8_t level(int ch) const { return regs_[8 + ch] & 0x0F; }
    bool uses_envelope(int ch) const { return (regs_[8 + ch] & 0x10) != 0; }
    uint16_t envelope_period() const { return static_cast<uint16_t>(regs_[0x0B] | (regs_[0x0C] << 8)); }
    uint8_t envelope_shape() const { return regs_[0x0D] & 0x0F; }

    // Engine counters, visible for tests.
    uint8_t envelope_step() const { return env_step_; }

private:
    void StepEnvelope();
    uint8_t EnvelopeLevel() const;  // 0-31

    std::array<uint8_t, 16> regs_ = {};
    std::array<uint16_t, 3> tone_count_ = {};
    std::array<uint8_t, 3> tone_out_ = {};
    uint16_t noise_count_ = 0;
    uint32_t noise_lfsr_ = 1;
    uint8_t noise_toggle_ = 0;
    uint32_t env_count_ = 0;
    uint8_t env_step_ = 0;     // 0-31 within the current leg
    bool env_holding_ = false;
    bool env_inverted_ = false;  // the current leg runs the other way
    uint8_t phase_ = 0;        // which of the 2-sample pattern
    std::array<uint8_t, 2> steps_ = {4, 5};  // counter steps in each sample of the pattern (9 per 2)
};

}  // namespace kobri::standin::sound
