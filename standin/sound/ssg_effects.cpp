/*
 * Keeps the effects as constant frame tables and plays one of them at a time. SsgEffectAt works
 * from the effect number and step alone, walking the frames from the start on each call, so the
 * player needs to store little more than a step count. Start writes nothing to the chip; Advance
 * looks up the state, writes the registers, and calls Stop itself once the step lies past the last
 * frame. The mixer value passed in belongs to the parts: Advance swaps channel 3's bits in a copy
 * of it, and Stop puts it back.
 */
#include "standin/sound/ssg_effects.h"

#include <algorithm>
#include <array>

#include "standin/sound/opna_registers.h"

namespace kobri::standin::sound {

namespace {

constexpr uint8_t T = EffectTone, N = EffectNoise, TN = EffectTone | EffectNoise;

// One step of the effect clock is about 16 ms. Drums: a short attack frame, then the body
// with its pitch falling (period rising) and its level dying away.
constexpr SsgEffectFrame BassDrum[] = {
    {1, 780, 0, 0, 0, T, 15, 0},      // 160 Hz
    {1, 1100, 0, 0, 0, T, 14, 0},
    {6, 1500, 150, 0, 0, T, 13, -16},  // 83 Hz down to 55 Hz
};
constexpr SsgEffectFrame Snare1[] = {
    {1, 624, 0, 6, 0, TN, 15, 0},
    {2, 700, 80, 8, 0, TN, 13, -8},
    {7, 0, 0, 9, 0, N, 11, -12},
};
constexpr SsgEffectFrame LowTom[] = {
    {1, 1100, 0, 0, 0, T, 15, 0},
    {9, 1150, 45, 0, 0, T, 14, -12},
};
constexpr SsgEffectFrame MidTom[] = {
    {1, 800, 0, 0, 0, T, 15, 0},
    {9, 840, 35, 0, 0, T, 14, -12},
};
constexpr SsgEffectFrame HighTom[] = {
    {1, 600, 0, 0, 0, T, 15, 0},
    {9, 630, 25, 0, 0, T, 14, -12},
};
constexpr SsgEffectFrame RimShot[] = {
    {1, 160, 0, 3, 0, TN, 15, 0},
    {2, 170, 0, 0, 0, T, 11, -32},
};
constexpr SsgEffectFrame Snare2[] = {
    {1, 420, 0, 4, 0, TN, 15, 0},
    {6, 0, 0, 5, 1, N, 12, -16},
};
constexpr SsgEffectFrame ClosedHiHat[] = {
    {1, 0, 0, 1, 0, N, 12, 0},
    {2, 0, 0, 1, 0, N, 8, -32},
};
constexpr SsgEffectFrame OpenHiHat[] = {
    {1, 0, 0, 1, 0, N, 13, 0},
    {14, 0, 0, 1, 0, N, 12, -6},
};
constexpr SsgEffectFrame Crash[] = {
    {2, 0, 0, 2, 0, N, 15, 0},
    {40, 0, 0, 3, 0, N, 14, -3},
};
constexpr SsgEffectFrame Ride[] = {
    {1, 60, 0, 2, 0, TN, 13, 0},      // a bell at 2 kHz over the noise
    {24, 62, 0, 2, 0, TN, 11, -3},
};

constexpr std::array<std::span<const SsgEffectFrame>, SsgEffectCount> Effects = {
    BassDrum, Snare1, LowTom, MidTom, HighTom, RimShot, Snare2, ClosedHiHat, OpenHiHat, Crash, Ride,
};

// Channel 3's bits of the mixer (1 = off).
constexpr uint8_t ToneOff = 0x04, NoiseOff = 0x20;

}  // namespace

std::span<const SsgEffectFrame> SsgEffectFrames(int number) {
    if (number < 0 || number >= SsgEffectCount) return {};
    return Effects[static_cast<size_t>(number)];
}

SsgEffectStep SsgEffectAt(int number, uint32_t step, bool* ended) {
    if (ended) *ended = true;
    for (const SsgEffectFrame& f : SsgEffectFrames(number)) {
        // Each frame passed takes its length off step, so what remains counts from the start of
        // the frame it falls in. Effect 0 at step 4 skips frames of 1 and 1 and lands in the third
        // with 2 left.
        if (step >= f.steps) {
            step -= f.steps;
            continue;
        }
        if (ended) *ended = false;
        const int k = static_cast<int>(step);
        SsgEffectStep s;
        s.tone = static_cast<uint16_t>(std::clamp(f.tone + f.tone_sweep * k, 1, 0xFFF));
        s.noise = static_cast<uint8_t>(std::clamp(f.noise + f.noise_sweep * k, 0, 31));
        s.mix = f.mix;
        // Working in eighths lets a level fall by less than one a step. Level 14 with sweep -12
        // gives 112, 100, 88 eighths, which is 14, 12, 11 after the division.
        s.level = static_cast<uint8_t>(std::clamp((f.level * 8 + f.level_sweep * k) / 8, 0, 15));
        return s;
    }
    return {};
}

bool SsgEffectPlayer::Start(int number, int priority) {
    if (SsgEffectFrames(number).empty()) return false;
    // Equal priority passes this test, so a sound replaces another of its own rank.
    if (sounding() && priority_ > priority) return false;
    number_ = number;
    priority_ = priority;
    step_ = 0;
    fresh_ = true;
    written_mixer_ = -1;
    return true;
}

void SsgEffectPlayer::Stop(ChipStream& chip, uint8_t mixer) {
    if (!sounding()) return;
    chip.Write(reg::SsgLevel + 2, 0);
    if (written_mixer_ != mixer) chip.Write(reg::SsgMixer, mixer);
    number_ = -1;
    priority_ = 0;
}

void SsgEffectPlayer::Advance(uint32_t steps, ChipStream& chip, uint8_t mixer, int attenuation, int scale) {
    if (!sounding()) return;
    // The first call after Start ignores `steps`; otherwise a one-step attack frame could be
    // skipped before it was ever written.
    if (fresh_) fresh_ = false;
    else step_ += steps;
    bool ended = false;
    const SsgEffectStep s = SsgEffectAt(number_, step_, &ended);
    if (ended) return Stop(chip, mixer);
    if (s.mix & EffectTone) {
        chip.Write(reg::SsgTone(2), static_cast<uint8_t>(s.tone));
        chip.Write(static_cast<uint16_t>(reg::SsgTone(2) + 1), static_cast<uint8_t>(s.tone >> 8));
    }
    if (s.mix & EffectNoise) chip.Write(reg::SsgNoisePeriod, s.noise);
    // Built afresh from `mixer` on each call, so a change the parts make to channels 1 and 2 gets
    // through while the effect sounds.
    const uint8_t own = static_cast<uint8_t>((mixer & ~(ToneOff | NoiseOff)) | ((s.mix & EffectTone) ? 0 : ToneOff) |
                                             ((s.mix & EffectNoise) ? 0 : NoiseOff));
    if (own != written_mixer_) {
        chip.Write(reg::SsgMixer, own);
        written_mixer_ = own;
    }
    // Attenuation comes off before the scaling, and the fraction is dropped: level 15, attenuation
    // 2, scale 128 gives 13 * 128 / 256 = 6.
    const int level = std::max(0, s.level - attenuation) * std::clamp(scale, 0, 256) / 256;
    chip.Write(reg::SsgLevel + 2, static_cast<uint8_t>(level));
}

}  // namespace kobri::standin::sound
