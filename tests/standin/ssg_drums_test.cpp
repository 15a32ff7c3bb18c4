// Part K's drums on SSG channel 3 and the effects of "n k", seen in the chip's registers
// tick by tick: each drum's frames, part I muted under them and back after, the accents of
// K's volume, the lowest bit only, the rhythm sounds layered on every bit, "n k" and "n0",
// the noise period a part sets meanwhile. The slow clock is given one step a tick, so that
// the effects' steps fall one to a tick.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "standin/driver_core/sequencer.h"
#include "standin/driver_core/timer_b.h"
#include "standin/sound/opna_registers.h"
#include "standin/sound/sound_driver.h"
#include "standin/sound/ssg_effects.h"
#include "standin/tunes/tune_writer.h"

namespace kobri::standin::sound {
namespace {

// Channel 3's registers after one tick.
struct Channel3 {
    uint16_t tone = 0;
    uint8_t noise = 0;
    bool tone_on = false, noise_on = false;
    uint8_t level = 0;
    uint8_t other_mixer = 0;  // channels 1 and 2's bits
    uint8_t rhythm_keys = 0;  // rhythm sounds keyed on this tick
    bool operator==(const Channel3&) const = default;
};

class Drums {
public:
    explicit Drums(const std::vector<uint8_t>& image, bool layer = true) : image_(image), driver_(kit_) {
        driver_.SetRhythmLayer(layer);
        sequencer_.SetSoundPort(&driver_);
        sequencer_.Start(image_, false);
    }
    Channel3 Tick() {
        // Stop the rhythm sounds so that a key-on shows as one.
        driver_.chip().Write(reg::RhythmKey, reg::RhythmDumpAll);
        sequencer_.Tick();
        // One step of the slow clock a tick: the effects' steps one to a tick.
        SoundMix mix;
        mix.slow_steps = 1;
        driver_.AfterTick(sequencer_, mix);
        std::vector<int32_t> out;
        driver_.RenderChip(TimerBTickNs(sequencer_.timer_b()), out);
        Ssg& ssg = driver_.chip().ssg();
        Channel3 c;
        c.tone = ssg.tone_period(2);
        c.noise = ssg.noise_period();
        c.tone_on = ssg.tone_enabled(2);
        c.noise_on = ssg.noise_enabled(2);
        c.level = ssg.level(2);
        c.other_mixer = ssg.Read(7) & 0x1B;
        for (int s = 0; s < RhythmSounds; ++s)
            if (driver_.chip().rhythm().playing(s)) c.rhythm_keys |= static_cast<uint8_t>(1 << s);
        return c;
    }
    std::vector<Channel3> Ticks(int n) {
        std::vector<Channel3> v;
        for (int i = 0; i < n; ++i) v.push_back(Tick());
        return v;
    }

private:
    std::vector<uint8_t> image_;
    DrumKit kit_ = LoadDrumKit({});
    SoundDriver driver_;
    Sequencer sequencer_;
};

// Consecutive equal states as one.
std::vector<Channel3> Runs(const std::vector<Channel3>& v) {
    std::vector<Channel3> r;
    for (const Channel3& c : v)
        if (r.empty() || !(r.back() == c)) r.push_back(c);
    return r;
}

// The effect's steps as channel 3 shows them, `attenuation` levels down.
std::vector<Channel3> Expected(int number, int attenuation, uint16_t tone_before, uint8_t noise_before) {
    std::vector<Channel3> v;
    uint16_t tone = tone_before;
    uint8_t noise = noise_before;
    for (uint32_t step = 0;; ++step) {
        bool ended = false;
        const SsgEffectStep s = SsgEffectAt(number, step, &ended);
        if (ended) break;
        if (s.mix & EffectTone) tone = s.tone;
        if (s.mix & EffectNoise) noise = s.noise;
        Channel3 c;
        c.tone = tone;
        c.noise = noise;
        c.tone_on = (s.mix & EffectTone) != 0;
        c.noise_on = (s.mix & EffectNoise) != 0;
        c.level = static_cast<uint8_t>(std::max(0, s.level - attenuation));
        v.push_back(c);
    }
    return v;
}

uint16_t PartIPeriod() {
    // o4 a on the SSG: the sequencer's tone of part I.
    TuneWriter w;
    w.Part(8).Note(3, 9, 200);
    const auto image = w.Build();
    Sequencer s;
    s.Start(image, false);
    s.Tick();
    return s.part(8).tone;
}

// Each drum number sounds its frames on channel 3 while part I's note waits under it, then
// part I's note sounds on; the other channels' mixer bits stay as they were.
TEST(SsgDrums, EachDrumPlaysItsFramesOnChannel3AndPartIComesBack) {
    const uint16_t period = PartIPeriod();
    for (int number = 0; number < SsgEffectCount; ++number) {
        SCOPED_TRACE(number);
        TuneWriter w;
        w.Part(8).Volume(10).Note(3, 9, 200);
        int n = 0;
        w.NewPattern(n).Rest(8).Drum(static_cast<uint16_t>(1 << number), 100);
        w.Part(10).Pattern(n);
        Drums d(w.Build(), /*layer=*/false);
        const auto ticks = d.Ticks(120);
        Channel3 part_i;
        part_i.tone = period;
        part_i.tone_on = true;
        part_i.level = 10;
        part_i.other_mixer = 0x18;  // channels 1 and 2: tone on, noise off
        for (int t = 0; t < 8; ++t) EXPECT_EQ(ticks[static_cast<size_t>(t)], part_i) << "tick " << t;
        // The drum's steps, one a tick at this tempo; then part I again.
        auto expected = Expected(number, 0, period, 0);
        for (Channel3& c : expected) c.other_mixer = 0x18;
        const size_t steps = expected.size();
        ASSERT_LT(8 + steps, ticks.size());
        std::vector<Channel3> drum(ticks.begin() + 8, ticks.begin() + 8 + static_cast<long>(steps));
        EXPECT_EQ(Runs(drum), Runs(expected));
        Channel3 back = part_i;
        back.noise = expected.back().noise;  // the drum's noise period stays until a key-on
        EXPECT_EQ(ticks[8 + steps], back);
        EXPECT_EQ(ticks.back(), back);
    }
}

// Part K's volume takes its distance from 15 off every level of the drum.
TEST(SsgDrums, PartKsVolumeAccentsTheDrum) {
    struct Case {
        std::initializer_list<int> k_commands;    // before the pattern
        std::initializer_list<int> in_pattern;    // before the shot
        int attenuation;
    };
    const Case cases[] = {
        {{}, {}, 0},
        {{0xFD, 13}, {}, 2},
        {{}, {0xFD, 10}, 5},
        {{0xFD, 15}, {0xF3, 0xF3, 0xF3}, 3},  // "(" three times
        {{0xFD, 0}, {}, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attenuation);
        TuneWriter w;
        int n = 0;
        w.NewPattern(n).Raw(c.in_pattern).Drum(1, 40);
        w.Part(10).Raw(c.k_commands).Pattern(n);
        Drums d(w.Build(), false);
        const auto ticks = d.Ticks(30);
        const auto expected = Expected(0, c.attenuation, 0, 0);
        std::vector<uint8_t> levels, want;
        for (size_t i = 0; i < expected.size(); ++i) {
            levels.push_back(ticks[i].level);
            want.push_back(expected[i].level);
        }
        EXPECT_EQ(levels, want);
    }
}

// Only the lowest of the shot's bits 0-10 sounds on the SSG; every bit keys its rhythm
// sound (when the layer is on); PPSDRV's bits 11-13 sound nowhere.
TEST(SsgDrums, TheLowestBitOnTheSsgEveryBitOnTheRhythmSounds) {
    constexpr uint8_t BD = 1, SD = 2, TOP = 4, HH = 8, TOM = 16, RIM = 32;
    struct Case {
        uint16_t mask;
        int ssg_drum;  // -1 none
        uint8_t rhythm;
    };
    const Case cases[] = {
        {1, 0, BD}, {2, 1, SD}, {4, 2, TOM}, {8, 3, TOM}, {16, 4, TOM}, {32, 5, RIM}, {64, 6, SD},
        {128, 7, HH}, {256, 8, HH}, {512, 9, TOP}, {1024, 10, TOP},
        {129, 0, BD | HH}, {6, 1, SD | TOM}, {0x0600, 9, TOP}, {0x0240, 6, SD | TOP},
        {0x0800, -1, 0}, {0x2804, 2, TOM},
    };
    for (const bool layer : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.mask) + (layer ? " layered" : " alone"));
            TuneWriter w;
            int n = 0;
            w.NewPattern(n).Drum(c.mask, 60);
            w.Part(10).Pattern(n);
            Drums d(w.Build(), layer);
            const Channel3 first = d.Tick();
            EXPECT_EQ(first.rhythm_keys, layer ? c.rhythm : 0);
            if (c.ssg_drum < 0) {
                EXPECT_EQ(first.level, 0);
                continue;
            }
            const SsgEffectStep s = SsgEffectAt(c.ssg_drum, 0);
            EXPECT_EQ(first.level, s.level);
            EXPECT_EQ(first.tone_on, (s.mix & EffectTone) != 0);
            EXPECT_EQ(first.noise_on, (s.mix & EffectNoise) != 0);
            if (s.mix & EffectTone) { EXPECT_EQ(first.tone, s.tone); }
            if (s.mix & EffectNoise) { EXPECT_EQ(first.noise, s.noise); }
        }
    }
}

