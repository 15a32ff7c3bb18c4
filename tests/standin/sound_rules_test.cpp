// PMD's rules for what is heard, on small tunes of our own, read where they end up: the
// chip's registers after each tick (periods, F-numbers, levels, mixer, pan) and, for
// attacks, the rendered sound. Pitch per octave, DX0 against DX1, transposition at the
// ends of the range, FM detune over the block edge, portamento tick by tick, volumes and
// their clamps, gates of every form, ties against slurs, tempo forms, raw register writes
// and what a voice reload keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/driver_interface.h"
#include "standin/driver_core/driver_core.h"
#include "standin/driver_core/music_commands.h"
#include "standin/sound/opna_registers.h"
#include "standin/sound/sound_driver.h"
#include "standin/tunes/mml.h"
#include "standin/tunes/tune_writer.h"

namespace kobri::standin::sound {
namespace {

using namespace layout;

// Algorithm 4: operators 2 and 4 the carriers (levels 5 and 0), 1 and 3 modulators (30, 40).
constexpr std::array<uint8_t, 25> PairVoice = {
    0x01, 0x01, 0x01, 0x01,  // DT/MUL, record order operators 1 3 2 4
    30, 40, 5, 0,            // TL
    31, 31, 31, 31,          // KS/AR
    0, 0, 0, 0,              // AM/DR
    0, 0, 0, 0,              // SR
    0x0F, 0x0F, 0x0F, 0x0F,  // SL/RR
    (5 << 3) | 4,            // FB/ALG
};
constexpr uint16_t TlOp1 = 0x40, TlOp3 = 0x44, TlOp2 = 0x48, TlOp4 = 0x4C;

class Rules : public ::testing::Test {
protected:
    void Play(TuneWriter& w) {
        w.AddVoice(1, PairVoice);
        image_ = w.Build();
        Start();
    }
    void Play(const std::string& mml) {
        std::string error;
        ASSERT_TRUE(CompileMml(mml, image_, error)) << error;
        Start();
    }
    void Start() {
        core_.AttachSound(&sound_);
        core_.Install();
        const LoadResult r = core_.LoadMusic(image_, "T.M");
        ASSERT_TRUE(r.ok) << r.message;
    }
    // One tick and its sound; the sound is kept for the tests that listen.
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            core_.Tick();
            sound_.Render(core_.TickPeriodNs(), heard_);
        }
    }
    void Request(uint8_t ah, uint8_t al) {
        RegisterBlock r;
        r.set_ah(ah);
        r.set_al(al);
        core_.Request(r);
    }
    uint8_t Reg(uint16_t a) { return sound_.chip().Read(a); }
    int SsgPeriod(int ch) { return Reg(static_cast<uint16_t>(2 * ch)) | (Reg(static_cast<uint16_t>(2 * ch + 1)) & 15) << 8; }
    // Block << 11 | F-number of FM channel `ch` (0-2).
    int FmTone(int ch) {
        return (Reg(static_cast<uint16_t>(0xA4 + ch)) & 0x3F) << 8 | Reg(static_cast<uint16_t>(0xA0 + ch));
    }
    uint8_t Segment(uint16_t at) const { return segment_[at]; }
    uint16_t PartWord(int part, uint16_t field) const {
        const uint16_t at = static_cast<uint16_t>(PartWorkOffset(part) + field);
        return static_cast<uint16_t>(segment_[at] | segment_[at + 1u] << 8);
    }
    // Ticks from now that SSG channel `ch` keeps a level above 0 (the note's first tick
    // included), at most `limit`.
    int SoundingTicks(int ch, int limit = 60) {
        int n = 0;
        for (; n < limit && Reg(static_cast<uint16_t>(8 + ch)) != 0; ++n) Tick();
        return n;
    }

    std::vector<uint8_t> segment_ = std::vector<uint8_t>(SegmentBytes);
    DriverCore core_{segment_.data(), 0x8000, {}};
    SoundDriver sound_{LoadDrumKit({})};
    std::vector<uint8_t> image_;
    std::vector<int16_t> heard_;
};

constexpr int Fm(int block, int fnum) { return block << 11 | fnum; }

