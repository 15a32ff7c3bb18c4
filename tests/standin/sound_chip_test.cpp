// The chip and the resampler on their own: the chip's output does not depend on how its
// time is cut into calls (its channels run over blocks of frames, and the envelope clock,
// the LFO and the SSG's step pattern carry across them), and the resampler stands on the
// exact positions of its outputs. The chip's facts as a YM2608 shows them, measured on its
// output: the SSG's tone, noise and envelope rates and its levels, FM pitch, channels 4-6
// and 29h, the prescaler, the envelope's fastest and slowest rates, the carriers' sum, ADPCM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "standin/sound/opna.h"
#include "standin/sound/opna_registers.h"
#include "standin/sound/resampler.h"

namespace kobri::standin::sound {
namespace {

// Register traffic over every part of the chip: all algorithms, feedback, rates, levels,
// detune and multiple, the LFO, channel 3's mode, keys, the SSG's tone, noise, mixer and
// envelope, the rhythm's levels, channels 4-6 on and off, the prescaler.
void RandomWrites(Opna& chip, std::mt19937& rng) {
    for (int w = static_cast<int>(rng() % 12); w > 0; --w) {
        const uint32_t kind = rng() % 10;
        auto value = static_cast<uint8_t>(rng());
        uint16_t address;
        if (kind == 0) address = reg::KeyOnOff;
        else if (kind == 1) address = static_cast<uint16_t>(rng() % (reg::SsgEnvelopeShape + 1));
        else if (kind == 2) address = reg::LfoControl;
        else if (kind == 3) address = reg::TimerControl, value &= 0xC0;
        else if (kind == 4) address = static_cast<uint16_t>(reg::RhythmKey + rng() % 0x0E);
        else if (kind == 6 && rng() % 8 == 0) address = static_cast<uint16_t>(reg::ModeEnable + (rng() % 2) * 4 + rng() % 3);  // 29h, 2Dh-2Fh
        else address = static_cast<uint16_t>((rng() & 1) * reg::SecondBank + reg::DetuneMultiple + rng() % 0x88);
        if (kind == 5 && (address & 0xF0) == reg::TotalLevel) value &= 0x3F;  // audible levels more often
        chip.Write(address, value);
    }
}

TEST(SoundChip, OutputIsTheSameHoweverItsTimeIsCut) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        Opna whole, pieces;
        std::mt19937 writes_a(seed), writes_b(seed), cuts(seed + 100);
        size_t heard = 0;
        for (int round = 0; round < 150; ++round) {
            RandomWrites(whole, writes_a);
            RandomWrites(pieces, writes_b);
            const int frames = 1 + static_cast<int>(cuts() % 900);
            std::vector<int32_t> a(2 * static_cast<size_t>(frames)), b(a.size());
            whole.Generate(a.data(), frames);
            // The same span in pieces of 1 to 300 frames, across the block size and the
            // envelope clock's period of 3.
            for (int done = 0; done < frames;) {
                const int n = std::min(frames - done, 1 + static_cast<int>(cuts() % 300));
                pieces.Generate(b.data() + 2 * done, n);
                done += n;
            }
            ASSERT_EQ(a, b) << "round " << round;
            for (int32_t v : a) heard += v != 0;
        }
        EXPECT_GT(heard, 10000u);  // the traffic made sound, so the comparison means something
    }
}

// The left side of `seconds` of the chip's output.
std::vector<double> Play(Opna& chip, double seconds) {
    const int frames = static_cast<int>(seconds * ChipRateHz);
    std::vector<int32_t> stereo(2 * static_cast<size_t>(frames));
    chip.Generate(stereo.data(), frames);
    std::vector<double> left(static_cast<size_t>(frames));
    for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i];
    return left;
}

std::vector<double> Slice(const std::vector<double>& x, double from_s, double to_s) {
    const auto a = static_cast<size_t>(from_s * ChipRateHz), b = std::min(x.size(), static_cast<size_t>(to_s * ChipRateHz));
    return {x.begin() + static_cast<std::ptrdiff_t>(a), x.begin() + static_cast<std::ptrdiff_t>(b)};
}

double Rms(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// Cycles a second: upward crossings of the mean, first to last.
double CrossingHz(const std::vector<double>& x) {
    const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
    std::vector<size_t> at;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < mean && x[i] >= mean) at.push_back(i);
    if (at.size() < 3) return 0;
    return static_cast<double>(at.size() - 1) * ChipRateHz / static_cast<double>(at.back() - at.front());
}