// Channel 3 goes to whoever keys on last: part I's note cuts a drum, a drum mutes part I,
// and on one tick the drum wins.
TEST(SsgDrums, PartIAndTheDrumsShareChannel3) {
    const uint16_t period = PartIPeriod();
    const auto crash = Expected(9, 0, 0, 0);
    // The crash from tick 0, part I's note from tick 4: part I from then on.
    {
        TuneWriter w;
        w.Part(8).Rest(4).Volume(9).Note(3, 9, 100);
        int n = 0;
        w.NewPattern(n).Drum(512, 100);
        w.Part(10).Pattern(n);
        Drums d(w.Build(), false);
        const auto ticks = d.Ticks(20);
        for (int t = 0; t < 4; ++t) EXPECT_EQ(ticks[static_cast<size_t>(t)].level, crash[static_cast<size_t>(t)].level);
        for (int t = 4; t < 20; ++t) {
            EXPECT_EQ(ticks[static_cast<size_t>(t)].level, 9) << t;
            EXPECT_EQ(ticks[static_cast<size_t>(t)].tone, period) << t;
            EXPECT_FALSE(ticks[static_cast<size_t>(t)].noise_on) << t;
        }
    }
    // Both on tick 0: the crash sounds its whole length, part I after it.
    {
        TuneWriter w;
        w.Part(8).Volume(9).Note(3, 9, 200);
        int n = 0;
        w.NewPattern(n).Drum(512, 100);
        w.Part(10).Pattern(n);
        Drums d(w.Build(), false);
        const auto ticks = d.Ticks(static_cast<int>(crash.size()) + 2);
        for (size_t t = 0; t < crash.size(); ++t) EXPECT_EQ(ticks[t].level, crash[t].level) << t;
        EXPECT_EQ(ticks[crash.size()].level, 9);
        EXPECT_EQ(ticks[crash.size()].tone, period);
    }
}