// --- pitch -------------------------------------------------------------------------------

// Every octave of FM and SSG from the note tables: FM's block is the octave, the SSG period
// the o1 period halved per octave (rounded).
TEST_F(Rules, NotesGiveTheTablesPitchInEveryOctave) {
    TuneWriter w;
    w.Part(0).Command(music::Tone, {1});
    for (int octave = 0; octave < 8; ++octave) {
        w.Part(0).Note(octave, 9, 2).Note(octave, 0, 2);
        w.Part(6).Note(octave, 9, 2).Note(octave, 0, 2);
    }
    Play(w);
    const int ssg_a[8] = {2269, 1135, 567, 284, 142, 71, 35, 18};
    const int ssg_c[8] = {3816, 1908, 954, 477, 239, 119, 60, 30};
    for (int octave = 0; octave < 8; ++octave) {
        SCOPED_TRACE(octave);
        Tick();
        EXPECT_EQ(FmTone(0), Fm(octave, 0x410));
        EXPECT_EQ(SsgPeriod(0), ssg_a[octave]);
        Tick(2);
        EXPECT_EQ(FmTone(0), Fm(octave, 0x26A));
        EXPECT_EQ(SsgPeriod(0), ssg_c[octave]);
        Tick();
    }
}

// D on SSG: under DX0 whole period steps at any octave; under DX1 steps of o1 shifted to the
// sounding octave toward zero, never to nothing (o4 a, period 284: D24 is 3 steps, not 24).
TEST_F(Rules, ExtendedDetuneScalesByTheOctave) {
    struct Case {
        const char* name;
        int detune;
        bool extended;
        int periods[8];  // o1 ... o8 a; the plain periods 2269 1135 567 284 142 71 35 18
    };
    const Case cases[] = {
        {"DX0 D24", 24, false, {2245, 1111, 543, 260, 118, 47, 11, 1}},
        {"DX1 D24", 24, true, {2245, 1123, 561, 281, 141, 70, 34, 17}},
        {"DX0 D-12", -12, false, {2281, 1147, 579, 296, 154, 83, 47, 30}},
        {"DX1 D-12", -12, true, {2281, 1141, 570, 285, 143, 72, 36, 19}},
        {"DX1 D3", 3, true, {2266, 1134, 566, 283, 141, 70, 34, 17}},
        {"DX1 D0", 0, true, {2269, 1135, 567, 284, 142, 71, 35, 18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TuneWriter w;
        StreamBuilder& g = w.Part(6);
        g.Command(music::DetuneExtend, {c.extended ? 1 : 0}).Command(music::Detune, {c.detune & 0xFF, (c.detune >> 8) & 0xFF});
        for (int octave = 0; octave < 8; ++octave) g.Note(octave, 9, 2);
        Play(w);
        for (int octave = 0; octave < 8; ++octave) {
            Tick();
            EXPECT_EQ(SsgPeriod(0), c.periods[octave]) << "o" << octave + 1;
            Tick();
        }
    }
}

// DX1 scales the pitch LFO with the detune: at o5 its swing is a sixteenth of DX0's.
TEST_F(Rules, ExtendedDetuneScalesThePitchLfo) {
    TuneWriter w;
    for (int part : {6, 7})
        w.Part(part).Command(music::DetuneExtend, {part - 6}).Command(music::Lfo, {0, 1, 8, 4})
            .Command(music::LfoSwitch, {1}).Note(4, 9, 200);
    Play(w);
    int low[2] = {9999, 9999}, high[2] = {0, 0};
    for (int t = 0; t < 100; ++t) {
        Tick();
        for (int ch = 0; ch < 2; ++ch) {
            low[ch] = std::min(low[ch], SsgPeriod(ch));
            high[ch] = std::max(high[ch], SsgPeriod(ch));
        }
    }
    const int plain = high[0] - low[0], extended = high[1] - low[1];
    ASSERT_GE(plain, 32);
    EXPECT_GE(extended, 2);
    EXPECT_LE(extended, plain / 8);
}

// Transposition past o1 c or o8 b plays the end it passed; _M adds to _ and __; part J
// plays o7 and o8 as o6.
TEST_F(Rules, TranspositionIsClampedToTheRange) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, int>> commands;
        int octave, note;
        int fm;   // block << 11 | F-number on part A
        int ssg;  // period on part G
    };
    const Case cases[] = {
        {"_5 o8 a", {{music::Transpose, 5}}, 7, 9, Fm(7, 0x48F), 16},
        {"_-5 o1 d", {{music::Transpose, -5}}, 0, 2, Fm(0, 0x26A), 3816},
        {"_M3 _2 o4 c", {{music::MasterTranspose, 3}, {music::Transpose, 2}}, 3, 0, Fm(3, 0x339), 357},
        {"_M-2 o4 c", {{music::MasterTranspose, -2}}, 3, 0, Fm(2, 0x44E), 536},
        {"_2 __3 o4 c", {{music::Transpose, 2}, {music::TransposeBy, 3}}, 3, 0, Fm(3, 0x339), 357},
        {"_M12 _12 o8 c", {{music::MasterTranspose, 12}, {music::Transpose, 12}}, 7, 0, Fm(7, 0x48F), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TuneWriter w;
        w.Part(0).Command(music::Tone, {1});
        for (const auto& [command, value] : c.commands) {
            w.Part(0).Command(command, {value & 0xFF});
            w.Part(6).Command(command, {value & 0xFF});
        }
        w.Part(0).Note(c.octave, c.note, 4);
        w.Part(6).Note(c.octave, c.note, 4);
        Play(w);
        Tick();
        EXPECT_EQ(FmTone(0), c.fm);
        EXPECT_EQ(SsgPeriod(0), c.ssg);
    }
    TuneWriter w;
    w.Part(9).Note(5, 0, 2).Note(6, 0, 2).Note(7, 11, 2).Note(5, 11, 2);
    Play(w);
    Tick();
    const uint16_t o6c = PartWord(9, part::Tone);
    Tick(2);
    EXPECT_EQ(PartWord(9, part::Tone), o6c);
    EXPECT_EQ(Segment(static_cast<uint16_t>(PartWorkOffset(9) + part::Note)), 0x50);
    Tick(2);
    const uint16_t o8b = PartWord(9, part::Tone);
    Tick(2);
    EXPECT_EQ(PartWord(9, part::Tone), o8b);
    EXPECT_GT(o8b, o6c);
}

// An FM detune that takes the F-number past an octave's edge moves it into the next block,
// 618 units to the octave; blocks 0 and 7 have no further block.
TEST_F(Rules, FmDetuneCrossesTheBlockEdge) {
    struct Case {
        int octave, note, detune, fm;
    };
    const Case cases[] = {
        {3, 0, -1, Fm(2, 1235)},   {3, 11, 100, Fm(4, 649)},  {3, 9, 618, Fm(4, 0x410)},
        {3, 0, 618, Fm(4, 0x26A)}, {3, 9, -618, Fm(2, 0x410)}, {0, 0, -100, Fm(0, 518)},
        {7, 11, 1000, Fm(7, 2047)}, {3, 9, 16, Fm(3, 0x420)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.octave) + "/" + std::to_string(c.note) + " D" + std::to_string(c.detune));
        TuneWriter w;
        w.Part(0).Command(music::Tone, {1}).Command(music::Detune, {c.detune & 0xFF, (c.detune >> 8) & 0xFF}).Note(c.octave, c.note, 4);
        Play(w);
        Tick();
        EXPECT_EQ(FmTone(0), c.fm);
    }
}