// Changes of sign a second (the mean taken away), zeros skipped.
double SignChangesPerSecond(const std::vector<double>& x) {
    const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
    size_t changes = 0;
    int last = 0;
    for (double v : x) {
        const int sign = v > mean ? 1 : v < mean ? -1 : 0;
        if (sign != 0 && last != 0 && sign != last) ++changes;
        if (sign != 0) last = sign;
    }
    return static_cast<double>(changes) * ChipRateHz / static_cast<double>(x.size());
}

void SsgTone(Opna& chip, int period) {
    chip.Write(reg::SsgTone(0), static_cast<uint8_t>(period));
    chip.Write(reg::SsgTone(0) + 1, static_cast<uint8_t>(period >> 8));
}

TEST(SoundChip, SsgToneSoundsAtTheChipClockOver64TimesItsPeriod) {
    // 7.9872 MHz / 64 = 124 800 / period: period 284 (the o4 a of the driver's table) is
    // 439.4 Hz, an octave above FM's o4 a.
    for (int period : {3816, 1000, 284, 142, 71, 30}) {
        SCOPED_TRACE(period);
        Opna chip;
        chip.Write(reg::SsgMixer, 0x3E);
        chip.Write(reg::SsgLevel, 15);
        SsgTone(chip, period);
        const double hz = CrossingHz(Play(chip, 1.0));
        EXPECT_NEAR(hz, 124800.0 / period, 124800.0 / period * 0.002);
    }
}

TEST(SoundChip, SsgLevelsFollowTheChipsOwnCurve) {
    // dB under level 15, as an accurate model of the chip plays them: 3 dB steps would
    // put level 1 at 42 and level 4 at 33.
    struct Case {
        uint8_t level;
        double db;
    };
    const auto full = [] {
        Opna chip;
        chip.Write(reg::SsgMixer, 0x3E);
        chip.Write(reg::SsgLevel, 15);
        SsgTone(chip, 284);
        return Rms(Play(chip, 0.2));
    }();
    for (const Case& c : {Case{14, 2.75}, Case{11, 11.97}, Case{8, 20.24}, Case{4, 31.41}, Case{1, 41.36}}) {
        SCOPED_TRACE(int{c.level});
        Opna chip;
        chip.Write(reg::SsgMixer, 0x3E);
        chip.Write(reg::SsgLevel, c.level);
        SsgTone(chip, 284);
        EXPECT_NEAR(20 * std::log10(full / Rms(Play(chip, 0.2))), c.db, 0.2);
    }
}

TEST(SoundChip, SsgNoiseShiftsAt124800OverItsPeriod) {
    // A random bit changes at every other shift: half the shift rate in changes of sign.
    for (int np : {8, 16, 31}) {
        SCOPED_TRACE(np);
        Opna chip;
        chip.Write(reg::SsgMixer, 0x37);
        chip.Write(reg::SsgLevel, 15);
        chip.Write(reg::SsgNoisePeriod, static_cast<uint8_t>(np));
        const double want = 124800.0 / np / 2;
        EXPECT_NEAR(SignChangesPerSecond(Play(chip, 1.0)), want, want * 0.06);
    }
}

TEST(SoundChip, SsgEnvelopeTakesOneStepEvery8EpCyclesOf1_9968MHz) {
    struct Case {
        uint8_t shape;
        uint16_t period;
        double cycle_ms;  // 32 steps a leg, one leg (saws) or two (triangles) a cycle
    };
    const Case cases[] = {
        {0x0E, 32, 8.205}, {0x0A, 32, 8.205}, {0x08, 32, 4.103}, {0x0C, 32, 4.103},
        {0x0E, 300, 76.92}, {0x08, 1000, 128.2}, {0x0C, 7, 0.8974},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.shape} << " " << std::dec << c.period);
        Opna chip;
        chip.Write(reg::SsgMixer, 0x3F);  // tone and noise off: the level alone, as the envelope moves it
        chip.Write(reg::SsgLevel, 0x10);
        chip.Write(reg::SsgEnvelopePeriodLow, static_cast<uint8_t>(c.period));
        chip.Write(reg::SsgEnvelopePeriodHigh, static_cast<uint8_t>(c.period >> 8));
        chip.Write(reg::SsgEnvelopeShape, c.shape);
        const double hz = CrossingHz(Play(chip, 1.0));
        EXPECT_NEAR(1000 / hz, c.cycle_ms, c.cycle_ms * 0.005);
    }
}

