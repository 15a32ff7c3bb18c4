// The software envelopes and LFOs, the chip's LFO and the slot key-on delay as the chip
// sees them: the registers the sound driver leaves after each tick (SSG level, FM
// F-number, total level, the pan register's sensitivities, key-on), for tunes built here.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/driver_interface.h"
#include "standin/driver_core/driver_core.h"
#include "standin/sound/sound_driver.h"
#include "standin/driver_core/music_commands.h"
#include "standin/sound/opna_registers.h"
#include "standin/tunes/mml.h"
#include "standin/tunes/tune_writer.h"
#include "host_tree.h"

namespace kobri::standin::sound {
namespace {

// A four-operator voice, each operator audible (algorithm 7).
constexpr const char* Voice =
    "@1 7 0  31 0 0 15 0 0 0 1 0 0  31 0 0 15 0 0 0 1 0 0  31 0 0 15 0 0 0 1 0 0  31 0 0 15 0 0 0 1 0 0\n";

// `read` of the chip after each of `ticks` ticks of the tune, the first tick being the one
// that reads the parts' first notes.
std::vector<int> PerTick(const std::vector<uint8_t>& image, int ticks, const std::function<int(Opna&)>& read,
                         const std::vector<std::string>& sample_directories = {}) {
    auto segment = std::make_unique<uint8_t[]>(layout::SegmentBytes);
    DriverCore core(segment.get(), 0xD000, DriverOptions{});
    core.Install();
    EXPECT_TRUE(core.LoadMusic(image, "TEST.M").ok);
    SoundDriver sound(LoadDrumKit({}));
    sound.SetSampleDirectories(sample_directories);
    core.AttachSound(&sound);
    sound.Started(core.sequencer());
    std::vector<int> out;
    std::vector<int32_t> frames;
    for (int t = 0; t < ticks; ++t) {
        core.Tick();
        // The tick's time, so that the chip has taken the writes of the tick.
        frames.clear();
        sound.RenderChip(core.TickPeriodNs(), frames);
        out.push_back(read(sound.chip()));
    }
    return out;
}

std::vector<int> PerTick(const std::string& mml, int ticks, const std::function<int(Opna&)>& read,
                         const std::vector<std::string>& sample_directories = {}) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(CompileMml(std::string(Voice) + mml + "\n", image, error)) << error << "\n" << mml;
    return PerTick(image, ticks, read, sample_directories);
}

int SsgLevelA(Opna& chip) { return chip.Read(0x08) & 0x1F; }
// Part A's F-number (channel 1), less o4 a's (410h): what detune and the pitch LFO add.
int FmPitchA(Opna& chip) { return ((chip.Read(0xA4) & 7) << 8 | chip.Read(0xA0)) - 0x410; }

std::string Show(const std::vector<int>& v) {
    std::string s;
    for (int x : v) s += std::to_string(x) + " ";
    return s;
}

// A tune's MML between `head` and `tail`, and what `read` gives tick by tick.
struct TickCase {
    const char* mml;
    std::vector<int> values;
};

void ExpectTicks(const std::string& head, std::initializer_list<TickCase> cases, const std::function<int(Opna&)>& read,
                 const std::string& tail = "") {
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.mml);
        const auto values = PerTick(head + c.mml + tail, static_cast<int>(c.values.size()), read);
        EXPECT_EQ(values, c.values) << Show(values);
    }
}

