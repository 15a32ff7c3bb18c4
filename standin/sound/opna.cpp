#include "standin/sound/opna.h"

#include <algorithm>
#include <cmath>

#include "standin/sound/opna_registers.h"

namespace kobri::standin::sound {

namespace {

// -log2(sin) over the whole wave in 1/256 steps, sampled at the middle of each of the 1024
// steps of the cycle, doubled, with the sign of the sine there in bit 0.
const std::array<uint16_t, 1024> LogSine = [] {
    std::array<uint16_t, 1024> t = {};
    for (int i = 0; i < 1024; ++i) {
        const int q = (i & 256) ? 255 - (i & 255) : (i & 255);
        const auto level = static_cast<uint32_t>(std::lround(-std::log2(std::sin((2 * q + 1) * M_PI / 1024.0)) * 256.0));
        t[static_cast<size_t>(i)] = static_cast<uint16_t>(2 * level + ((i & 512) ? 1 : 0));
    }
    return t;
}();

// The way back from the log domain, signed: entry 2 x level + sign is +-2^(-level/256) as a
// 14-bit value, for every level an operator can reach below silence; the last two entries
// are the silence all louder levels clamp to.
constexpr uint32_t SilentLevel = 14 * 256;
constexpr uint32_t SilentEntry = 2 * SilentLevel + 1;
const std::array<int16_t, SilentEntry + 1> Exponent = [] {
    std::array<int16_t, SilentEntry + 1> t = {};
    for (uint32_t i = 0; i < SilentLevel; ++i) {
        const auto v = static_cast<int16_t>(std::lround(8191.0 * std::pow(2.0, -static_cast<int>(i & 255) / 256.0)) >> (i >> 8));
        t[2 * i] = v;
        t[2 * i + 1] = static_cast<int16_t>(-v);
    }
    return t;
}();

// Detune in phase-increment units, by key code and detune 1-3 (the chip's published table;
// detune 0 is none, 4-7 the same amounts downwards).
struct DetuneRow {
    uint8_t dt1, dt2, dt3;
};
constexpr std::array<DetuneRow, 32> Detune = {{
    {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {1, 2, 2}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3},
    {1, 2, 4}, {1, 3, 4}, {1, 3, 4}, {1, 3, 5}, {2, 4, 5}, {2, 4, 6}, {2, 4, 6}, {2, 5, 7},
    {2, 5, 8}, {3, 6, 8}, {3, 6, 9}, {3, 7, 10}, {4, 8, 11}, {4, 8, 12}, {4, 9, 13}, {5, 10, 14},
    {5, 11, 16}, {6, 12, 17}, {6, 13, 19}, {7, 14, 20}, {8, 16, 22}, {8, 16, 22}, {8, 16, 22}, {8, 16, 22},
}};

// Envelope increments over eight envelope clocks, by the low two bits of the rate.
constexpr uint8_t SlowSteps[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
constexpr uint8_t FastSteps[4][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}};

// LFO samples per step (128 steps a cycle) for the eight frequencies of register 22h.
constexpr std::array<uint16_t, 8> LfoPeriods = {108, 77, 71, 67, 62, 44, 9, 6};
// Pitch depth in cents of PM sensitivity 0-7.
constexpr std::array<double, 8> PmCents = {0, 3.4, 6.7, 10, 14, 20, 40, 80};
// AM depth as a right shift of the 0-126 triangle: 0, 1.4, 5.9, 11.8 dB.
constexpr std::array<uint8_t, 4> AmShift = {8, 3, 1, 0};

// The pitch factor (1/65536 units) of each PM sensitivity at each LFO step.
const std::array<std::array<uint32_t, 128>, 8> PmFactor = [] {
    std::array<std::array<uint32_t, 128>, 8> t = {};
    for (int s = 0; s < 8; ++s)
        for (int step = 0; step < 128; ++step) {
            const int tri = step < 32 ? step : step < 96 ? 64 - step : step - 128;
            t[static_cast<size_t>(s)][static_cast<size_t>(step)] =
                static_cast<uint32_t>(std::lround(65536.0 * std::pow(2.0, PmCents[static_cast<size_t>(s)] * tri / 32.0 / 1200.0)));
        }
    return t;
}();

// Operators fed to the output by each algorithm (bit n = operator n + 1).
constexpr std::array<uint8_t, 8> Carriers = {0x8, 0x8, 0x8, 0x8, 0xA, 0xE, 0xE, 0xF};

}  // namespace

void Opna::Reset() {
    regs_ = {};
    ops_ = {};
    channels_ = {};
    eg_counter_ = 0;
    eg_divider_ = 0;
    lfo_count_ = 0;
    lfo_step_ = 0;
    prescaler_ = 6;
    ssg_.Reset();
    rhythm_.Reset();
    adpcm_.Reset();
    for (int ch = 0; ch < 6; ++ch) {
        regs_[reg::ChannelRegister(reg::PanSensitivity, ch)] = reg::BothSides;
        DecodeChannel(ch);
        for (int slot = 0; slot < 4; ++slot) DecodeOperator(ch, slot);
    }
}

void Opna::DecodeOperator(int ch, int slot) {
    Operator& op = ops_[static_cast<size_t>(ch * 4 + slot)];
    op.total_level = static_cast<uint16_t>(Bits(OpReg(reg::TotalLevel, ch, slot), 0, 7) << 3);
    op.am = Bits(OpReg(reg::AmDecay, ch, slot), 7, 1) != 0;
    op.rates[0] = static_cast<uint8_t>(Bits(OpReg(reg::KeyScaleAttack, ch, slot), 0, 5));
    op.rates[1] = static_cast<uint8_t>(Bits(OpReg(reg::AmDecay, ch, slot), 0, 5));
    op.rates[2] = static_cast<uint8_t>(Bits(OpReg(reg::SustainRate, ch, slot), 0, 5));
    op.rates[3] = static_cast<uint8_t>(2 * Bits(OpReg(reg::SustainRelease, ch, slot), 0, 4) + 1);
    op.key_scale_shift = static_cast<uint8_t>(3 - Bits(OpReg(reg::KeyScaleAttack, ch, slot), 6, 2));
    const uint32_t sl = Bits(OpReg(reg::SustainRelease, ch, slot), 4, 4);
    op.sustain_level = static_cast<uint16_t>((sl == 15 ? 31u : sl) << 5);
    UpdateRates(op);
    UpdateQuiet(ch);
}

void Opna::UpdateQuiet(int ch) {
    const Operator* op = &ops_[static_cast<size_t>(ch * 4)];
    Channel& c = channels_[static_cast<size_t>(ch)];
    bool quiet = true;
    for (int s = 0; s < 4; ++s)
        if (Carriers[c.algorithm] & (1 << s)) quiet = quiet && op[s].att + op[s].total_level >= 1023;
    c.quiet = quiet;
}

void Opna::DecodeChannel(int ch) {
    Channel& c = channels_[static_cast<size_t>(ch)];
    const uint8_t b0 = ChReg(reg::FeedbackAlgorithm, ch), b4 = ChReg(reg::PanSensitivity, ch);
    c.algorithm = static_cast<uint8_t>(Bits(b0, 0, 3));
    c.feedback_shift = static_cast<uint8_t>(Bits(b0, 3, 3) ? 10 - Bits(b0, 3, 3) : 0);
    c.pm = static_cast<uint8_t>(Bits(b4, 0, 3));
    c.am_shift = AmShift[Bits(b4, 4, 2)];
    c.left = (b4 & 0x80) != 0;
    c.right = (b4 & 0x40) != 0;
    UpdateQuiet(ch);
}

uint8_t Opna::OpReg(uint16_t base, int ch, int slot) const {
    return regs_[reg::OperatorRegister(base, ch, reg::OrderOfOperator(slot))];
}

uint8_t Opna::ChReg(uint16_t base, int ch) const { return regs_[reg::ChannelRegister(base, ch)]; }

void Opna::UpdateIncrement(int ch, int slot) {
    Operator& op = ops_[static_cast<size_t>(ch * 4 + slot)];
    uint8_t low = ChReg(reg::FnumLow, ch), high = ChReg(reg::BlockFnumHigh, ch);
    // Channel 3 in its special mode: operators 1-3 take the extra frequencies.
    if (ch == 2 && Bits(regs_[reg::TimerControl], 6, 2) != 0 && slot != 3) {
        low = regs_[reg::ExtraFnumLowOf(slot)];
        high = regs_[reg::ExtraBlockFnumHighOf(slot)];
    }
    const uint32_t fnum = low | (Bits(high, 0, 3) << 8), block = Bits(high, 3, 3);
    const uint32_t f11 = Bits(fnum, 10, 1), f10 = Bits(fnum, 9, 1), f9 = Bits(fnum, 8, 1), f8 = Bits(fnum, 7, 1);
    const uint32_t n3 = (f11 & (f10 | f9 | f8)) | ((f11 ^ 1) & f10 & f9 & f8);
    op.key_code = static_cast<uint8_t>((block << 2) | (f11 << 1) | n3);
    UpdateRates(op);

    int32_t base = static_cast<int32_t>((fnum << block) >> 1);
    const uint8_t r30 = OpReg(reg::DetuneMultiple, ch, slot);
    const uint32_t dt = Bits(r30, 4, 3), mul = Bits(r30, 0, 4);
    if (dt & 3) {
        const DetuneRow& row = Detune[op.key_code];
        const int amount = (dt & 3) == 1 ? row.dt1 : (dt & 3) == 2 ? row.dt2 : row.dt3;
        base += (dt & 4) ? -amount : amount;
    }
    const uint32_t b = static_cast<uint32_t>(base) & 0x1FFFF;
    op.increment = mul ? b * mul : b >> 1;
}

void Opna::UpdateChannel(int ch) {
    for (int slot = 0; slot < 4; ++slot) UpdateIncrement(ch, slot);
}

void Opna::KeyOn(int ch, uint8_t slots) {
    for (int slot = 0; slot < 4; ++slot) {
        Operator& op = ops_[static_cast<size_t>(ch * 4 + slot)];
        const bool on = (slots >> slot) & 1;
        if (on && !op.keyed) {
            op.keyed = true;
            op.phase_acc = 0;
            op.phase = EnvelopePhase::Attack;
            const uint8_t ks_ar = OpReg(reg::KeyScaleAttack, ch, slot);
            const uint32_t rate = 2 * Bits(ks_ar, 0, 5) + (op.key_code >> (3 - Bits(ks_ar, 6, 2)));
            if (Bits(ks_ar, 0, 5) != 0 && rate >= 62) op.att = 0;
        } else if (!on && op.keyed) {
            op.keyed = false;
            op.phase = EnvelopePhase::Release;
        }
    }
    UpdateQuiet(ch);
}

void Opna::Write(uint16_t address, uint8_t value) {
    address &= reg::End - 1;
    regs_[address] = value;
    if (address < reg::SsgEnd) return ssg_.Write(static_cast<uint8_t>(address), value);
    if (address < reg::RhythmEnd) return rhythm_.Write(static_cast<uint8_t>(address), value);
    if (address >= reg::AdpcmControl && address < reg::AdpcmEnd) return adpcm_.Write(static_cast<uint8_t>(address - reg::AdpcmControl), value);
    const uint16_t r = address & 0xFF;
    const int bank = address >> 8;
    if (address >= reg::PrescalerFirst && address <= reg::PrescalerLast) {
        // The write itself selects: 2Dh the normal dividers, 2Eh half of them only from
        // there, 2Fh a third of the FM's and a quarter of the SSG's.
        if (address == reg::PrescalerFirst) prescaler_ = 6;
        else if (address == reg::PrescalerFirst + 1 && prescaler_ == 6) prescaler_ = 3;
        else if (address == reg::PrescalerLast) prescaler_ = 2;
        ssg_.SetFastClock(prescaler_ == 2);
        return;
    }
    if (address == reg::KeyOnOff) {
        if (const int ch = reg::KeyChannel(value); ch >= 0) KeyOn(ch, static_cast<uint8_t>(value >> 4));
        return;
    }
    if (address == reg::TimerControl) return UpdateChannel(2);
    if (r < reg::DetuneMultiple) return;
    const int c = r & 3;
    if (c == 3) return;
    const int ch = bank * 3 + c;
    if ((r >= reg::DetuneMultiple && r < reg::TotalLevel) || (r >= reg::FnumLow && r < reg::ExtraFnumLow)) UpdateChannel(ch);
    if (bank == 0 && r >= reg::ExtraFnumLow && r < reg::FeedbackAlgorithm) UpdateChannel(2);
    if (r >= reg::KeyScaleAttack && r < reg::AmDecay) UpdateChannel(ch);
    if (r >= reg::TotalLevel && r < reg::FnumLow) {
        static constexpr int SlotOf[4] = {0, 2, 1, 3};  // register order to operator
        DecodeOperator(ch, SlotOf[(r >> 2) & 3]);
    }
    if (r >= reg::FeedbackAlgorithm && r < reg::FeedbackAlgorithm + 8) DecodeChannel(ch);
}

void Opna::UpdateRates(Operator& op) {
    for (size_t p = 0; p < 4; ++p) {
        const uint32_t r = op.rates[p];
        op.eg_rate[p] = static_cast<uint8_t>(r ? std::min<uint32_t>(63, 2 * r + (op.key_code >> op.key_scale_shift)) : 0);
    }
}

namespace {

// One envelope clock of one operator; `counter` is the clock's number.
inline void ClockOperator(uint16_t& att_out, EnvelopePhase& phase, const uint8_t* eg_rate, uint16_t sustain_level, uint32_t counter) {
    if (phase == EnvelopePhase::Release && att_out >= 1023) return;
    const uint32_t rate = eg_rate[static_cast<size_t>(phase)];
    if (rate == 0) return;
    uint32_t inc = 0;
    if (rate < 48) {
        const uint32_t shift = 11 - rate / 4;
        if ((counter & ((1u << shift) - 1)) != 0) return;
        // Below rate 8 the chip knows only two patterns: rates 2-5 step half the clocks,
        // 6 and 7 three quarters of them.
        const uint32_t row = rate >= 8 ? rate & 3 : rate >= 6 ? 2 : 0;
        inc = SlowSteps[row][(counter >> shift) & 7];
    } else if (rate < 60) {
        inc = uint32_t{FastSteps[rate & 3][counter & 7]} << ((rate - 48) / 4);
    } else {
        inc = 8;  // the top four rates all move 8 steps a clock
    }
    if (inc == 0) return;
    int32_t att = att_out;
    if (phase == EnvelopePhase::Attack) {
        if (rate >= 62) att = 0;
        else att += (~att * static_cast<int32_t>(inc)) >> 4;
        if (att <= 0) {
            att = 0;
            phase = EnvelopePhase::Decay;
        }
    } else {
        att = std::min<int32_t>(1023, att + static_cast<int32_t>(inc));
    }
    if (phase == EnvelopePhase::Decay && att >= sustain_level) phase = EnvelopePhase::Sustain;
    att_out = static_cast<uint16_t>(att);
}

// An operator that no envelope clock can change.
inline bool Settled(EnvelopePhase phase, uint16_t att, const uint8_t* eg_rate) {
    return (phase == EnvelopePhase::Release && att >= 1023) || eg_rate[static_cast<size_t>(phase)] == 0;
}

// An operator's output: its phase (10 bits) plus the modulation through the log-sine, its
// attenuation (x 8: the tables' doubled 1/256 steps) added, back through the exponent.
inline int32_t OperatorOutput(uint32_t phase, int32_t modulation, uint32_t attenuation8) {
    const uint32_t e = LogSine[(phase + static_cast<uint32_t>(modulation)) & 1023];
    return Exponent[std::min(e + attenuation8, SilentEntry)];
}

}  // namespace

// One channel over a block of frames, its envelope clocks and the LFO's steps included;
// its output is added to the sides it is panned to. Operators 1-4 connect as
// the algorithm says; `Am` is whether any of them follows the LFO's amplitude.
template <int Algorithm, bool Am>
void Opna::RunChannel(int ch, const Block& block, int32_t* left, int32_t* right) {
    Operator* op = &ops_[static_cast<size_t>(ch * 4)];
    Channel& c = channels_[static_cast<size_t>(ch)];
    const int n = block.frames;
    // A silent channel whose envelopes cannot move stays silent through the block.
    if (c.quiet && Settled(op[0].phase, op[0].att, op[0].eg_rate) && Settled(op[1].phase, op[1].att, op[1].eg_rate) &&
        Settled(op[2].phase, op[2].att, op[2].eg_rate) && Settled(op[3].phase, op[3].att, op[3].eg_rate)) {
        c.feedback[0] = c.feedback[1] = 0;
        return;
    }
    const int32_t left_mask = c.left ? ~0 : 0, right_mask = c.right ? ~0 : 0;
    const uint8_t carriers = Carriers[Algorithm];
    const bool pm = c.pm != 0 && block.lfo_on;
    const uint32_t am_shift = c.am_shift;
    const uint32_t fb_shift = c.feedback_shift;
    const std::array<uint32_t, 128>* pm_factor = &PmFactor[c.pm];
    // Phases in the top 20 bits, so they wrap by themselves.
    uint32_t phase[4], inc[4], att8[4], am_mask[4];
    for (int s = 0; s < 4; ++s) {
        phase[s] = op[s].phase_acc << 12;
        inc[s] = op[s].increment << 12;
        att8[s] = 8u * (op[s].att + op[s].total_level);
        am_mask[s] = op[s].am ? ~0u : 0u;
    }
    int32_t fb0 = c.feedback[0], fb1 = c.feedback[1];
    bool quiet = c.quiet;
    int lfo_step = -1;
    uint32_t counter = block.eg_counter;
    int next_clock = block.first_clock;
    for (int f = 0; f < n; ++f) {
        if (f == next_clock) {
            next_clock += 3;
            ++counter;
            quiet = true;
            for (int s = 0; s < 4; ++s) {
                ClockOperator(op[s].att, op[s].phase, op[s].eg_rate, op[s].sustain_level, counter);
                att8[s] = 8u * (op[s].att + op[s].total_level);
                if (carriers & (1 << s)) quiet = quiet && op[s].att + op[s].total_level >= 1023;
            }
        }
        if (quiet) {
            // Nothing sounds until the next clock: the phases wait, the feedback empties.
            fb0 = fb1 = 0;
            f = std::min(n, next_clock) - 1;
            continue;
        }
        const uint32_t step = block.lfo_step[static_cast<size_t>(f)];
        if (pm && static_cast<int>(step) != lfo_step) {
            lfo_step = static_cast<int>(step);
            const uint32_t factor = (*pm_factor)[step];
            for (int s = 0; s < 4; ++s)
                inc[s] = (factor == 65536u ? op[s].increment : static_cast<uint32_t>((uint64_t{op[s].increment} * factor) >> 16)) << 12;
        }
        uint32_t am8 = 0;
        if constexpr (Am) am8 = 8 * ((step < 64 ? step * 2u : (127u - step) * 2u) >> am_shift);
        auto level = [&](int s) {
            if constexpr (Am) return att8[s] + (am8 & am_mask[s]);
            else return att8[s];
        };
        auto output = [&](int s, int32_t modulation) { return OperatorOutput(phase[s] >> 22, modulation, level(s)); };
        const int32_t self = fb_shift ? (fb0 + fb1) >> fb_shift : 0;
        const int32_t o1 = output(0, self);
        fb1 = fb0;
        fb0 = o1;
        int32_t v;
        if constexpr (Algorithm == 0) {
            v = output(3, output(2, output(1, o1 >> 1) >> 1) >> 1);
        } else if constexpr (Algorithm == 1) {
            v = output(3, output(2, (o1 + output(1, 0)) >> 1) >> 1);
        } else if constexpr (Algorithm == 2) {
            v = output(3, (o1 + output(2, output(1, 0) >> 1)) >> 1);
        } else if constexpr (Algorithm == 3) {
            v = output(3, (output(1, o1 >> 1) + output(2, 0)) >> 1);
        } else if constexpr (Algorithm == 4) {
            v = output(1, o1 >> 1) + output(3, output(2, 0) >> 1);
        } else if constexpr (Algorithm == 5) {
            v = output(1, o1 >> 1) + output(2, o1 >> 1) + output(3, o1 >> 1);
        } else if constexpr (Algorithm == 6) {
            v = output(1, o1 >> 1) + output(2, 0) + output(3, 0);
        } else {
            v = o1 + output(1, 0) + output(2, 0) + output(3, 0);
        }
        for (int s = 0; s < 4; ++s) phase[s] += inc[s];
        // No clamp: four carriers at full level (4 x 8191) still fit the chip's 16-bit sum.
        left[f] += v & left_mask;
        right[f] += v & right_mask;
    }
    for (int s = 0; s < 4; ++s) op[s].phase_acc = phase[s] >> 12;
    c.feedback[0] = fb0;
    c.feedback[1] = fb1;
    c.quiet = quiet;
}

void Opna::GenerateBlock(int32_t* stereo, int frames) {
    Block block;
    block.frames = frames;
    block.first_clock = 2 - eg_divider_;
    block.eg_counter = eg_counter_;
    block.lfo_on = (regs_[reg::LfoControl] & 8) != 0;
    const uint32_t lfo_period = LfoPeriods[regs_[reg::LfoControl] & 7];
    for (int f = 0; f < frames; ++f) {
        if (block.lfo_on) {
            if (++lfo_count_ >= lfo_period) {
                lfo_count_ = 0;
                lfo_step_ = static_cast<uint8_t>((lfo_step_ + 1) & 127);
            }
        } else {
            lfo_step_ = 0;
        }
        block.lfo_step[static_cast<size_t>(f)] = lfo_step_;
    }
    const int clocks = frames > block.first_clock ? (frames - block.first_clock + 2) / 3 : 0;
    eg_counter_ += static_cast<uint32_t>(clocks);
    eg_divider_ = static_cast<uint8_t>((eg_divider_ + frames) % 3);

    std::array<int32_t, BlockFrames> left = {}, right = {}, unheard, ssg;
    const bool six_channels = (regs_[reg::ModeEnable] & reg::SixChannels) != 0;
    using Runner = void (Opna::*)(int, const Block&, int32_t*, int32_t*);
    static constexpr Runner Runners[2][8] = {
        {&Opna::RunChannel<0, false>, &Opna::RunChannel<1, false>, &Opna::RunChannel<2, false>, &Opna::RunChannel<3, false>,
         &Opna::RunChannel<4, false>, &Opna::RunChannel<5, false>, &Opna::RunChannel<6, false>, &Opna::RunChannel<7, false>},
        {&Opna::RunChannel<0, true>, &Opna::RunChannel<1, true>, &Opna::RunChannel<2, true>, &Opna::RunChannel<3, true>,
         &Opna::RunChannel<4, true>, &Opna::RunChannel<5, true>, &Opna::RunChannel<6, true>, &Opna::RunChannel<7, true>},
    };
    for (int ch = 0; ch < 6; ++ch) {
        const Channel& c = channels_[static_cast<size_t>(ch)];
        const Operator* op = &ops_[static_cast<size_t>(ch * 4)];
        // The LFO's amplitude reaches an operator only with the LFO on, a sensitivity, and
        // the operator's AM bit.
        const bool am = block.lfo_on && c.am_shift < 8 && (op[0].am || op[1].am || op[2].am || op[3].am);
        // Channels 4-6 run without 29h bit 7, but are not heard.
        if (ch >= 3 && !six_channels) (this->*Runners[am][c.algorithm])(ch, block, unheard.data(), unheard.data());
        else (this->*Runners[am][c.algorithm])(ch, block, left.data(), right.data());
    }
    // The SSG at full level 1 dB under one FM carrier at full level (the board's mix, above).
    ssg_.Generate(ssg.data(), frames);
    for (int f = 0; f < frames; ++f) {
        const int32_t s = ssg[static_cast<size_t>(f)] * 5 / 4;
        stereo[2 * f] = left[static_cast<size_t>(f)] + s;
        stereo[2 * f + 1] = right[static_cast<size_t>(f)] + s;
    }
    rhythm_.Generate(stereo, frames);
    adpcm_.Generate(stereo, frames);
}

void Opna::Generate(int32_t* stereo, int frames) {
    const int k = 6 / prescaler_;
    if (k == 1) {
        for (int done = 0; done < frames;) {
            const int n = std::min(frames - done, BlockFrames);
            GenerateBlock(stereo + 2 * done, n);
            done += n;
        }
        return;
    }
    // A faster clock: k of the chip's own samples to each output frame, their mean heard.
    std::array<int32_t, 2 * BlockFrames> fast;
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, BlockFrames / k);
        GenerateBlock(fast.data(), n * k);
        for (int f = 0; f < n; ++f)
            for (int side = 0; side < 2; ++side) {
                int32_t sum = 0;
                for (int i = 0; i < k; ++i) sum += fast[static_cast<size_t>(2 * (f * k + i) + side)];
                stereo[2 * (done + f) + side] = sum / k;
            }
        done += n;
    }
}

}  // namespace kobri::standin::sound