// One FM channel: algorithm 7, operators of multiple 1 at TL `levels` (operator 1-4), the
// fastest attack, no decay, the given release.
void FmVoice(Opna& chip, int ch, std::array<uint8_t, 4> levels, uint8_t decay = 0, uint8_t release = 15, uint8_t block = 4) {
    for (int op = 0; op < 4; ++op) {
        const int order = reg::OrderOfOperator(op);
        chip.Write(reg::OperatorRegister(reg::DetuneMultiple, ch, order), 1);
        chip.Write(reg::OperatorRegister(reg::TotalLevel, ch, order), levels[static_cast<size_t>(op)]);
        chip.Write(reg::OperatorRegister(reg::KeyScaleAttack, ch, order), 31);
        chip.Write(reg::OperatorRegister(reg::AmDecay, ch, order), decay);
        chip.Write(reg::OperatorRegister(reg::SustainRate, ch, order), 0);
        chip.Write(reg::OperatorRegister(reg::SustainRelease, ch, order), static_cast<uint8_t>(0xF0 | release));
    }
    chip.Write(reg::ChannelRegister(reg::FeedbackAlgorithm, ch), 7);
    chip.Write(reg::ChannelRegister(reg::PanSensitivity, ch), reg::BothSides);
    chip.Write(reg::ChannelRegister(reg::BlockFnumHigh, ch), static_cast<uint8_t>((block << 3) | 0x04));
    chip.Write(reg::ChannelRegister(reg::FnumLow, ch), 0x10);  // F-number 410h
}

constexpr std::array<uint8_t, 4> OneCarrier = {127, 127, 127, 0};

TEST(SoundChip, FmPitchFollowsTheBlockFromO4aAt220Hz) {
    // F-number 410h x 2^block x 55 466.7 / 2^21: block 3 (MML o4) is 220.05 Hz.
    for (int block = 0; block < 8; ++block) {
        SCOPED_TRACE(block);
        Opna chip;
        FmVoice(chip, 0, OneCarrier, 0, 15, static_cast<uint8_t>(block));
        chip.Write(reg::KeyOnOff, reg::KeyValue(0, 0x0F));
        const double want = 220.05 * std::exp2(block - 3);
        EXPECT_NEAR(CrossingHz(Play(chip, block < 2 ? 2.0 : 0.5)), want, want * 0.001);
    }
}

TEST(SoundChip, ChannelsFourToSixAreHeardOnlyWith29hBit7) {
    for (int ch = 0; ch < 6; ++ch) {
        SCOPED_TRACE(ch);
        Opna chip;
        FmVoice(chip, ch, OneCarrier);
        chip.Write(reg::KeyOnOff, reg::KeyValue(ch, 0x0F));
        const double before = Rms(Play(chip, 0.1));
        chip.Write(reg::ModeEnable, reg::SixChannels);
        const double after = Rms(Play(chip, 0.1));  // keyed before: it sounds at once
        chip.Write(reg::ModeEnable, 0);
        const double cleared = Rms(Play(chip, 0.1));
        EXPECT_GT(after, 4000);
        EXPECT_EQ(before > 4000, ch < 3);
        EXPECT_EQ(cleared > 4000, ch < 3);
        if (ch >= 3) {
            EXPECT_EQ(before, 0.0);
            EXPECT_EQ(cleared, 0.0);
        }
    }
}

TEST(SoundChip, PrescalerWritesSelectTheClocks) {
    struct Case {
        std::vector<uint16_t> writes;
        double fm, ssg;  // times the normal rates
    };
    const Case cases[] = {
        {{}, 1, 1},
        {{0x2D}, 1, 1},
        {{0x2E}, 2, 2},
        {{0x2D, 0x2E}, 2, 2},
        {{0x2F}, 3, 4},
        {{0x2D, 0x2E, 0x2F}, 3, 4},  // all three in order: the fastest
        {{0x2F, 0x2E}, 3, 4},        // 2Eh acts only from the normal clocks
        {{0x2F, 0x2D}, 1, 1},
        {{0x2E, 0x2D}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writes.size());
        Opna fm, ssg;
        for (uint16_t a : c.writes) {
            fm.Write(a, 0);
            ssg.Write(a, 0);
        }
        FmVoice(fm, 0, OneCarrier, 0, 15, 2);  // 110 Hz
        fm.Write(reg::KeyOnOff, reg::KeyValue(0, 0x0F));
        ssg.Write(reg::SsgMixer, 0x3E);
        ssg.Write(reg::SsgLevel, 15);
        SsgTone(ssg, 1136);  // 109.9 Hz
        EXPECT_NEAR(CrossingHz(Play(fm, 0.5)), 110.02 * c.fm, 0.3 * c.fm);
        EXPECT_NEAR(CrossingHz(Play(ssg, 0.5)), 124800.0 / 1136 * c.ssg, 0.3 * c.ssg);
    }
}

