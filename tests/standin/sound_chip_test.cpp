// The chip and the resampler on their own: the chip's output does not depend on how its
// time is cut into calls (its channels run over blocks of frames, and the envelope clock,
// the LFO and the SSG's step pattern carry across them), and the resampler stands on the
// exact positions of its outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "standin/sound/opna.h"
#include "standin/sound/opna_registers.h"
#include "standin/sound/resampler.h"

namespace kobri::standin::sound {
namespace {

// Register traffic over every part of the chip: all algorithms, feedback, rates, levels,
// detune and multiple, the LFO, channel 3's mode, keys, the SSG's tone, noise, mixer and
// envelope, the rhythm's levels.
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
