// An OPNA-class sound chip (the PC-98's YM2608 family), written from its published
// register behaviour: six 4-operator FM channels, the SSG (ssg.h), the six rhythm sounds
// (rhythm.h) and the ADPCM channel (adpcm.h). Register writes in, stereo samples out at the
// chip's own rate (master clock / 144, 55 466 Hz for 7.9872 MHz).
//
// Addresses are 9 bits: 000h-0FFh the first register bank, 100h-1FFh the second.
//
//   000h-00Dh  SSG                          010h-01Dh  rhythm (rhythm.h)
//   022h       LFO: bit 3 on, bits 0-2 frequency (3.98 5.56 6.02 6.37 6.88 9.63 48.1 72.2 Hz)
//   027h       bits 6-7: channel 3 mode (01 = each operator its own frequency)
//   028h       key on: bits 4-7 operators 1-4, bits 0-2 channel (0-2, 4-6)
//   029h       bit 7: channels 4-6 heard (cleared at reset: the chip starts as a 3-channel OPN;
//              their registers, keys and envelopes work meanwhile, only their output is held)
//   02Dh-02Fh  the prescaler, selected by the write itself (the value is ignored): 2Dh the
//              normal clocks (FM master / 144, SSG master / 4), 2Eh twice as fast, but only
//              from the normal one, 2Fh FM three times and the SSG four times as fast. A
//              faster clock runs everything on the chip (FM, SSG, rhythm, ADPCM) that many
//              times faster. The driver writes only 2Dh.
//   030h+      per operator (+0 op1, +4 op3, +8 op2, +C op4; +0..2 channel in the bank):
//     30h  bits 4-6 detune, bits 0-3 multiple        40h  bits 0-6 total level
//     50h  bits 6-7 key scale, bits 0-4 attack rate  60h  bit 7 AM on, bits 0-4 decay rate
//     70h  bits 0-4 sustain rate                     80h  bits 4-7 sustain level, 0-3 release
//   0A0h-0A2h  F-number low 8 bits;  0A4h-0A6h  bits 3-5 block, bits 0-2 F-number high
//   0A8h-0AEh  channel 3's extra frequencies: A9h/ADh op1, AAh/AEh op2, A8h/ACh op3
//   0B0h-0B2h  bits 3-5 feedback, bits 0-2 algorithm
//   0B4h-0B6h  bit 7 left, bit 6 right, bits 4-5 AM sensitivity, bits 0-2 PM sensitivity
//   100h-110h  ADPCM (adpcm.h); 130h-1B6h the same FM registers for channels 4-6
//
// The registers' names are opna_registers.h's.
//
// Operators run in the log domain as the chip does: a log-sine table, the attenuation of
// envelope, total level and AM added to it, then an exponent table back to a 14-bit value.
// A channel's carriers add up unclamped (four at full level, 4 x 8191, fit the chip's sum).
// The envelope steps as the chip's does at the ends of its rate table too: the top four
// rates move 8 steps every clock (60 dB in 4.3 ms), and below rate 8 there are only two
// patterns (rates 2-5 half of the clocks at their spacing, 6 and 7 three quarters).
// The SSG-type envelope (90h) and the timers are not modelled: the driver keeps its own time.
//
// Choices of ours:
// - The SSG comes out of the chip on a pin of its own, and the board mixes it with the
//   rest: here at full level it stands 1 dB under one FM carrier at full level (an accurate
//   model of the chip alone puts it some 8.5 dB above).
// - A faster prescaler is heard as the mean of the chip's samples in each output frame.
#pragma once

#include <array>
#include <cstdint>

#include "standin/sound/adpcm.h"
#include "platform/bits.h"
#include "standin/sound/rhythm.h"
#include "standin/sound/ssg.h"