// Milliseconds from the start of `x` until its peak level falls 60 dB below the first
// half millisecond's.
double MsTo60dBDown(const std::vector<double>& x) {
    const auto window = static_cast<size_t>(ChipRateHz / 2000);
    auto peak = [&](size_t at) {
        double p = 0;
        for (size_t i = at; i < std::min(x.size(), at + window); ++i) p = std::max(p, std::abs(x[i]));
        return p;
    };
    const double first = peak(0);
    for (size_t at = 0; at < x.size(); at += window / 4)
        if (peak(at) < first / 1000) return 1000.0 * static_cast<double>(at) / ChipRateHz;
    return 1e9;
}

TEST(SoundChip, EnvelopeRatesAtTheEndsOfTheTableStepAsTheChipDoes) {
    // The top four rates all move 8 steps a clock: 640 steps (60 dB) in 80 clocks, 4.3 ms.
    // F-number 410h at block 4 has key code 18, which adds 2 to a rate (4 at block 6).
    struct Fast {
        const char* name;
        uint8_t decay, release, block;
        bool release_phase;
        double ms;
    };
    const Fast fast[] = {
        {"DR 31 (rate 63)", 31, 15, 4, false, 4.33}, {"DR 30 (rate 62)", 30, 15, 4, false, 4.33},
        {"DR 29 (rate 60)", 29, 15, 4, false, 4.33}, {"DR 28 (rate 58)", 28, 15, 4, false, 5.6},
        {"RR 15 (rate 63)", 0, 15, 4, true, 4.33},   {"RR 14 at block 6 (rate 61)", 0, 14, 6, true, 4.33},
        {"RR 14 (rate 60)", 0, 14, 4, true, 4.33},
    };
    for (const Fast& c : fast) {
        SCOPED_TRACE(c.name);
        Opna chip;
        FmVoice(chip, 0, OneCarrier, c.decay, c.release, c.block);
        chip.Write(reg::KeyOnOff, reg::KeyValue(0, 0x0F));
        if (c.release_phase) {
            Play(chip, 0.05);
            chip.Write(reg::KeyOnOff, reg::KeyValue(0, 0));
        }
        EXPECT_NEAR(MsTo60dBDown(Play(chip, 0.05)), c.ms, 0.3);
    }
    // Rates 2-7: 2 and 3 step half of every 2048th clock, 4 and 5 half of every 1024th,
    // 6 and 7 three quarters of them (0.094 dB a step).
    struct Slow {
        uint8_t decay, block;
        double db_per_s;
    };
    const Slow slow[] = {{1, 0, 0.425}, {1, 2, 0.425}, {1, 4, 0.849}, {1, 6, 0.849}, {2, 4, 1.274}, {2, 6, 1.274}, {3, 4, 1.699}};
    for (const Slow& c : slow) {
        SCOPED_TRACE(testing::Message() << "DR " << int{c.decay} << " block " << int{c.block});
        Opna chip;
        FmVoice(chip, 0, OneCarrier, c.decay, 15, c.block);
        chip.Write(reg::KeyOnOff, reg::KeyValue(0, 0x0F));
        const auto x = Play(chip, 8.0);
        const double fall = 20 * std::log10(Rms(Slice(x, 1.0, 2.0)) / Rms(Slice(x, 7.0, 8.0)));
        EXPECT_NEAR(fall / 6, c.db_per_s, c.db_per_s * 0.04);
    }
}