// Portamento moves chip units: each tick the distance over the length, the remainder one
// more unit a tick until used up; the last tick sounds the second note.
TEST_F(Rules, PortamentoStepsInChipUnits) {
    TuneWriter w;
    w.Part(0).Command(music::Tone, {1}).Portamento(3, 0, 4, 0, 24).Rest(4);   // FM o4 c to o5 c: 618 units
    w.Part(6).Portamento(3, 0, 3, 4, 24).Portamento(3, 4, 3, 0, 24).Rest(4);  // SSG o4 c (477) to e (379) and back
    Play(w);
    for (int k = 1; k <= 24; ++k) {
        SCOPED_TRACE(k);
        Tick();
        EXPECT_EQ(FmTone(0), k == 24 ? Fm(4, 0x26A) : Fm(3, 0x26A + 25 * k + std::min(k, 18)));
        EXPECT_EQ(SsgPeriod(0), 477 - (4 * k + std::min(k, 2)));
    }
    for (int k = 1; k <= 24; ++k) {
        Tick();
        EXPECT_EQ(SsgPeriod(0), 379 + 4 * k + std::min(k, 2)) << k;
    }
}

// sd is one set for channel 3: part C's "sd1,16" detunes operator 1, which an extension part
// plays, and only that operator.
TEST_F(Rules, SlotDetuneIsSharedByChannel3sParts) {
    TuneWriter w;
    w.Part(0).Raw({0xC6, 0, 0, 0, 0, 0, 0}).Rest(96);
    w.Part(1).Command(music::Tone, {1}).Command(music::Slots, {0x30}).Note(5, 4, 96);  // operators 1, 2
    w.Part(2).Command(music::Tone, {1}).Command(music::Slots, {0xC0}).Command(music::SlotDetune, {1, 16, 0})
        .Note(4, 9, 96);  // operators 3, 4
    w.AddVoice(1, PairVoice);
    image_ = w.Build();
    // Part B's stream is also the first extension part.
    const uint32_t a = (image_[1] | image_[2] << 8) + 1u;
    image_[a + 1] = image_[3];
    image_[a + 2] = image_[4];
    Start();
    Tick(2);
    auto op = [&](int n) { return (Reg(reg::ExtraBlockFnumHighOf(n)) & 0x3F) << 8 | Reg(reg::ExtraFnumLowOf(n)); };
    EXPECT_EQ(op(0), Fm(5, 0x30B + 16));
    EXPECT_EQ(op(1), Fm(5, 0x30B));
    EXPECT_EQ(op(2), Fm(4, 0x410));
    EXPECT_EQ(FmTone(2), Fm(4, 0x410));  // operator 4: the channel's own
}

