#include "standin/sound/opna.h"

#include <algorithm>
#include <cmath>

namespace kobri::standin::sound {

namespace {

// Quarter-wave log-sine: -log2(sin) in 1/256 steps, sampled at the middle of each of the
// 256 steps of the quarter wave.
const std::array<uint16_t, 256> LogSine = [] {
    std::array<uint16_t, 256> t = {};
    for (int i = 0; i < 256; ++i)
        t[static_cast<size_t>(i)] = static_cast<uint16_t>(std::lround(-std::log2(std::sin((2 * i + 1) * M_PI / 1024.0)) * 256.0));
    return t;
}();

// 2^(-i/256) as a 14-bit value: the way back from the log domain.
const std::array<uint16_t, 256> Exponent = [] {
    std::array<uint16_t, 256> t = {};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint16_t>(std::lround(8191.0 * std::pow(2.0, -i / 256.0)));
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
// Register offset of operators 1-4 within a channel's block.
constexpr std::array<int, 4> SlotOffset = {0x0, 0x8, 0x4, 0xC};

}  // namespace

void Opna::Reset() {
    regs_ = {};
    ops_ = {};
    channels_ = {};
    eg_counter_ = 0;
    eg_divider_ = 0;
    lfo_count_ = 0;
    lfo_step_ = 0;
    ssg_.Reset();
    rhythm_.Reset();
    adpcm_.Reset();
    for (int ch = 0; ch < 6; ++ch) {
        regs_[static_cast<size_t>((ch / 3) * 0x100 + 0xB4 + ch % 3)] = 0xC0;
        DecodeChannel(ch);
        for (int slot = 0; slot < 4; ++slot) DecodeOperator(ch, slot);
    }
}

void Opna::DecodeOperator(int ch, int slot) {
    Operator& op = ops_[static_cast<size_t>(ch * 4 + slot)];
    op.total_level = static_cast<uint16_t>(Bits(OpReg(0x40, ch, slot), 0, 7) << 3);
    op.am = Bits(OpReg(0x60, ch, slot), 7, 1) != 0;
    op.rates[0] = static_cast<uint8_t>(Bits(OpReg(0x50, ch, slot), 0, 5));
    op.rates[1] = static_cast<uint8_t>(Bits(OpReg(0x60, ch, slot), 0, 5));
    op.rates[2] = static_cast<uint8_t>(Bits(OpReg(0x70, ch, slot), 0, 5));
    op.rates[3] = static_cast<uint8_t>(2 * Bits(OpReg(0x80, ch, slot), 0, 4) + 1);
    op.key_scale_shift = static_cast<uint8_t>(3 - Bits(OpReg(0x50, ch, slot), 6, 2));
    const uint32_t sl = Bits(OpReg(0x80, ch, slot), 4, 4);
    op.sustain_level = static_cast<uint16_t>((sl == 15 ? 31u : sl) << 5);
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
    const uint8_t b0 = ChReg(0xB0, ch), b4 = ChReg(0xB4, ch);
    c.algorithm = static_cast<uint8_t>(Bits(b0, 0, 3));
    c.feedback_shift = static_cast<uint8_t>(Bits(b0, 3, 3) ? 10 - Bits(b0, 3, 3) : 0);
    c.pm = static_cast<uint8_t>(Bits(b4, 0, 3));
    c.am_shift = AmShift[Bits(b4, 4, 2)];
    c.left = (b4 & 0x80) != 0;
    c.right = (b4 & 0x40) != 0;
    UpdateQuiet(ch);
}

uint8_t Opna::OpReg(int base, int ch, int slot) const {
    return regs_[static_cast<size_t>((ch / 3) * 0x100 + base + ch % 3 + SlotOffset[static_cast<size_t>(slot)])];
}

uint8_t Opna::ChReg(int base, int ch) const { return regs_[static_cast<size_t>((ch / 3) * 0x100 + base + ch % 3)]; }

void Opna::UpdateIncrement(int ch, int slot) {
    Operator& op = ops_[static_cast<size_t>(ch * 4 + slot)];
    uint8_t low = ChReg(0xA0, ch), high = ChReg(0xA4, ch);
    // Channel 3 in its special mode: operators 1-3 take the extra frequencies.
    if (ch == 2 && Bits(regs_[0x27], 6, 2) != 0 && slot != 3) {
        static constexpr uint8_t Extra[3] = {0x09, 0x0A, 0x08};
        low = regs_[0xA0 + Extra[slot]];
        high = regs_[0xA4 + Extra[slot]];
    }
    const uint32_t fnum = low | (Bits(high, 0, 3) << 8), block = Bits(high, 3, 3);
    const uint32_t f11 = Bits(fnum, 10, 1), f10 = Bits(fnum, 9, 1), f9 = Bits(fnum, 8, 1), f8 = Bits(fnum, 7, 1);
    const uint32_t n3 = (f11 & (f10 | f9 | f8)) | ((f11 ^ 1) & f10 & f9 & f8);
    op.key_code = static_cast<uint8_t>((block << 2) | (f11 << 1) | n3);

    int32_t base = static_cast<int32_t>((fnum << block) >> 1);
    const uint8_t r30 = OpReg(0x30, ch, slot);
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
            const uint32_t rate = 2 * Bits(OpReg(0x50, ch, slot), 0, 5) + (op.key_code >> (3 - Bits(OpReg(0x50, ch, slot), 6, 2)));
            if (Bits(OpReg(0x50, ch, slot), 0, 5) != 0 && rate >= 62) op.att = 0;
        } else if (!on && op.keyed) {
            op.keyed = false;
            op.phase = EnvelopePhase::Release;
        }
    }
    UpdateQuiet(ch);
}