TEST(SoundChip, CarriersAddUpBeyondOneOperatorsRange) {
    // Three or four carriers at full level in phase: 9.5 and 12 dB above one.
    Opna one, three, four;
    FmVoice(one, 0, OneCarrier);
    FmVoice(three, 0, {127, 0, 0, 0});
    FmVoice(four, 0, {0, 0, 0, 0});
    for (Opna* chip : {&one, &three, &four}) chip->Write(reg::KeyOnOff, reg::KeyValue(0, 0x0F));
    const double base = Rms(Play(one, 0.2));
    EXPECT_NEAR(20 * std::log10(Rms(Play(three, 0.2)) / base), 9.54, 0.05);
    EXPECT_NEAR(20 * std::log10(Rms(Play(four, 0.2)) / base), 12.04, 0.05);
}

// 4-bit codes for `x` as the chip's ADPCM decodes them, two to a byte, high nibble first.
std::vector<uint8_t> AdpcmEncode(const std::vector<double>& x) {
    static constexpr int Scale[8] = {57, 57, 57, 57, 77, 102, 128, 153};
    int value = 0, step = 127;
    std::vector<uint8_t> bytes((x.size() + 1) / 2);
    for (size_t i = 0; i < x.size(); ++i) {
        const double diff = x[i] - value;
        int best = 0;
        for (int q = 1; q < 8; ++q)
            if (std::abs(std::abs(diff) - step * (2 * q + 1) / 8) < std::abs(std::abs(diff) - step * (2 * best + 1) / 8)) best = q;
        const int delta = step * (2 * best + 1) / 8;
        value = std::clamp(value + (diff < 0 ? -delta : delta), -32768, 32767);
        step = std::clamp(step * Scale[best] / 64, 127, 24576);
        const auto code = static_cast<uint8_t>((diff < 0 ? 8 : 0) | best);
        bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] | ((i & 1) ? code : code << 4));
    }
    return bytes;
}

// Plays `memory` from address 0 to its end (32-byte units), at delta-N `delta_n`.
void AdpcmPlay(Opna& chip, const std::vector<uint8_t>& memory, uint16_t delta_n, bool repeat) {
    chip.adpcm().LoadMemory(0, memory);
    const auto stop = static_cast<uint16_t>(memory.size() / 32 - 1);
    chip.Write(reg::AdpcmOutput, reg::BothSides | reg::AdpcmWideMemory);
    chip.Write(reg::AdpcmStopLow, static_cast<uint8_t>(stop));
    chip.Write(reg::AdpcmStopHigh, static_cast<uint8_t>(stop >> 8));
    chip.Write(reg::AdpcmDeltaNLow, static_cast<uint8_t>(delta_n));
    chip.Write(reg::AdpcmDeltaNHigh, static_cast<uint8_t>(delta_n >> 8));
    chip.Write(reg::AdpcmLevel, 255);
    chip.Write(reg::AdpcmControl, repeat ? reg::AdpcmStartRepeat : reg::AdpcmStart);
}

// The level of `x` at `hz` (Goertzel), as an amplitude.
double AmplitudeAt(const std::vector<double>& x, double hz) {
    const double w = 2 * M_PI * hz / ChipRateHz;
    double re = 0, im = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(x.size()));
        re += x[i] * hann * std::cos(w * static_cast<double>(i));
        im -= x[i] * hann * std::sin(w * static_cast<double>(i));
    }
    return 4 * std::hypot(re, im) / static_cast<double>(x.size());
}

TEST(SoundChip, AdpcmInterpolatesBetweenItsDecodedSamples) {
    // A 1 kHz sine recorded at 16 kHz, played at 16 kHz (delta-N 49BAh): the images at
    // 15 and 17 kHz stand some 24 dB under it (a held sample would leave them at 12 dB).
    std::vector<double> sine(16000);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = 16000 * std::sin(2 * M_PI * 1000 * static_cast<double>(i) / 16000);
    Opna chip;
    AdpcmPlay(chip, AdpcmEncode(sine), 0x49BA, false);
    const auto x = Slice(Play(chip, 0.9), 0.2, 0.8);
    const double tone = AmplitudeAt(x, 1000 * 0x49BA / 65536.0 * ChipRateHz / 16000);
    for (double image : {15000.0, 17000.0}) {
        SCOPED_TRACE(image);
        const double hz = image * 0x49BA / 65536.0 * ChipRateHz / 16000;
        EXPECT_GT(20 * std::log10(tone / AmplitudeAt(x, hz)), 20.0);
    }
}