// --- volume ------------------------------------------------------------------------------

// FM: the carriers' levels are the voice's plus 127 - V (at most 127), the modulators keep
// theirs; O sets a level of the voice (V adds to it), FB its feedback.
TEST_F(Rules, FmVolumeMovesTheCarriersLevels) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> commands;  // command byte and arguments
        int op1, op3, op2, op4, feedback;
    };
    const Case cases[] = {
        {"V127", {{music::Volume, 127}}, 30, 40, 5, 0, 5},
        {"V100", {{music::Volume, 100}}, 30, 40, 32, 27, 5},
        {"V0", {{music::Volume, 0}}, 30, 40, 127, 127, 5},
        {"V120 )3 clamps", {{music::Volume, 120}, {music::VolumeUpBy, 12}}, 30, 40, 5, 0, 5},
        {"V2 (3 clamps", {{music::Volume, 2}, {music::VolumeDownBy, 12}}, 30, 40, 127, 127, 5},
        {"V100 ) (", {{music::Volume, 100}, {music::VolumeUp}, {music::VolumeUp}, {music::VolumeDown}}, 30, 40, 28, 23, 5},
        {"O2,10 V100", {{music::Volume, 100}, {music::TotalLevel, 0x02, 10}}, 30, 40, 37, 27, 5},
        {"O8,+3 O1,-4", {{music::Volume, 127}, {music::TotalLevel, 0xF8, 3}, {music::TotalLevel, 0xF1, 0xFC}}, 26, 40, 5, 3, 5},
        {"FB+2", {{music::Volume, 127}, {music::Feedback, 0x82}}, 30, 40, 5, 0, 7},
        {"FB-7", {{music::Volume, 127}, {music::Feedback, 0xF9}}, 30, 40, 5, 0, 0},
        {"FB3", {{music::Volume, 127}, {music::Feedback, 3}}, 30, 40, 5, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TuneWriter w;
        w.Part(0).Command(music::Tone, {1});
        for (const auto& command : c.commands) {
            StreamBuilder& a = w.Part(0);
            switch (command.size()) {
            case 1: a.Command(static_cast<uint8_t>(command[0]), {}); break;
            case 2: a.Command(static_cast<uint8_t>(command[0]), {command[1]}); break;
            default: a.Command(static_cast<uint8_t>(command[0]), {command[1], command[2]}); break;
            }
        }
        w.Part(0).Note(3, 9, 8).Note(3, 9, 8);
        Play(w);
        for (int pass = 0; pass < 2; ++pass) {
            Tick();
            EXPECT_EQ(Reg(TlOp1), c.op1);
            EXPECT_EQ(Reg(TlOp3), c.op3);
            EXPECT_EQ(Reg(TlOp2), c.op2);
            EXPECT_EQ(Reg(TlOp4), c.op4);
            EXPECT_EQ(Reg(0xB0), c.feedback << 3 | 4);
            // Masked and heard again: the voice is written afresh, O and FB with it.
            Request(0x1E, 0);
            Tick();
            Request(0x1E, 0x80);
            Tick(6);
        }
    }
}