namespace kobri::standin::sound {

inline constexpr double MasterClockHz = 7987200.0;
inline constexpr double ChipRateHz = MasterClockHz / 144.0;

using platform::Bits;

enum class EnvelopePhase : uint8_t { Attack, Decay, Sustain, Release };

class Opna {
public:
    Opna() { Reset(); }
    void Reset();
    void Write(uint16_t address, uint8_t value);
    uint8_t Read(uint16_t address) const { return regs_[address & 0x1FF]; }

    // `frames` stereo samples at the chip rate, interleaved left/right, added to nothing:
    // the buffer is overwritten.
    void Generate(int32_t* stereo, int frames);

    Ssg& ssg() { return ssg_; }
    Rhythm& rhythm() { return rhythm_; }
    Adpcm& adpcm() { return adpcm_; }

    // Engine counters, visible for tests.
    uint16_t attenuation(int ch, int slot) const { return ops_[static_cast<size_t>(ch * 4 + slot)].att; }
    EnvelopePhase envelope_phase(int ch, int slot) const { return ops_[static_cast<size_t>(ch * 4 + slot)].phase; }

private:
    // Operator slot 0-3 = operators 1-4, channel 0-5.
    struct Operator {
        uint32_t phase_acc = 0;   // 20-bit phase
        uint32_t increment = 0;   // without the LFO's pitch change
        uint16_t att = 1023;      // envelope attenuation, 0.09375 dB steps
        EnvelopePhase phase = EnvelopePhase::Release;
        bool keyed = false;
        uint8_t key_code = 0;
        // Decoded from the operator's registers when they are written: read every sample.
        uint16_t total_level = 1016;  // TL in envelope steps
        bool am = false;
        uint8_t rates[4] = {};        // attack, decay, sustain, release (5 bits)
        uint8_t key_scale_shift = 3;  // key code >> this adds to the rates
        uint16_t sustain_level = 0;
        // The rate each phase runs at, key scaling added (0: the phase stands still).
        uint8_t eg_rate[4] = {};
    };
    struct Channel {
        int32_t feedback[2] = {0, 0};  // operator 1's last two outputs
        // Decoded from B0h/B4h when written.
        uint8_t algorithm = 0, feedback_shift = 0, pm = 0, am_shift = 8;
        bool left = true, right = true;
        // Every carrier at full attenuation: kept up to date where envelopes, levels or the
        // algorithm change, so a silent channel costs nothing between envelope clocks.
        bool quiet = true;
    };
    // What every channel of one run of frames shares: where the envelope clocks fall and
    // the LFO's step at each frame.
    static constexpr int BlockFrames = 128;
    struct Block {
        int frames = 0;
        int first_clock = 0;        // frame of the first envelope clock; then every third
        uint32_t eg_counter = 0;    // the envelope counter before the block
        bool lfo_on = false;
        std::array<uint8_t, BlockFrames> lfo_step;
    };

    uint8_t OpReg(uint16_t base, int ch, int slot) const;
    uint8_t ChReg(uint16_t base, int ch) const;
    void UpdateIncrement(int ch, int slot);
    void UpdateChannel(int ch);
    void DecodeOperator(int ch, int slot);
    void DecodeChannel(int ch);
    void UpdateQuiet(int ch);
    static void UpdateRates(Operator& op);
    void KeyOn(int ch, uint8_t slots);
    void GenerateBlock(int32_t* stereo, int frames);
    template <int Algorithm, bool Am>
    void RunChannel(int ch, const Block& block, int32_t* left, int32_t* right);

    std::array<uint8_t, 0x200> regs_ = {};
    std::array<Operator, 24> ops_ = {};
    std::array<Channel, 6> channels_ = {};
    uint32_t eg_counter_ = 0;   // counts envelope clocks (every 3 samples)
    uint8_t eg_divider_ = 0;
    uint32_t lfo_count_ = 0;
    uint8_t lfo_step_ = 0;      // 0-127 around one cycle
    uint8_t prescaler_ = 6;     // the master clock's divider for FM: 6, 3 or 2

    Ssg ssg_;
    Rhythm rhythm_;
    Adpcm adpcm_;
};

}  // namespace kobri::standin::sound