TEST(SoundChip, AdpcmAtFullLevelStandsAsTheChipMixesItBesideFm) {
    // A sine of amplitude 16 000 at level 255: 5.8 dB above one FM carrier at full level
    // (peak 8191), as the accurate model plays the two.
    std::vector<double> sine(8000);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = 16000 * std::sin(2 * M_PI * 500 * static_cast<double>(i) / 16000);
    Opna pcm, fm;
    AdpcmPlay(pcm, AdpcmEncode(sine), 0x49BA, false);
    FmVoice(fm, 0, OneCarrier);
    fm.Write(reg::KeyOnOff, reg::KeyValue(0, 0x0F));
    EXPECT_NEAR(20 * std::log10(Rms(Slice(Play(pcm, 0.4), 0.1, 0.4)) / Rms(Play(fm, 0.3))), 5.77, 0.2);
}

TEST(SoundChip, AdpcmRepeatsOnAFreshDecoderFromTheSamplesLastCode) {
    // The chip takes the stop address at a byte's last nibble and starts the repeat before
    // decoding it: every later pass begins with that code on a fresh decoder. Small codes,
    // the last one the largest up (+15/8 of the step, the step 2.4 times): the later passes
    // stand 250 above the first, 17.8 times their ripple, as an accurate model of the chip
    // plays the same sample.
    std::vector<uint8_t> memory(32 * 4, 0x08);  // +1/8, -1/8 of the step: near zero
    memory.back() = 0x07;
    Opna chip;
    AdpcmPlay(chip, memory, 0x49BA, true);
    const double pass_s = 256 / (0x49BA / 65536.0 * ChipRateHz);
    const auto x = Play(chip, 4 * pass_s);
    auto mean = [&](int pass) {
        const auto y = Slice(x, (pass + 0.1) * pass_s, (pass + 0.9) * pass_s);
        return std::accumulate(y.begin(), y.end(), 0.0) / static_cast<double>(y.size());
    };
    EXPECT_NEAR(mean(0), 0, 15);
    EXPECT_NEAR(mean(1), mean(2), 1);
    EXPECT_NEAR(mean(1) - mean(0), 249, 10);
}

// The residual of `out` (every `stride`-th sample from `first`) against a sine of `hz`
// at `rate`, its gain fitted: what a resampler leaves beside the sine it was given.
double Residual(const std::vector<int16_t>& out, size_t first, double hz, double rate, double sign) {
    double sx = 0, ss = 0;
    const size_t frames = out.size() / 2;
    for (size_t j = 1000; j + 100 < frames; ++j) {
        const double s = sign * std::sin(2 * M_PI * hz * static_cast<double>(j) / rate);
        sx += out[2 * j + first] * s;
        ss += s * s;
    }
    const double gain = sx / ss;
    double error = 0;
    size_t count = 0;
    for (size_t j = 1000; j + 100 < frames; ++j, ++count)
        error += std::pow(out[2 * j + first] - gain * sign * std::sin(2 * M_PI * hz * static_cast<double>(j) / rate), 2);
    return std::sqrt(error / static_cast<double>(count));
}

std::vector<int16_t> ResampledSine(double hz, double out_rate) {
    Resampler resampler(ChipRateHz, out_rate);
    std::vector<int32_t> in;
    for (int i = 0; i < 55467; ++i) {
        const auto v = static_cast<int32_t>(std::lround(20000 * std::sin(2 * M_PI * hz * i / ChipRateHz)));
        in.push_back(v);
        in.push_back(-v);
    }
    std::vector<int16_t> out;
    for (size_t at = 0; at < in.size() / 2;) {
        const int n = static_cast<int>(std::min<size_t>(in.size() / 2 - at, 777));
        resampler.Process(in.data() + 2 * at, n, out);
        at += static_cast<size_t>(n);
    }
    return out;
}

TEST(SoundChip, ResamplerOutputsStandOnTheirExactPositions) {
    // A 5 kHz sine from the chip's rate to 48 and 44.1 kHz: beside the sine itself (its gain
    // fitted) only the 16-bit rounding is left, about 0.4. An output taken a fraction of an
    // input frame off its position (the nearest of 256 phases) would leave some 9.
    for (double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        const auto out = ResampledSine(5000, rate);
        ASSERT_GT(out.size(), static_cast<size_t>(2 * 0.99 * rate));
        EXPECT_LT(Residual(out, 0, 5000, rate, 1), 1.0);
        EXPECT_LT(Residual(out, 1, 5000, rate, -1), 1.0);
    }
}

}  // namespace
}  // namespace kobri::standin::sound