// v through our compiler is PMD's table: FM v0 ... v16 = V85 ... V127; SSG v as is.
TEST_F(Rules, VolumeStepsFollowPmdsTable) {
    const int table[17] = {85, 87, 90, 93, 95, 98, 101, 103, 106, 109, 111, 114, 117, 119, 122, 125, 127};
    for (int v = 0; v <= 16; ++v) {
        SCOPED_TRACE(v);
        const std::string voice = "@1 7 0  31 0 0 15 0 127 0 1 0 0  31 0 0 15 0 127 0 1 0 0  31 0 0 15 0 127 0 1 0 0  31 0 0 15 0 0 0 1 0 0\n";
        Play(voice + "A @1 v" + std::to_string(v) + " o4 a\nG v" + std::to_string(std::min(v, 15)) + " o4 a\n");
        Tick();
        EXPECT_EQ(Reg(TlOp4), 127 - table[v]);
        EXPECT_EQ(Reg(0x08), std::min(v, 15));
    }
}

// SSG: V 0-15 on the level register, clamped; )^n and (^n for the next note only, even
// down to 0.
TEST_F(Rules, SsgVolumeClampsAndTheOneNoteChange) {
    TuneWriter w;
    w.Part(6).Volume(15).Command(music::VolumeUp, {}).Note(3, 9, 2)           // 15
        .Volume(1).Command(music::VolumeDownBy, {3}).Note(3, 9, 2)            // 0
        .Volume(10).Command(music::VolumeUpOnce, {3}).Note(3, 9, 2).Note(3, 9, 2)  // 13, then 10
        .Command(music::VolumeUpOnce, {9}).Rest(2).Note(3, 9, 2).Note(3, 9, 2)      // a rest keeps it: 15, 10
        .Command(music::VolumeDownOnce, {12}).Note(3, 9, 2).Note(3, 9, 2);          // 0, then 10
    Play(w);
    for (int level : {15, 0, 13, 10, -1, 15, 10, 0, 10}) {
        Tick();
        if (level >= 0) {
            EXPECT_EQ(Reg(0x08), level);
        }
        Tick();
    }
}

// The tune's volume-down stands in for the program's: DS n replaces it, DS +-n moves from
// it, DS +0 goes back to it. SSG v15 at volume-down d sounds 15 (256 - d) / 256.
TEST_F(Rules, TuneVolumeDownReplacesOrMovesTheProgramsValue) {
    TuneWriter w;
    w.Part(6).Volume(15).Note(3, 9, 2)                                   // the program's 64: 11
        .Command(music::PartMaskAndVolumeDown, {0xFC, 64}).Note(3, 9, 2)   // +64 from it, 128: 7
        .Command(music::PartMaskAndVolumeDown, {0xFD, 32}).Note(3, 9, 2)   // 32 in its stead: 13
        .Command(music::PartMaskAndVolumeDown, {0xFC, 96}).Note(3, 9, 2)   // 32 + 96: 7
        .Command(music::PartMaskAndVolumeDown, {0xFC, 0}).Note(3, 9, 2)    // back to the program's: 11
        .Command(music::PartMaskAndVolumeDown, {0xFF, 200}).Note(3, 9, 2); // FM's: SSG stays 11
    Play(w);
    segment_[DriverWorkBase + work::VolumeDown + 1] = 64;
    for (int level : {11, 7, 13, 7, 11, 11}) {
        Tick();
        EXPECT_EQ(Reg(0x08), level);
        Tick();
    }
}