// "n k" plays effect k on channel 3 above part I and the drums; "n0" stops it. A noise
// period set meanwhile waits for the next SSG key-on after it.
TEST(SsgDrums, EffectsOfNPlayTheDrumSoundsAndNoiseWaits) {
    const auto snare = Expected(6, 0, 0, 0);
    {
        // G: n6 at tick 0; I: w20 and a note at 2 (muted), a note at 40 (its noise goes out).
        TuneWriter w;
        w.Part(6).Command(0xD4, {6}).Rest(200);
        w.Part(8).Rest(2).Command(0xEE, {20}).Volume(8).Note(3, 9, 38).Note(3, 9, 60);
        int n = 0;
        w.NewPattern(n).Rest(3).Drum(1, 60);  // a drum cannot cut the effect
        w.Part(10).Pattern(n);
        Drums d(w.Build(), false);
        const auto ticks = d.Ticks(45);
        for (size_t t = 0; t < snare.size(); ++t) {
            EXPECT_EQ(ticks[t].level, snare[t].level) << t;
            EXPECT_EQ(ticks[t].noise, snare[t].noise) << t;
        }
        EXPECT_EQ(ticks[snare.size()].level, 8);
        EXPECT_NE(ticks[snare.size()].noise, 20);
        EXPECT_EQ(ticks[40].noise, 20);
    }
    {
        // n9 (the crash), then n0 two ticks later: silent from there, part I absent.
        TuneWriter w;
        w.Part(6).Command(0xD4, {9}).Rest(2).Command(0xD4, {0}).Rest(100);
        Drums d(w.Build(), false);
        const auto ticks = d.Ticks(6);
        EXPECT_GT(ticks[0].level, 0);
        EXPECT_GT(ticks[1].level, 0);
        for (int t = 2; t < 6; ++t) EXPECT_EQ(ticks[static_cast<size_t>(t)].level, 0) << t;
        EXPECT_TRUE(ticks[5].tone_on);  // the mixer as before the effect
        EXPECT_FALSE(ticks[5].noise_on);
    }
}

}  // namespace
}  // namespace kobri::standin::sound