// The four-number envelope E al,dd,sr,rr (and the SSG presets, which are such envelopes),
// its level tick by tick: the volume held for al ticks, then dd added, a level down every sr
// ticks while held, every rr ticks from the key-off's tick on (rr 0: silent at once).
TEST(SoundEnvelope, FourNumberEnvelopeTickByTick) {
    ExpectTicks(std::string("G "), {
        // The manual's example (C96 l16: 6 ticks), by the rule: its hold falls 1 every 2.
        {"E1,-2,2,1 v13 a%6 r%10", {13, 11, 11, 10, 10, 9, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"v10 a%4 r%3", {10, 10, 10, 10, 0, 0, 0}},          // none: constant, silent at key-off
        {"E3,2,0,1 v10 a%6 r%2", {10, 10, 10, 12, 12, 12, 12, 11}},
        {"E0,-1,3,0 v12 a%9 r%2", {11, 11, 11, 10, 10, 10, 9, 9, 9, 0, 0}},
        {"E0,0,0,3 v9 a%2 r%8", {9, 9, 9, 9, 9, 8, 8, 8, 7, 7}},
        {"E0,5,0,0 v14 a%2", {15, 15}},                      // clamped at 15
        {"E0,-5,0,0 v2 a%2", {0, 0}},                        // and at 0
        // A tie goes on through the next note: no new hold, the fall carries on.
        {"E2,0,2,0 v15 a%4&b%4", {15, 15, 15, 15, 14, 14, 13, 13}},
        {"E2,0,2,0 v15 a%4 b%4", {15, 15, 15, 15, 15, 15, 15, 15}},
        // The presets: @1 2,-1,0,1 · @3 2,-2,0,8 · @5 2,-2,24,1 · @7 2,1,0,1 · @8 1,2,0,1.
        {"@1 v12 a%4 r%3", {12, 12, 11, 11, 11, 10, 9}},
        {"@3 v12 a%4 r%9", {12, 12, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 9}},
        {"@5 v12 a%27 r%1", {12, 12, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,
                             10, 10, 10, 10, 10, 9, 9}},
        {"@7 v12 a%4", {12, 12, 13, 13}},
        {"@8 v12 a%4", {12, 14, 14, 14}},
        {"@0 E1,2,3,4 @0 v12 a%3 r%1", {12, 12, 12, 0}},
    }, SsgLevelA);
}

// The SSG level register is written when the level changes and at each key-on: a raw "y"
// write there (bit 4, the chip's hardware envelope) lasts until then.
TEST(SoundEnvelope, RawLevelWriteLastsUntilTheLevelChanges) {
    ExpectTicks(std::string("G "), {
        {"v12 a%3& y8,16 a%3 a%3", {12, 12, 12, 16, 16, 16, 12}},
        {"v12 E0,0,2,0 a%3& y8,16 a%3", {12, 12, 11, 16, 10, 10}},
    }, SsgLevelA);
}

// Part J's level register under the envelopes and the volume LFO: the four-number envelope
// adds 16 a step of its offset, the one by rates scales by level / 15, the LFO adds volume
// units. A .PPC of one silent sample.
TEST(SoundEnvelope, AdpcmLevelFollowsTheEnvelopesAndTheLfo) {
    testing::HostTree tree;
    std::string ppc = "ADPCM DATA for  PMD ver.4.4-  ";
    ppc += std::string("\x47\x00", 2);  // the next free block
    for (int n = 0; n < 256; ++n) ppc += n == 0 ? std::string("\x26\x00\x46\x00", 4) : std::string(4, '\0');
    ppc += std::string(33 * 32, '\x08');
    tree.File("pcm/test.ppc", ppc);
    const std::vector<std::string> directories = {tree.Path("pcm")};
    auto level = [](Opna& chip) { return static_cast<int>(chip.Read(reg::AdpcmLevel)); };
    struct Case {
        const char* mml;
        std::vector<int> values;
    };
    const Case cases[] = {
        {"V200 a%4", {200, 200, 200, 200}},
        {"V200 E0,-1,2,0 a%6", {184, 184, 168, 168, 152, 152}},
        {"V250 E1,2,0,0 a%3", {250, 255, 255}},
        {"V150 E31,16,0,0,5 a%4", {150, 140, 130, 120}},
        {"V128 M0,1,8,2 *2 a%5", {128, 136, 144, 136, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mml);
        const auto values = PerTick(std::string("#PCMFile TEST.PPC\nJ @0 o5 ") + c.mml, static_cast<int>(c.values.size()), level, directories);
        EXPECT_EQ(values, c.values) << Show(values);
    }
}

// EX1 steps the envelope by the slow clock: a level every 8 of its steps (0.142 s) at either
// tempo; EX0 every 8 ticks, whatever their length. The ticks where the level falls:
// Timer-B 200 (896 counts of Timer A a tick) and 228 (448), 983 counts a step.
TEST(SoundEnvelope, SlowClockEnvelopeKeepsItsTimeAtEveryTempo) {
    struct Case {
        const char* mml;
        std::vector<int> falls;
    };
    const Case cases[] = {
        {"E0,0,8,0 v15 a1", {8, 16, 24, 32}},
        {"T228 E0,0,8,0 v15 a1", {8, 16, 24, 32}},
        {"EX1 E0,0,8,0 v15 a1", {8, 17, 26, 35}},  // step 8k by the k-th fall: 896 (t + 1) >= 7864 k
        {"T228 EX1 E0,0,8,0 v15 a1", {16, 34, 51, 69}},  // the first tick still at 200
        {"EX1 EX0 T228 E0,0,8,0 v15 a1", {8, 16, 24, 32}},
        // The envelope by rates too: SR 16 is a level each of its clocks.
        {"EX1 E31,0,16,0,0 v15 a1", {2, 3, 4, 5}},  // its first clock reaches the sustain
        {"T228 EX1 E31,0,16,0,0 v15 a1", {3, 5, 7, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mml);
        const auto levels = PerTick(std::string("G ") + c.mml, 80, SsgLevelA);
        std::vector<int> falls;
        for (size_t t = 1; t < levels.size() && falls.size() < c.falls.size(); ++t)
            if (levels[t] < levels[t - 1]) falls.push_back(static_cast<int>(t));
        EXPECT_EQ(falls, c.falls) << Show(levels);
    }
}

// The envelope by rates, E ar,dr,sr,rr,sl[,al], level by level as the volume scales it
// (v15: level x 15 / 16, rounded down).
TEST(SoundEnvelope, EnvelopeByRatesTickByTick) {
    ExpectTicks(std::string("G "), {
        {"E16,0,0,0,0,10 v15 a%8", {10, 11, 12, 13, 14, 15, 15, 15}},  // from AL 10 up a level a tick
        {"E31,16,0,0,3 v15 a%6", {15, 14, 13, 12, 12, 12}},            // at once to the top, down to 15 - 3
        {"E31,0,0,15,0 v15 a%2 r%6", {15, 15, 15, 14, 12, 10, 8, 6}},   // RR 15: 31/16 of a level a tick
        {"E31,0,0,0,0 v8 a%2", {8, 8}},
    }, SsgLevelA);
}

// The LFO's waves value by value, as part A's F-number moves (M delay,speed,depth,steps; "*1"
// the pitch). The key-on's tick is at 0; the first step comes on the first tick after the
// delay, the others every `speed` ticks.
TEST(SoundLfo, WavesStepByStep) {
    ExpectTicks(std::string("A @1 "), {
        {"M0,1,2,3 *0", {0, 0, 0, 0, 0}},  // set, not switched on
        // Triangle: out for its steps, then twice as many each way.
        {"M0,1,2,3 MW0 *1", {0, 2, 4, 6, 4, 2, 0, -2, -4, -6, -4, -2, 0, 2, 4, 6, 4}},
        {"M0,1,-2,3 MW0 *1", {0, -2, -4, -6, -4, -2, 0, 2, 4, 6, 4}},
        // Sawtooth: up for its steps, at once to the other end, up twice as many.
        {"M0,1,2,3 MW1 *1", {0, 2, 4, -6, -4, -2, 0, 2, 4, -6, -4}},
        // Square: at depth x steps after the delay, the other side every step.
        {"M0,1,2,3 MW2 *1", {0, 6, -6, 6, -6, 6}},
        {"M0,2,2,3 MW2 *1", {0, 6, 6, -6, -6, 6, 6}},
        {"M0,255,2,3 MW2 *1", {0, 6, 6, 6, 6, 6}},
        // One-sided triangle: up and back to 0 in as many steps.
        {"M0,1,2,3 MW4 *1", {0, 2, 4, 6, 4, 2, 0, 2, 4, 6, 4, 2, 0}},
        // Deep triangle: depth x its size a step.
        {"M0,1,2,3 MW5 *1", {0, 4, 8, 12, 8, 4, 0, -4, -8, -12, -8}},
        {"M0,1,-3,2 MW5 *1", {0, -9, -18, -9, 0, 9, 18, 9}},
        // One-shot: up for its steps, then held.
        {"M0,1,2,3 MW6 *1", {0, 2, 4, 6, 6, 6, 6, 6}},
        // Delay and speed.
        {"M3,1,2,3 *1", {0, 0, 0, 0, 2, 4, 6, 4}},
        {"M0,3,2,3 *1", {0, 2, 2, 2, 4, 4, 4, 6, 6, 6, 4}},
        {"M2,2,2,3 *1", {0, 0, 0, 2, 2, 4, 4, 6, 6, 4}},
        // 255 steps: never turning (MP's ramp).
        {"M0,1,-5,255 *1", {0, -5, -10, -15, -20, -25, -30}},
        // "M n" sets the delay alone.
        {"M0,1,2,3 M2 *1", {0, 0, 0, 2, 4, 6, 4}},
    }, FmPitchA, " o4 a1");
}

// Random: within depth x steps of the note, a new value every step or, at speed 255, one a
// note that the next note draws anew (the series runs on from note to note).
TEST(SoundLfo, RandomWaveStaysInItsRange) {
    const auto values = PerTick("A @1 M0,1,3,4 MW3 *1 o4 a1", 96, FmPitchA);
    int lo = 0, hi = 0, changes = 0;
    for (size_t t = 1; t < values.size(); ++t) {
        lo = std::min(lo, values[t]);
        hi = std::max(hi, values[t]);
        changes += values[t] != values[t - 1];
    }
    EXPECT_GE(lo, -12);
    EXPECT_LE(hi, 12);
    EXPECT_LE(lo, -8);
    EXPECT_GE(hi, 8);
    EXPECT_GT(changes, 80);
    // Speed 255: the first value held through the note; each note its own.
    const auto per_note = PerTick("A @1 M0,255,3,4 MW3 *1 o4 a%10 a%10 a%10 a%10", 40, FmPitchA);
    std::vector<int> firsts;
    for (int note = 0; note < 4; ++note) {
        for (int t = 2; t < 10; ++t) EXPECT_EQ(per_note[static_cast<size_t>(note * 10 + t)], per_note[static_cast<size_t>(note * 10 + 1)]);
        firsts.push_back(per_note[static_cast<size_t>(note * 10 + 1)]);
    }
    EXPECT_NE(std::set<int>(firsts.begin(), firsts.end()).size(), 1u) << Show(firsts);
}

// Synced (*1) against free-running (*5) across notes of 4 ticks: the one starts again at
// every key-on, delay and all; the other goes on; a tie never restarts; M restarts either.
TEST(SoundLfo, SyncedRestartsAtKeyOnsFreeRunningGoesOn) {
    ExpectTicks(std::string("A @1 o4 "), {
        {"M0,1,2,3 *1 a%4 a%4 a%4", {0, 2, 4, 6, 0, 2, 4, 6, 0, 2, 4, 6}},
        {"M0,1,2,3 *5 a%4 a%4 a%4", {0, 2, 4, 6, 4, 2, 0, -2, -4, -6, -4, -2}},
        {"M1,1,2,3 *1 a%4 a%4", {0, 0, 2, 4, 0, 0, 2, 4}},
        {"M1,1,2,3 *5 a%4 a%4", {0, 0, 2, 4, 6, 4, 2, 0}},
        {"M0,1,2,3 *1 a%4&a%4", {0, 2, 4, 6, 4, 2, 0, -2}},
        // A rest between: synced waits for the key-on, free-running runs through the rest.
        // (The F-number stays as the last note left it through the rest.)
        {"M0,1,2,3 *1 a%2 r%2 a%4", {0, 2, 2, 2, 0, 2, 4, 6}},
        {"M0,1,2,3 *5 a%2 r%2 a%4", {0, 2, 2, 2, 4, 2, 0, -2}},
        // Masked, the part runs on: the LFO too (the F-number stays as the mask found it).
        {"M0,1,1,20 *5 a%3 m1 a%3 m0 a%3", {0, 1, 2, 2, 2, 2, 6, 7, 8}},
        // M inside a tie starts the LFO again on the spot.
        {"M0,1,2,3 *5 a%4& M0,1,2,3 a%4", {0, 2, 4, 6, 0, 2, 4, 6}},
    }, FmPitchA);
}

// MD speed,depth[,count]: every `speed` periods (a triangle back at 0, a square's flip) the
// depth's size grows by `depth` (a minus: shrinks, not below 0), `count` times (none: on
// and on); a synced key-on starts it again from the depth M gave.
TEST(SoundLfo, DepthChangeGrowsByPeriodsAndCount) {
    ExpectTicks(std::string("A @1 o4 "), {
        {"M0,1,1,2 MW2 MD1,1 *1 a1", {0, 2, -4, 6, -8, 10, -12}},
        {"M0,1,1,2 MW2 MD1,1,2 *1 a1", {0, 2, -4, 6, -6, 6, -6}},
        {"M0,1,1,2 MW2 MD2,1 *1 a1", {0, 2, -2, 4, -4, 6, -6}},
        {"M0,1,3,2 MW2 MD1,-1 *1 a1", {0, 6, -4, 2, 0, 0, 0}},
        {"M0,1,1,2 MW2 MD0,1 *1 a1", {0, 2, -2, 2, -2}},
        // The triangle counts where it comes back to 0: from there its step is 2.
        {"M0,1,1,2 MW0 MD1,1,1 *1 a1", {0, 1, 2, 1, 0, -2, -4, -2, 0, 2, 4}},
        // The next key-on starts from depth 1 again.
        {"M0,1,1,2 MW2 MD1,1 *1 a%4 a%4", {0, 2, -4, 6, 0, 2, -4, 6}},
        {"M0,1,1,2 MW2 MD1,1 *5 a%4 a%4", {0, 2, -4, 6, -8, 10, -12, 14}},
    }, FmPitchA);
}

// MX1 steps the LFO by the slow clock at any tempo: the value at a tick is the wave's after
// as many slow-clock steps as the ticks before it hold (16 (256 - tb) counts of Timer A a
// tick, 983 a step); MX0 steps it every tick.
TEST(SoundLfo, SlowClockLfoKeepsItsTimeAtEveryTempo) {
    const std::vector<int> wave = {0, 2, 4, 6, 4, 2, 0, -2, -4, -6, -4, -2, 0, 2, 4, 6, 4, 2, 0, -2, -4, -6, -4, -2, 0, 2, 4, 6, 4, 2, 0};
    for (int tb : {200, 228, 100}) {
        SCOPED_TRACE(tb);
        const std::string head = "A @1 T" + std::to_string(tb) + " o4 M0,1,2,3 *1 ";
        const auto slow = PerTick(head + "MX1 a1", 30, FmPitchA);
        const auto ticked = PerTick(head + "a1", 30, FmPitchA);
        const uint32_t per_tick = 16u * static_cast<uint32_t>(256 - tb);
        for (uint32_t t = 0; t < 30; ++t) {
            SCOPED_TRACE(t);
            // A tick's value is the wave's after the steps of the ticks before it; the tempo
            // command is read on tick 0, which still runs at 200 (896 counts).
            const uint32_t steps = t == 0 ? 0 : (896 + per_tick * (t - 1)) / 983;
            if (steps < wave.size()) { EXPECT_EQ(slow[t], wave[steps]); }
            EXPECT_EQ(ticked[t], wave[t]);
        }
    }
}

// What the LFOs move: the SSG level and FM total levels (the carriers, or the MM operators),
// and both LFOs add up.
TEST(SoundLfo, VolumeLfoMovesLevelsAndTheTwoLfosAddUp) {
    EXPECT_EQ(PerTick("G v8 M0,1,1,3 *2 o5 a1", 8, SsgLevelA), (std::vector<int>{8, 9, 10, 11, 10, 9, 8, 7}));
    EXPECT_EQ(PerTick("G v14 M0,1,1,3 *2 o5 a1", 6, SsgLevelA), (std::vector<int>{14, 15, 15, 15, 15, 15}));
    // With the envelope, one sum clamped once: v14 + 3 - 2.
    EXPECT_EQ(PerTick("G v14 E0,-2,0,0 M0,1,1,3 *2 o5 a1", 5, SsgLevelA), (std::vector<int>{12, 13, 14, 15, 14}));
    // FM: a positive value is louder, off the total level; V127 and the voice's TL 0 sit at 0.
    auto tl = [](int reg) { return [reg](Opna& chip) { return static_cast<int>(chip.Read(static_cast<uint16_t>(reg))); }; };
    EXPECT_EQ(PerTick("A @1 V100 M0,1,-2,3 *2 o4 a1", 5, tl(0x4C)), (std::vector<int>{27, 29, 31, 33, 31}));
    // MM 8: operator 4 alone; operator 1 (40h) keeps its level.
    EXPECT_EQ(PerTick("A @1 V100 M0,1,-2,3 *2 MM8 o4 a1", 4, tl(0x40)), (std::vector<int>{27, 27, 27, 27}));
    EXPECT_EQ(PerTick("A @1 V100 M0,1,-2,3 *2 MM8 o4 a1", 4, tl(0x4C)), (std::vector<int>{27, 29, 31, 33}));
    // The second LFO on the pitch beside the first: the sum.
    EXPECT_EQ(PerTick("A @1 M0,1,2,3 MB0,2,10,1 MWB2 *1,1 o4 a1", 6, FmPitchA), (std::vector<int>{0, 12, 14, -4, -6, 12}));
    EXPECT_EQ(PerTick("A @1 M0,1,2,3 MB0,2,10,1 MWB2 *A1,B0 o4 a1", 4, FmPitchA), (std::vector<int>{0, 2, 4, 6}));
    // SSG: a positive value is higher, the period shorter.
    auto period = [](Opna& chip) { return (chip.Read(1) & 15) << 8 | chip.Read(0); };
    const auto p = PerTick("G v15 M0,1,3,2 *1 o4 a1", 4, period);
    EXPECT_EQ((std::vector<int>{p[0] - p[1], p[0] - p[2], p[0] - p[3]}), (std::vector<int>{3, 6, 3}));
}

// Channel 3 shared by part C and an extension part (part B's stream, named by part A's C6h):
// each part's pitch LFO moves its own operators' frequencies only, and on part C "MM" narrows
// it to those operators; a part without operator 1 keeps the channel's feedback.
TEST(SoundLfo, PitchLfoOnChannel3MovesItsPartsOperators) {
    // Voice 1: feedback 7, algorithm 5; voice 2: feedback 2, algorithm 4.
    std::array<uint8_t, 25> voice = {};
    auto build = [&](bool extension, uint8_t mask_c) {
        TuneWriter w;
        voice[24] = (7 << 3) | 5;
        w.AddVoice(1, voice);
        voice[24] = (2 << 3) | 4;
        w.AddVoice(2, voice);
        w.Part(0).Raw({0xC6, 0, 0, 0, 0, 0, 0}).Rest(96);
        w.Part(1).Command(music::Slots, {0xC0}).Command(music::Tone, {1}).Command(music::Lfo, {0, 1, 4, 2})
            .Command(music::LfoSwitch, {1}).Note(3, 9, 96);  // operators 3, 4
        StreamBuilder& c = w.Part(2).Command(music::Slots, {extension ? 0x30 : 0xF0}).Command(music::Tone, {2});
        if (mask_c) c.Command(music::Lfo, {0, 1, 2, 2}).Command(music::LfoVolumeSlots, {mask_c}).Command(music::LfoSwitch, {1});
        c.Note(3, 9, 96);
        std::vector<uint8_t> image = w.Build();
        const uint32_t a = (image[1] | image[2] << 8) + 1u;
        image[a + 1] = extension ? image[3] : 0;  // part B's stream as the first extension part
        image[a + 2] = extension ? image[4] : 0;
        return image;
    };
    // Operators 1-4's F-numbers less 410h.
    auto op = [](int n) {
        return [n](Opna& chip) {
            const uint16_t high = n < 3 ? reg::ExtraBlockFnumHighOf(n) : reg::ChannelRegister(reg::BlockFnumHigh, 2);
            const uint16_t low = n < 3 ? reg::ExtraFnumLowOf(n) : reg::ChannelRegister(reg::FnumLow, 2);
            return ((chip.Read(high) & 7) << 8 | chip.Read(low)) - 0x410;
        };
    };
    const auto image = build(true, 0);
    EXPECT_EQ(PerTick(image, 5, op(0)), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(PerTick(image, 5, op(1)), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(PerTick(image, 5, op(2)), (std::vector<int>{0, 4, 8, 4, 0}));
    EXPECT_EQ(PerTick(image, 5, op(3)), (std::vector<int>{0, 4, 8, 4, 0}));
    // The extension part, without operator 1, keeps part C's feedback, with its own algorithm.
    auto fb_alg = [](Opna& chip) { return static_cast<int>(chip.Read(reg::ChannelRegister(reg::FeedbackAlgorithm, 2))); };
    EXPECT_EQ(PerTick(image, 1, fb_alg), (std::vector<int>{(2 << 3) | 5}));
    // Part C alone, its LFO narrowed by MM to operators 2 and 4.
    const auto narrowed = build(false, 0x0A);
    EXPECT_EQ(PerTick(narrowed, 4, op(0)), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(PerTick(narrowed, 4, op(1)), (std::vector<int>{0, 2, 4, 2}));
    EXPECT_EQ(PerTick(narrowed, 4, op(2)), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(PerTick(narrowed, 4, op(3)), (std::vector<int>{0, 2, 4, 2}));
    EXPECT_EQ(PerTick(narrowed, 1, fb_alg), (std::vector<int>{(2 << 3) | 4}));
}

// The chip's LFO: "# 1,6" sets 22h; "H pms,ams" the channel's sensitivities in B4h, held at 0
// for #D ticks after every key-on (a tie is no key-on).
TEST(SoundLfo, HardwareLfoDelayHoldsTheSensitivitiesAfterEachKeyOn) {
    EXPECT_EQ(PerTick("A @1 # 1,6 o4 a1", 1, [](Opna& chip) { return static_cast<int>(chip.Read(0x22)); }), (std::vector<int>{0x0E}));
    auto sensitivity = [](Opna& chip) { return chip.Read(0xB4) & 0x37; };
    ExpectTicks(std::string("A @1 o4 "), {
        {"H6,2 a%4", {0x26, 0x26, 0x26, 0x26}},
        {"H6,2 #D3 a%5 a%5", {0, 0, 0, 0x26, 0x26, 0, 0, 0, 0x26, 0x26}},
        {"H6,2 #D3 a%2 a%5", {0, 0, 0, 0, 0, 0x26, 0x26}},
        {"H6,2 #D3 a%2&a%5", {0, 0, 0, 0x26, 0x26, 0x26, 0x26}},
        {"H6,2 #D3 #D0 a%3", {0x26, 0x26, 0x26}},
    }, sensitivity);
}

// sk mask,n: those operators key on n ticks after the note's others; a note no longer than n
// never keys them. The key-on register (28h) as the tick leaves it, on channel 1 alone.
TEST(SoundLfo, SlotKeyDelayKeysItsOperatorsLate) {
    auto key = [](Opna& chip) { return static_cast<int>(chip.Read(0x28)); };
    ExpectTicks(std::string("A @1 o4 "), {
        {"a%4", {0xF0, 0xF0, 0xF0, 0xF0}},
        {"sk8,2 a%5", {0x70, 0x70, 0xF0, 0xF0, 0xF0}},
        {"sk3,3 a%5 r%1", {0xC0, 0xC0, 0xC0, 0xF0, 0xF0, 0x00}},
        {"sk8,3 a%3 a%5", {0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0xF0}},
        {"sk8,3 q2 a%4 r%2", {0x70, 0x70, 0x00, 0x00, 0x00, 0x00}},
        {"sk8,2 a%1&a%4", {0x70, 0x70, 0xF0, 0xF0}},
        {"sk8,2 sk0,0 a%3", {0xF0, 0xF0, 0xF0}},
    }, key);
}

}  // namespace
}  // namespace kobri::standin::sound