// --- gates, ties, slurs ------------------------------------------------------------------

// How long a 24-clock SSG note sounds under each gate form.
TEST_F(Rules, GateFormsCutTheNote) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, int>> commands;
        int ticks;
    };
    const Case cases[] = {
        {"none", {}, 24},
        {"q4", {{music::Gate, 4}}, 20},
        {"Q4", {{music::GateFraction, 128}}, 12},
        {"Q8", {{music::GateFraction, 0}}, 24},
        {"Q1", {{music::GateFraction, 224}}, 3},
        {"Q0 and Q%0", {{music::GateFraction, 255}}, 1},
        {"Q%128", {{music::GateFraction, 127}}, 13},
        {"q4 Q4", {{music::Gate, 4}, {music::GateFraction, 128}}, 8},
        {"q30", {{music::Gate, 30}}, 1},
        {"q30,6", {{music::Gate, 30}, {music::GateMinimum, 6}}, 6},
        {"q20,30", {{music::Gate, 20}, {music::GateMinimum, 30}}, 24},
        {"q2 Q2,8", {{music::Gate, 2}, {music::GateFraction, 192}, {music::GateMinimum, 8}}, 8},
        {"q2 Q2", {{music::Gate, 2}, {music::GateFraction, 192}}, 4},
        {"q4-4 (no range)", {{music::Gate, 4}, {music::GateRandom, 0}}, 20},
        {"q4-9 then q4", {{music::Gate, 4}, {music::GateRandom, 5}, {music::Gate, 4}}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TuneWriter w;
        w.Part(6).Volume(15);
        for (const auto& [command, value] : c.commands) w.Part(6).Command(command, {value});
        w.Part(6).Note(3, 9, 24).Rest(30);
        Play(w);
        Tick();
        EXPECT_EQ(SoundingTicks(0), c.ticks);
    }
}

// A part that comes to its end keys off and leaves its carriers' levels, so its last note
// dies away by the voice's release while the others play on; a mask cuts it at once.
TEST_F(Rules, APartAtItsEndReleasesItsLastNoteAMaskCutsIt) {
    for (const bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "masked" : "at its end");
        TuneWriter w;
        w.Part(0).Command(music::Tone, {1}).Command(music::Volume, {127}).Note(3, 9, 8);
        w.Part(1).Command(music::Tone, {1}).Note(3, 9, 48);
        Play(w);
        Tick(4);
        if (masked) Request(0x1E, 0);
        Tick(8);
        ASSERT_TRUE(core_.sequencer().playing());
        EXPECT_TRUE(core_.sequencer().part(0).ended);
        EXPECT_EQ(Reg(TlOp2), masked ? 127 : 5);
        EXPECT_EQ(Reg(TlOp4), masked ? 127 : 0);
    }
}

// "q a-b" draws a - b more or fewer clocks per note: q4-8 cuts 4 to 8, q10-0 (B1h 8Ah)
// cuts 10 down to 0.
TEST_F(Rules, GateRandomRangesBothWays) {
    struct Case {
        int q, range, shortest, longest;
    };
    for (const Case& c : {Case{4, 4, 16, 20}, Case{10, 0x8A, 14, 24}}) {
        SCOPED_TRACE(c.q);
        TuneWriter w;
        w.Part(6).Volume(15).Command(music::Gate, {c.q}).Command(music::GateRandom, {c.range}).LoopStart()
            .Note(3, 9, 24).Rest(2).LoopEnd(40);
        Play(w);
        int shortest = 99, longest = 0;
        Tick();
        for (int n = 0; n < 40; ++n) {
            const int t = SoundingTicks(0);
            shortest = std::min(shortest, t);
            longest = std::max(longest, t);
            for (int wait = 0; wait < 30 && Reg(0x08) == 0; ++wait) Tick();
        }
        EXPECT_EQ(shortest, c.shortest);
        EXPECT_EQ(longest, c.longest);
    }
}