void Opna::Write(uint16_t address, uint8_t value) {
    address &= 0x1FF;
    regs_[address] = value;
    if (address < 0x10) return ssg_.Write(static_cast<uint8_t>(address), value);
    if (address < 0x20) return rhythm_.Write(static_cast<uint8_t>(address), value);
    if (address >= 0x100 && address < 0x110) return adpcm_.Write(static_cast<uint8_t>(address - 0x100), value);
    const int reg = address & 0xFF, bank = address >> 8;
    if (bank == 0 && reg == 0x28) {
        const int c = value & 3;
        if (c == 3) return;
        KeyOn(c + ((value & 4) ? 3 : 0), static_cast<uint8_t>(value >> 4));
        return;
    }
    if (bank == 0 && reg == 0x27) return UpdateChannel(2);
    if (reg < 0x30) return;
    const int c = reg & 3;
    if (c == 3) return;
    const int ch = bank * 3 + c;
    if ((reg >= 0x30 && reg < 0x40) || (reg >= 0xA0 && reg < 0xA8)) UpdateChannel(ch);
    if (bank == 0 && reg >= 0xA8 && reg < 0xB0) UpdateChannel(2);
    if (reg >= 0x50 && reg < 0x60) UpdateChannel(ch);
    if (reg >= 0x40 && reg < 0xA0) {
        static constexpr int SlotOf[4] = {0, 2, 1, 3};  // register offset / 4 to operator
        DecodeOperator(ch, SlotOf[(reg >> 2) & 3]);
    }
    if (reg >= 0xB0 && reg < 0xB8) DecodeChannel(ch);
}

void Opna::ClockEnvelopes() {
    ++eg_counter_;
    for (Operator& op : ops_) {
        if (op.phase == EnvelopePhase::Release && op.att >= 1023) continue;
        const uint32_t r = op.rates[static_cast<size_t>(op.phase)];
        if (r == 0) continue;
        const uint32_t rate = std::min<uint32_t>(63, 2 * r + (op.key_code >> op.key_scale_shift));
        uint32_t inc = 0;
        if (rate < 48) {
            const uint32_t shift = 11 - rate / 4;
            if ((eg_counter_ & ((1u << shift) - 1)) != 0) continue;
            inc = SlowSteps[rate & 3][(eg_counter_ >> shift) & 7];
        } else {
            inc = uint32_t{FastSteps[rate & 3][eg_counter_ & 7]} << ((rate - 48) / 4);
        }
        if (inc == 0) continue;
        int32_t att = op.att;
        if (op.phase == EnvelopePhase::Attack) {
            if (rate >= 62) att = 0;
            else att += (~att * static_cast<int32_t>(inc)) >> 4;
            if (att <= 0) {
                att = 0;
                op.phase = EnvelopePhase::Decay;
            }
        } else {
            att = std::min<int32_t>(1023, att + static_cast<int32_t>(inc));
        }
        if (op.phase == EnvelopePhase::Decay && att >= op.sustain_level) op.phase = EnvelopePhase::Sustain;
        op.att = static_cast<uint16_t>(att);
    }
    for (int ch = 0; ch < 6; ++ch) UpdateQuiet(ch);
}

int32_t Opna::OperatorOutput(const Operator& op, int32_t modulation, uint32_t am) const {
    const uint32_t total = op.att + op.total_level + (op.am ? am : 0);
    if (total >= 1023) return 0;
    const uint32_t index = ((op.phase_acc >> 10) + static_cast<uint32_t>(modulation)) & 1023;
    uint32_t q = index & 255;
    if (index & 256) q = 255 - q;
    const uint32_t level = LogSine[q] + (total << 2);
    if (level >= 14 * 256) return 0;
    const int32_t v = Exponent[level & 255] >> (level >> 8);
    return (index & 512) ? -v : v;
}