// & joins the next note without a new attack; && plays the note whole (q ignored), and the
// next attacks again. SSG: an envelope heard only in the tick of each attack.
TEST_F(Rules, TiesJoinSlursAttackAgainOnSsg) {
    for (const bool slur : {false, true}) {
        SCOPED_TRACE(slur ? "slur" : "tie");
        TuneWriter w;
        StreamBuilder& g = w.Part(6).Volume(15).Command(music::Gate, {3}).Command(music::SsgEnvelope, {1, 0xF1, 0, 0}).Note(3, 9, 12);
        (slur ? g.Command(music::Slur, {}) : g.Tie()).Note(3, 7, 12).Rest(20);
        Play(w);
        Tick();
        EXPECT_EQ(Reg(0x08), 15);
        Tick(11);
        EXPECT_EQ(Reg(0x08), 0);
        Tick();  // the second note
        EXPECT_EQ(Reg(0x08), slur ? 15 : 0);
        EXPECT_EQ(SsgPeriod(0), 318);  // o4 g either way
    }
}

// The same on FM, heard: a voice that dies away within the first note sounds again after
// a slur, not after a tie.
TEST_F(Rules, TiesJoinSlursAttackAgainOnFm) {
    for (const bool slur : {false, true}) {
        SCOPED_TRACE(slur ? "slur" : "tie");
        TuneWriter w;
        std::array<uint8_t, 25> fading = PairVoice;
        for (size_t i = 12; i < 16; ++i) fading[i] = 20;    // DR
        for (size_t i = 20; i < 24; ++i) fading[i] = 0xFF;  // SL 15, RR 15
        w.AddVoice(2, fading);
        StreamBuilder& a = w.Part(0).Command(music::Tone, {2}).Command(music::Gate, {3}).Note(3, 9, 12);
        (slur ? a.Command(music::Slur, {}) : a.Tie()).Note(3, 7, 12).Rest(20);
        Play(w);
        Tick(12);
        const size_t second = heard_.size();
        Tick(4);
        double energy = 0;
        for (size_t i = second; i < heard_.size(); i += 2) energy += static_cast<double>(heard_[i]) * heard_[i];
        const double rms = std::sqrt(energy / static_cast<double>((heard_.size() - second) / 2));
        if (slur) {
            EXPECT_GT(rms, 200.0);
        } else {
            EXPECT_LT(rms, 20.0);
        }
        EXPECT_EQ(FmTone(0), Fm(3, 0x39E));
    }
}

// Tempo forms: t n (FCh FFh), T n, T+-n (FCh FEh), t+-n (FCh FDh; FBh and FCh as FDh).
TEST_F(Rules, TempoFormsSetTheTimer) {
    TuneWriter w;
    w.Part(6).Tempo(120).Note(3, 0, 1).TimerB(180).Note(3, 0, 1).Command(music::Tempo, {0xFE, 5}).Note(3, 0, 1)
        .Command(music::Tempo, {0xFF, 100}).Command(music::Tempo, {0xFD, 0xF6}).Note(3, 0, 1)
        .Command(music::Tempo, {0xFB, 10}).Note(3, 0, 1).Command(music::Tempo, {0xFE, 0xF0}).Note(3, 0, 1);
    Play(w);
    struct Row {
        int timer_b, t;
    };
    for (const Row& row : {Row{220, 120}, Row{180, 57}, Row{185, 61}, Row{208, 90}, Row{213, 100}, Row{197, 74}}) {
        Tick();
        EXPECT_EQ(Segment(DriverWorkBase + work::TempoTimerB), row.timer_b);
        EXPECT_EQ(Segment(DriverWorkBase + work::Tempo), row.t);
    }
}

// --- mixer, pan, raw writes --------------------------------------------------------------

// P on each SSG part sets its own channel's tone and noise bits of register 07h (1 = off).
TEST_F(Rules, MixerBitsOfEachChannel) {
    struct Case {
        int g, h, i;
        uint8_t mixer;
    };
    const Case cases[] = {
        {0x07, 0x07, 0x07, 0x38}, {0x38, 0x07, 0x07, 0x31}, {0x3F, 0x07, 0x07, 0x30},
        {0x00, 0x07, 0x07, 0x39}, {0x07, 0x07, 0x38, 0x1C}, {0x00, 0x00, 0x00, 0x3F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mixer);
        TuneWriter w;
        w.Part(6).Command(music::SsgMix, {c.g}).Note(3, 9, 4);
        w.Part(7).Command(music::SsgMix, {c.h}).Note(3, 9, 4);
        w.Part(8).Command(music::SsgMix, {c.i}).Note(3, 9, 4);
        Play(w);
        Tick();
        EXPECT_EQ(Reg(0x07) & 0x3F, c.mixer);
    }
}

// p: 0 off, 1 right, 2 left, 3 both; px: below 0 right, above left, 0 both.
TEST_F(Rules, PanSidesOfFm) {
    struct Case {
        uint8_t command;
        int value;
        uint8_t sides;
    };
    const Case cases[] = {{music::Pan, 0, 0x00}, {music::Pan, 1, 0x40}, {music::Pan, 2, 0x80}, {music::Pan, 3, 0xC0},
                          {music::PanFine, 0xFB, 0x40}, {music::PanFine, 5, 0x80}, {music::PanFine, 0, 0xC0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TuneWriter w;
        StreamBuilder& a = w.Part(0).Command(music::Tone, {1});
        if (c.command == music::Pan) a.Command(c.command, {c.value});
        else a.Command(c.command, {c.value, 0});
        a.Note(3, 9, 4);
        Play(w);
        Tick();
        EXPECT_EQ(Reg(0xB4) & 0xC0, c.sides);
    }
}

// y writes the chip as it is told (parts D-F the second bank). A modulator's level lasts
// until the voice is loaded again (the part masked and heard again), a carrier's and the
// SSG level until the next key-on sets the volume (a y right before a note is undone by it).
TEST_F(Rules, RawWritesLastUntilTheDriverWritesThere) {
    TuneWriter w;
    w.Part(0).Command(music::Tone, {1}).Command(music::RegisterWrite, {TlOp1, 50}).Note(3, 9, 4).Note(3, 7, 4)
        .Command(music::RegisterWrite, {0xB4, 0x40}).Note(3, 5, 4).Rest(1).Command(music::RegisterWrite, {TlOp4, 90})
        .Rest(1).Note(3, 5, 40);
    w.Part(3).Command(music::Tone, {1}).Command(music::RegisterWrite, {TlOp3, 60}).Note(3, 9, 40);
    // Before a tied note (no key-on), then a new note.
    w.Part(6).Volume(12).Note(3, 9, 2).Tie().Command(music::RegisterWrite, {0x08, 0x10}).Note(3, 9, 4).Note(3, 9, 4);
    Play(w);
    Tick(3);
    EXPECT_EQ(Reg(0x08), 0x10);  // the hardware envelope's bit, for the rest of that note
    Tick(3);
    EXPECT_EQ(Reg(0x08), 0x10);
    EXPECT_EQ(Reg(TlOp1), 50);
    EXPECT_EQ(Reg(0x100 + TlOp3), 60);
    EXPECT_EQ(Reg(TlOp3), 40);
    Tick();
    EXPECT_EQ(Reg(0x08), 12);  // the next note's volume
    Tick(3);
    EXPECT_EQ(Reg(0xB4) & 0xC0, 0x40);
    Tick(4);
    EXPECT_EQ(Reg(TlOp4), 90);  // written in a rest
    Tick();
    EXPECT_EQ(Reg(TlOp4), 19);  // the note's volume, V108
    Request(0x1E, 0);
    Tick();
    Request(0x1E, 0x80);
    Tick();
    EXPECT_EQ(Reg(TlOp1), 30);
    EXPECT_EQ(Reg(0x100 + TlOp3), 60);
    EXPECT_EQ(Reg(0xB4) & 0xC0, 0xC0);  // the voice's reload writes the part's pan again
}

}  // namespace
}  // namespace kobri::standin::sound