int32_t Opna::ChannelOutput(int ch) {
    Operator* op = &ops_[static_cast<size_t>(ch * 4)];
    Channel& c = channels_[static_cast<size_t>(ch)];
    const uint32_t alg = c.algorithm;
    const uint32_t factor = (c.pm && (regs_[0x22] & 8)) ? PmFactor[c.pm][lfo_step_] : 65536u;
    const uint32_t am = (lfo_step_ < 64 ? lfo_step_ * 2u : (127u - lfo_step_) * 2u) >> c.am_shift;
    // A channel whose carriers are all silent costs nothing: it sounds again only from a
    // key-on, which starts its phases and its feedback history from nothing anyway.
    const bool quiet = c.quiet;
    auto advance = [&] {
        for (int s = 0; s < 4; ++s) {
            const uint32_t inc = factor == 65536u ? op[s].increment : static_cast<uint32_t>((uint64_t{op[s].increment} * factor) >> 16);
            op[s].phase_acc = (op[s].phase_acc + inc) & 0xFFFFF;
        }
    };
    if (quiet) {
        c.feedback[0] = c.feedback[1] = 0;
        return 0;
    }
    const int32_t self = c.feedback_shift ? (c.feedback[0] + c.feedback[1]) >> c.feedback_shift : 0;
    const int32_t o1 = OperatorOutput(op[0], self, am);
    c.feedback[1] = c.feedback[0];
    c.feedback[0] = o1;
    int32_t o2 = 0, o3 = 0, o4 = 0, out = 0;
    switch (alg) {
    case 0:
        o2 = OperatorOutput(op[1], o1 >> 1, am);
        o3 = OperatorOutput(op[2], o2 >> 1, am);
        out = OperatorOutput(op[3], o3 >> 1, am);
        break;
    case 1:
        o2 = OperatorOutput(op[1], 0, am);
        o3 = OperatorOutput(op[2], (o1 + o2) >> 1, am);
        out = OperatorOutput(op[3], o3 >> 1, am);
        break;
    case 2:
        o2 = OperatorOutput(op[1], 0, am);
        o3 = OperatorOutput(op[2], o2 >> 1, am);
        out = OperatorOutput(op[3], (o1 + o3) >> 1, am);
        break;
    case 3:
        o2 = OperatorOutput(op[1], o1 >> 1, am);
        o3 = OperatorOutput(op[2], 0, am);
        out = OperatorOutput(op[3], (o2 + o3) >> 1, am);
        break;
    case 4:
        o2 = OperatorOutput(op[1], o1 >> 1, am);
        o3 = OperatorOutput(op[2], 0, am);
        o4 = OperatorOutput(op[3], o3 >> 1, am);
        out = o2 + o4;
        break;
    case 5:
        o2 = OperatorOutput(op[1], o1 >> 1, am);
        o3 = OperatorOutput(op[2], o1 >> 1, am);
        o4 = OperatorOutput(op[3], o1 >> 1, am);
        out = o2 + o3 + o4;
        break;
    case 6:
        o2 = OperatorOutput(op[1], o1 >> 1, am);
        o3 = OperatorOutput(op[2], 0, am);
        o4 = OperatorOutput(op[3], 0, am);
        out = o2 + o3 + o4;
        break;
    default:
        o2 = OperatorOutput(op[1], 0, am);
        o3 = OperatorOutput(op[2], 0, am);
        o4 = OperatorOutput(op[3], 0, am);
        out = o1 + o2 + o3 + o4;
        break;
    }
    advance();
    return std::clamp(out, -8191, 8191);
}

void Opna::Generate(int32_t* stereo, int frames) {
    const bool lfo_on = (regs_[0x22] & 8) != 0;
    for (int f = 0; f < frames; ++f) {
        if (++eg_divider_ == 3) {
            eg_divider_ = 0;
            ClockEnvelopes();
        }
        if (lfo_on) {
            if (++lfo_count_ >= LfoPeriods[regs_[0x22] & 7]) {
                lfo_count_ = 0;
                lfo_step_ = static_cast<uint8_t>((lfo_step_ + 1) & 127);
            }
        } else {
            lfo_step_ = 0;
        }
        int32_t left = 0, right = 0;
        for (int ch = 0; ch < 6; ++ch) {
            const int32_t v = ChannelOutput(ch);
            if (channels_[static_cast<size_t>(ch)].left) left += v;
            if (channels_[static_cast<size_t>(ch)].right) right += v;
        }
        // The SSG at full level stands a little above one FM channel at full level.
        std::array<int32_t, 3> ssg;
        ssg_.Generate(ssg);
        const int32_t s = (ssg[0] + ssg[1] + ssg[2]) * 5 / 4;
        left += s;
        right += s;
        int32_t rl, rr;
        rhythm_.Generate(rl, rr);
        int32_t al, ar;
        adpcm_.Generate(al, ar);
        stereo[2 * f] = left + rl + al;
        stereo[2 * f + 1] = right + rr + ar;
    }
}

}  // namespace kobri::standin::sound
