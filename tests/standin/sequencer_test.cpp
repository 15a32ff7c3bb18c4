// The driver core and its sequencer on small hand-built images, the clock stepped by the
// test: note, rest and tie timing, loops, the part loop and the loop-point measure, tempo
// and measure-length changes, memos, 1Ch, and the work-area values the program reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "standin/driver_core/driver_core.h"
#include "standin/driver_core/music_commands.h"
#include "standin/tunes/tune_writer.h"

namespace kobri::standin {
namespace {

using namespace layout;

constexpr uint16_t Seg = 0x8000;

class Core : public ::testing::Test {
protected:
    void SetUp() override { Make({}); }
    void Make(DriverOptions options) {
        core_ = std::make_unique<DriverCore>(segment_.data(), Seg, options);
        core_->Install();
    }
    void Load(const TuneWriter& w, bool voice = true) {
        const auto image = w.Build(voice);
        const LoadResult r = core_->LoadMusic(image, "TEST.M");
        ASSERT_TRUE(r.ok) << r.message;
    }
    RegisterBlock Call(uint8_t ah, uint8_t al = 0, uint16_t dx = 0) {
        RegisterBlock r;
        r.set_ah(ah);
        r.set_al(al);
        r.dx = dx;
        core_->Request(r);
        return r;
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) core_->Tick();
    }
    uint8_t W(uint16_t field) const { return segment_[DriverWorkBase + field]; }
    uint16_t WWord(uint16_t field) const {
        return static_cast<uint16_t>(segment_[DriverWorkBase + field] | segment_[DriverWorkBase + field + 1] << 8);
    }
    uint8_t P(int part, uint16_t field) const { return segment_[PartWorkOffset(part) + field]; }
    uint16_t PWord(int part, uint16_t field) const {
        return static_cast<uint16_t>(P(part, field) | P(part, static_cast<uint16_t>(field + 1)) << 8);
    }
    std::vector<uint8_t> segment_ = std::vector<uint8_t>(SegmentBytes);
    std::unique_ptr<DriverCore> core_;
};

// --- timing ------------------------------------------------------------------------------

TEST_F(Core, NotesAndRestsLastTheirLengthsAndShowInThePartWork) {
    TuneWriter w;
    w.Part(0).Note(3, 0, 3).Rest(2).Note(4, 9, 2);  // o4 c, rest, o5 a
    Load(w);
    struct Row {
        int tick;
        uint8_t note, length, key;
        bool tone;
    };
    // After tick n (the first tick is 1).
    const Row rows[] = {
        {1, 0x30, 3, KeySounding, true}, {2, 0x30, 2, KeySounding, true}, {3, 0x30, 1, KeySounding, true},
        {4, 0xFF, 2, KeyReleased, false}, {5, 0xFF, 1, KeyReleased, false}, {6, 0x49, 2, KeySounding, true},
        {7, 0x49, 1, KeySounding, true},
    };
    int done = 0;
    for (const Row& row : rows) {
        Ticks(row.tick - done);
        done = row.tick;
        SCOPED_TRACE(row.tick);
        EXPECT_EQ(P(0, part::Note), row.note);
        EXPECT_EQ(P(0, part::Length), row.length);
        EXPECT_EQ(P(0, part::KeyOff), row.key);
        EXPECT_EQ(PWord(0, part::Tone) != 0, row.tone);
    }
    Ticks(1);  // the end: 80h at the address, no tone, no note, the tune is over
    EXPECT_EQ(segment_[PWord(0, part::Address)], 0x80);
    EXPECT_EQ(P(0, part::Note), 0xFF);
    EXPECT_EQ(PWord(0, part::Tone), 0);
    EXPECT_EQ(W(work::PlayState), 0xFF);
}

TEST_F(Core, GateReleasesBeforeTheEndAndTiesHoldTheKey) {
    TuneWriter w;
    w.Part(0).Command(0xFE, {2}).Note(3, 0, 4).Tie().Note(3, 0, 2).Rest(1);
    Load(w);
    Ticks(1);
    EXPECT_EQ(P(0, part::KeyOff), KeyTied);  // FBh follows: no key-off at all
    EXPECT_EQ(P(0, part::Release), 2);
    // The address shows the next unread byte: FBh, so the meter sees the tie.
    EXPECT_EQ(segment_[PWord(0, part::Address)], 0xFB);
    Ticks(3);
    EXPECT_EQ(P(0, part::KeyOff), KeyTied);
    Ticks(1);  // the tied note: sounds, then its gate of 2 releases it at once
    EXPECT_EQ(P(0, part::Length), 2);
    EXPECT_EQ(P(0, part::KeyOff), KeySounding);
    Ticks(1);
    EXPECT_EQ(P(0, part::KeyOff), KeyReleased);
    EXPECT_NE(PWord(0, part::Tone), 0);  // released, still a tone until the rest
}

// "q ,n" keeps a note sounding at least n clocks: the gate it shows and the tick its key
// goes off.
TEST_F(Core, GateMinimumKeepsANoteSoundingItsClocks) {
    struct Case {
        const char* name;
        int q, q_fraction, minimum, length;
        uint8_t gate;
    };
    const Case cases[] = {
        {"no minimum", 20, 0, 0, 12, 20},          // off at once
        {"minimum 6 of 12", 20, 0, 6, 12, 6},
        {"minimum above the length", 20, 0, 16, 12, 0},
        {"minimum equal to the length", 3, 0, 12, 12, 0},
        {"a gate that leaves more", 4, 0, 6, 12, 4},
        {"with Q", 0, 192, 8, 12, 4},              // Q2: 9 clocks off, 4 when 8 must sound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TuneWriter w;
        StreamBuilder& a = w.Part(0).Command(music::Gate, {c.q}).Command(music::GateFraction, {c.q_fraction});
        if (c.minimum) a.Command(music::GateMinimum, {c.minimum});
        a.Note(3, 0, c.length).Rest(10);
        Make({});
        Load(w);
        Ticks(1);
        EXPECT_EQ(P(0, part::Release), c.gate);
        int sounding = 1;
        for (; sounding < 20 && (Ticks(1), P(0, part::KeyOff) == KeySounding); ++sounding) {}
        EXPECT_EQ(sounding, std::max(1, c.length - c.gate));
    }
}

// "q a-b": gates from a to b, drawn per note, the same on every start.
TEST_F(Core, GateRandomRangeDrawsWithinItsRange) {
    TuneWriter w;
    w.Part(0).Command(music::Gate, {2}).Command(music::GateRandom, {5}).LoopStart().Note(3, 0, 12).LoopEnd(40);
    Load(w);
    auto gates = [&] {
        std::vector<int> seen;
        for (int n = 0; n < 40; ++n) {
            Ticks(1);
            seen.push_back(P(0, part::Release));
            Ticks(11);
        }
        return seen;
    };
    const auto first = gates();
    EXPECT_EQ(*std::min_element(first.begin(), first.end()), 2);
    EXPECT_EQ(*std::max_element(first.begin(), first.end()), 7);
    Call(0x00);
    EXPECT_EQ(gates(), first);
}

TEST_F(Core, LoopsRunTheirCountAndEscapeOnTheLastPass) {
    TuneWriter w;
    w.Part(0).LoopStart().Note(3, 0, 1).LoopEscape().Note(3, 2, 1).LoopEnd(3).Note(3, 4, 1);
    Load(w);
    std::vector<uint8_t> notes;
    for (int i = 0; i < 6; ++i) {
        Ticks(1);
        notes.push_back(P(0, part::Note));
    }
    EXPECT_EQ(notes, (std::vector<uint8_t>{0x30, 0x32, 0x30, 0x32, 0x30, 0x34}));
    Ticks(1);
    EXPECT_EQ(W(work::PlayState), 0xFF);
}

TEST_F(Core, PartLoopCountsWholeTuneLoopsAndMeasureReturnsToTheLoopPoint) {
    TuneWriter w;
    w.Part(0).Command(0xDF, {4}).Note(3, 0, 6).LoopPoint().Note(3, 2, 4).Note(3, 4, 4);  // intro 6, loop 8
    w.Part(6).Note(3, 0, 14);  // ends at clock 14: does not keep the tune from looping
    Load(w);
    EXPECT_EQ(W(work::PlayState), 0);
    Ticks(6);  // clocks 0-5 done; the loop point is clock 6: measure 1, position 2
    EXPECT_EQ(WWord(work::Measure), 1);
    EXPECT_EQ(W(work::MeasurePosition), 2);
    Ticks(8);  // clocks 6-13: the loop's first pass ends
    EXPECT_EQ(WWord(work::Measure), 3);
    EXPECT_EQ(W(work::MeasurePosition), 2);
    EXPECT_EQ(W(work::PlayState), 0);
    Ticks(1);  // clock 14: part A jumps back to L; the whole tune has looped once
    EXPECT_EQ(W(work::PlayState), 1);
    EXPECT_EQ(P(0, part::Note), 0x32);
    EXPECT_EQ(WWord(work::Measure), 1);
    EXPECT_EQ(W(work::MeasurePosition), 3);  // the loop point's values, then this tick's count
    Ticks(8);
    EXPECT_EQ(W(work::PlayState), 2);
    EXPECT_EQ(WWord(work::Measure), 1);
}

TEST_F(Core, LoopPointRuleUsesTheLatestLWhenTheFileHasNoTail) {
    TuneWriter w;
    w.Part(0).Note(3, 0, 5).LoopPoint().Note(3, 2, 5);
    w.Part(1).Note(3, 0, 7).LoopPoint().Note(3, 2, 3);
    Load(w, /*voice=*/false);
    Ticks(7);  // clocks 0-6; part B's "L" comes at clock 7, the latest
    const uint16_t measure = WWord(work::Measure);
    const uint8_t position = W(work::MeasurePosition);
    Ticks(4);  // clocks 7-10: at clock 10 both parts have looped
    EXPECT_EQ(W(work::PlayState), 1);
    EXPECT_EQ(WWord(work::Measure), measure);
    EXPECT_EQ(W(work::MeasurePosition), position + 1);  // clock 7's values, then this tick's count
}

TEST_F(Core, TempoChangesTakeEffectFromTheNextTick) {
    TuneWriter w;
    w.Part(6).Note(3, 0, 2).TimerB(250).Note(3, 0, 2).Tempo(100).Note(3, 0, 2).Command(0xFC, {0xFE, 0xF6})
        .Note(3, 0, 2);
    Load(w);
    struct Row {
        int ticks;
        uint8_t timer_b;
    };
    // 1152 / 3 993 600 s per count; t = 100 gives Timer-B 256 - 4396 div 100 = 213.
    const Row rows[] = {{0, 200}, {2, 200}, {1, 250}, {2, 213}, {2, 203}};
    for (const Row& row : rows) {
        Ticks(row.ticks);
        EXPECT_EQ(W(work::TempoTimerB), row.timer_b);
        EXPECT_EQ(core_->TickPeriodNs(), (256u - row.timer_b) * 3750000ull / 13u);
    }
    EXPECT_EQ(W(work::Tempo), Sequencer::TempoFromTimerB(203));
    // The rate: Timer-B 200 gives 3466.7 / 56 = 61.9 ticks per second.
    EXPECT_NEAR(1e9 / static_cast<double>((256u - 200) * 3750000ull / 13u), 61.9, 0.05);
}

// 4396 divided by t (or by 256 - Timer-B), the quotient raised by one only when the
// remainder is 128 or more: a remainder of t/2 is not enough below t 256.
constexpr int PmdSteps(int divisor) { return 4396 / divisor + (4396 % divisor >= 128 ? 1 : 0); }

TEST_F(Core, TempoValuesGiveTheTimerBOfTheDriverEveryOne) {
    // What the file says (FC FF t) and what the work area shows for every t.
    for (int t = 0; t < 256; ++t) {
        SCOPED_TRACE(t);
        TuneWriter w;
        w.Part(6).Tempo(t).Note(3, 0, 4);
        Load(w);
        Ticks(1);
        const int timer_b = t < 18 ? 0 : 256 - PmdSteps(t);
        EXPECT_EQ(W(work::TempoTimerB), timer_b);
        EXPECT_EQ(W(work::Tempo), t);
        EXPECT_EQ(core_->TickPeriodNs(), (256u - timer_b) * 3750000ull / 13u);
    }
    // Hand-worked rows: t75 is 4396 = 58 x 75 + 46, so Timer-B 198 (1.606 s a measure of 96);
    // t55 gives 177; t200 has remainder 196 and is raised: 256 - 22 = 234.
    struct Row {
        int t;
        int timer_b;
    };
    for (const Row row : {Row{75, 198}, Row{55, 177}, Row{100, 213}, Row{200, 234}, Row{17, 0}, Row{18, 12}, Row{255, 239}})
        EXPECT_EQ(Sequencer::TimerBFromTempo(row.t), row.timer_b) << row.t;
    EXPECT_NEAR(96.0 * (256 - 198) * 1152 / 3993600, 1.606, 0.001);
}

TEST_F(Core, TimerBValuesShowTheTempoOfTheDriverEveryOne) {
    // Before any tune: the t of the start tempo, Timer-B 200 (4396 = 78 x 56 + 28).
    EXPECT_EQ(W(work::TempoTimerB), 200);
    EXPECT_EQ(W(work::Tempo), 78);
    // FC tb for every Timer-B the command can carry; the rest through the conversion alone.
    for (int tb = 0; tb < 256; ++tb) {
        SCOPED_TRACE(tb);
        const int t = 256 - tb < 18 ? 255 : PmdSteps(256 - tb);
        EXPECT_EQ(Sequencer::TempoFromTimerB(tb), t);
        if (tb >= 0xFB) continue;
        TuneWriter w;
        w.Part(6).TimerB(tb).Note(3, 0, 4);
        Load(w);
        Ticks(1);
        EXPECT_EQ(W(work::TempoTimerB), tb);
        EXPECT_EQ(W(work::Tempo), t);
    }
    struct Row {
        int timer_b;
        int t;
    };
    for (const Row row : {Row{198, 75}, Row{200, 78}, Row{0, 17}, Row{238, 244}, Row{239, 255}, Row{12, 18}, Row{115, 31}})
        EXPECT_EQ(Sequencer::TempoFromTimerB(row.timer_b), row.t) << row.timer_b;
}

TEST_F(Core, MeasureLengthChangesCountAtOnceAndShrinkingWrapsFirst) {
    TuneWriter w;
    w.Part(0).Note(3, 0, 3).MeasureLength(2).Note(3, 0, 4).Rest(255).Rest(255);
    Load(w);
    Ticks(3);
    EXPECT_EQ(W(work::MeasurePosition), 3);
    Ticks(1);  // DF 2 with the position at 3: the counter runs on to 255 and wraps
    EXPECT_EQ(W(work::MeasurePosition), 4);
    EXPECT_EQ(WWord(work::Measure), 0);
    Ticks(252);  // position 256 = 0, not 2
    EXPECT_EQ(W(work::MeasurePosition), 0);
    EXPECT_EQ(WWord(work::Measure), 0);
    Ticks(2);
    EXPECT_EQ(WWord(work::Measure), 1);
}

TEST_F(Core, APartThatNeverReachesANoteEndsInsteadOfHanging) {
    TuneWriter w;
    w.Part(0).LoopPoint();  // "L" right before the end: an endless jump
    w.Part(1).LoopStart().Command(0xFD, {10}).LoopEnd(0);  // an endless loop with no note
    w.Part(2).Note(3, 0, 3);
    Load(w);
    Ticks(1);
    EXPECT_EQ(P(0, part::Note), 0xFF);
    EXPECT_EQ(segment_[PWord(0, part::Address)], 0x80);
    EXPECT_EQ(segment_[PWord(1, part::Address)], 0x80);  // broke off: points at an 80h
    EXPECT_EQ(P(2, part::Note), 0x30);
}

// --- the rhythm part --------------------------------------------------------------------

TEST_F(Core, RhythmPartPlaysItsPatternsAndLeavesHitsForTheMeters) {
    TuneWriter w;
    int bd = 0, hat = 0;
    w.NewPattern(bd).Drum(0x0001, 2).Drum(0x0180, 2);  // BD; closed + open HH
    w.NewPattern(hat).Drum(0x0002, 1);                 // SD
    w.Part(10).Pattern(bd).Pattern(hat).Command(0xEB, {0x01}).Pattern(hat);
    Load(w);
    Ticks(1);
    EXPECT_EQ(W(work::RhythmHits), 0x01);
    segment_[DriverWorkBase + work::RhythmHits] = 0;  // the meter routine takes it
    Ticks(1);
    EXPECT_EQ(W(work::RhythmHits), 0x00);  // only the driver adds, at a new shot
    Ticks(1);
    EXPECT_EQ(W(work::RhythmHits), 0x80);
    EXPECT_EQ(W(work::RhythmHits2), 0x01);
    Ticks(2);
    EXPECT_EQ(W(work::RhythmHits), 0x82);  // not cleared by anybody: the bits add up
    Ticks(1);
    EXPECT_EQ(W(work::RhythmHits3), 0x01);  // EBh: an OPNA rhythm key-on
    EXPECT_EQ(P(10, part::Note), 0xFF);
    EXPECT_NE(PWord(10, part::Address), 0);
}

// --- memos ------------------------------------------------------------------------------

TEST_F(Core, MemosComeFromTheTableAndMissingOnesAreNull) {
    TuneWriter w;
    w.Part(0).Note(3, 0, 1);
    w.memos() = {"Title", "", "Arr", {"first memo", "second"}};
    Load(w);
    struct Row {
        uint8_t n;
        const char* text;  // nullptr: DS:DX 0:0
    };
    const Row rows[] = {{1, "Title"}, {2, ""}, {3, "Arr"}, {4, "first memo"}, {5, "second"}, {6, nullptr},
                        {0, ""}, {0xFF, ""}, {0xFE, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.n);
        const RegisterBlock r = Call(0x1D, row.n);
        if (!row.text) {
            EXPECT_EQ(r.ds, 0);
            EXPECT_EQ(r.dx, 0);
            continue;
        }
        ASSERT_EQ(r.ds, Seg);
        EXPECT_STREQ(reinterpret_cast<const char*>(&segment_[r.dx]), row.text);
    }
}

TEST_F(Core, AFileWithoutVoiceDataHasNoMemos) {
    TuneWriter w;
    w.Part(0).Note(3, 0, 1);
    w.memos().title = "Hidden";
    Load(w, /*voice=*/false);
    const RegisterBlock r = Call(0x1D, 1);
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(r.ds, 0);
}

// --- 1Ch --------------------------------------------------------------------------------

TEST_F(Core, JumpToMeasureRunsSilentlyAndKeepsItsBounds) {
    TuneWriter w;
    w.Part(0).Note(3, 0, 96).LoopPoint().Note(3, 2, 96).Note(3, 4, 96);  // measures 0, then 1-2 loop
    Load(w);
    // At measure m the first note of measure m comes with the next tick.
    EXPECT_EQ(Call(0x1C, 0, 2).al(), 0);
    EXPECT_EQ(WWord(work::Measure), 2);
    Ticks(1);
    EXPECT_EQ(P(0, part::Note), 0x34);
    EXPECT_EQ(Call(0x1C, 0, 1).al(), 0);  // backwards: from the top
    EXPECT_EQ(WWord(work::Measure), 1);
    EXPECT_EQ(W(work::PlayState), 0);
    EXPECT_EQ(Call(0x1C, 0, 9).al(), 1);  // never reached: the position stays
    EXPECT_EQ(WWord(work::Measure), 1);
    Ticks(1);
    EXPECT_EQ(P(0, part::Note), 0x32);
    Call(0x01);
    EXPECT_EQ(Call(0x1C, 0, 1).al(), 2);  // stopped
}

TEST_F(Core, JumpToMeasureInSlicesAnswersAsInOneGoAndEndsWhenOvertaken) {
    TuneWriter w;
    w.Part(0).Note(3, 0, 96).LoopPoint().Note(3, 2, 96).Note(3, 4, 96);
    Load(w);
    // Run in slices of a few ticks, the music ticking in between: the same answers.
    struct Row {
        uint16_t measure;
        uint8_t al;
        uint16_t after;  // the measure then shown
    };
    for (const Row row : {Row{2, 0, 2}, Row{1, 0, 1}, Row{9, 1, 1}, Row{200, 1, 1}}) {
        SCOPED_TRACE(row.measure);
        std::optional<uint8_t> answer = core_->BeginJump(row.measure);
        int slices = 0;
        while (!answer) {
            answer = core_->StepJump(5);
            ++slices;
        }
        EXPECT_EQ(*answer, row.al);
        EXPECT_FALSE(core_->jumping());
        EXPECT_EQ(WWord(work::Measure), row.after);
        if (row.measure > 1) {
            EXPECT_GT(slices, 10);
        }
    }
    // A play, a stop or a load in between ends the run unanswered; so does a newer 1Ch.
    const auto image = w.Build();
    const std::vector<std::pair<const char*, std::function<void()>>> overtakers = {
        {"play", [&] { Call(0x00); }},
        {"stop", [&] { Call(0x01); }},
        {"load", [&] { core_->LoadMusic(image, "B.M"); }},
        {"jump", [&] { EXPECT_FALSE(core_->BeginJump(200)); }},
    };
    for (const auto& [name, overtake] : overtakers) {
        SCOPED_TRACE(name);
        Call(0x00);
        ASSERT_FALSE(core_->BeginJump(2));
        overtake();
        if (std::string(name) == "jump") {
            EXPECT_TRUE(core_->jumping());
            core_->EndJump();
        }
        EXPECT_EQ(core_->StepJump(1000), 1);
        EXPECT_LT(WWord(work::Measure), 2);
    }
}

// What the sound hears: each call with whether it came while silent.
class HeardPort final : public SoundPort {
public:
    void Command(int part, const MusicCommand& command) override {
        heard.push_back({part, command.code, command.bytes.empty() ? -1 : command.bytes[0], silent_, false});
    }
    void NoteOn(int part, bool) override { heard.push_back({part, 0, -1, silent_, true}); }
    void SetSilent(bool on) override { silent_ = on; }
    struct Call {
        int part;
        uint8_t command;
        int first_arg;
        bool silent;
        bool note;
    };
    std::vector<Call> heard;

private:
    bool silent_ = false;
};

TEST_F(Core, AJumpGivesTheSoundTheSettingsOfTheMeasureAndNoNotes) {
    TuneWriter w;
    w.Part(0).Command(0xFF, {3}).Note(3, 0, 96).Command(0xFF, {5}).Volume(100).Note(3, 2, 96).Command(0xFF, {7})
        .Note(3, 4, 96).Note(3, 5, 96);
    Load(w);
    HeardPort port;
    core_->AttachSound(&port);
    Ticks(1);
    port.heard.clear();
    // Sliced as the resident driver runs it, the music ticking in between.
    std::optional<uint8_t> answer = core_->BeginJump(3);
    while (!answer) {
        Ticks(1);
        answer = core_->StepJump(7);
    }
    EXPECT_EQ(*answer, 0);
    std::vector<int> voices;
    for (const auto& call : port.heard) {
        if (!call.silent) continue;
        EXPECT_FALSE(call.note);
        if (call.command == 0xFF) voices.push_back(call.first_arg);
    }
    // The last voice the part read on the way, given while silent; the music's own ticks in
    // between are heard as ever.
    EXPECT_EQ(voices, std::vector<int>{7});
    EXPECT_TRUE(std::any_of(port.heard.begin(), port.heard.end(), [](const auto& c) { return c.silent && c.command == 0xFD; }));
    port.heard.clear();
    Ticks(1);
    ASSERT_FALSE(port.heard.empty());
    EXPECT_TRUE(port.heard.back().note && !port.heard.back().silent);
    core_->AttachSound(nullptr);
}

// The tune's mask and its volume-downs are all C0h: a jump gives each its own last value,
// and each LFO its own last depth-change count (B7h), in the order they were read.
TEST_F(Core, AJumpGivesEachOfTheTunesC0SettingsApart) {
    TuneWriter w;
    w.Part(0).Note(3, 0, 96).Command(0xC0, {0xFF, 20}).Command(0xC0, {0xFD, 30}).Command(0xB7, {0x83})
        .Command(0xB7, {0x02}).Command(0xC0, {0x01}).Note(3, 0, 96).Command(0xC0, {0xFF, 24}).Note(3, 0, 96)
        .Note(3, 0, 96).Note(3, 0, 96);
    Load(w);
    HeardPort port;
    core_->AttachSound(&port);
    Ticks(1);
    port.heard.clear();
    EXPECT_EQ(Call(0x1C, 0, 3).al(), 0);
    std::vector<std::pair<uint8_t, int>> given;
    for (const auto& call : port.heard)
        if (call.silent && (call.command == 0xC0 || call.command == 0xB7)) given.push_back({call.command, call.first_arg});
    const std::vector<std::pair<uint8_t, int>> want = {{0xC0, 0xFD}, {0xB7, 0x83}, {0xB7, 0x02}, {0xC0, 0x01}, {0xC0, 0xFF}};
    EXPECT_EQ(given, want);
    core_->AttachSound(nullptr);
}

// Settings that add up, or set what their arguments pick, reach the sound after a jump
// every one, in the order read: detune steps, two rhythm sounds' levels, two operators'
// levels; a setting made again is given once.
TEST_F(Core, AJumpGivesEveryStepOfASettingThatAddsUp) {
    TuneWriter w;
    w.Part(0).Note(3, 0, 96).Command(0xD5, {2, 0}).Command(0xEA, {0x20 | 5}).Command(0xD5, {3, 0})
        .Command(0xEA, {0x40 | 9}).Command(0xB8, {0x01, 20}).Command(0xB8, {0x08, 30}).Command(0xFE, {1})
        .Command(0xFE, {2}).Command(0xD5, {4, 0}).Note(3, 0, 96).Note(3, 0, 96).Note(3, 0, 96);
    Load(w);
    HeardPort port;
    core_->AttachSound(&port);
    Ticks(1);
    port.heard.clear();
    EXPECT_EQ(Call(0x1C, 0, 2).al(), 0);
    std::vector<std::pair<uint8_t, int>> given;
    for (const auto& call : port.heard)
        if (call.silent && call.command != 0) given.push_back({call.command, call.first_arg});
    const std::vector<std::pair<uint8_t, int>> want = {{0xD5, 2}, {0xEA, 0x25}, {0xD5, 3}, {0xEA, 0x49},
                                                       {0xB8, 0x01}, {0xB8, 0x08}, {0xFE, 2}, {0xD5, 4}};
    EXPECT_EQ(given, want);
    core_->AttachSound(nullptr);
}

// --- the work-area table ------------------------------------------------------------------

TEST_F(Core, PlayStateIsFfBeforePlayAfterStopAndAfterTheEnd) {
    EXPECT_EQ(W(work::PlayState), 0xFF);
    TuneWriter w;
    w.Part(0).Note(3, 0, 2);
    const auto image = w.Build();
    ASSERT_TRUE(core_->LoadMusic(image, "A.M", /*play=*/false).ok);
    EXPECT_EQ(W(work::PlayState), 0xFF);
    Call(0x00);
    EXPECT_EQ(W(work::PlayState), 0);
    Call(0x01);
    EXPECT_EQ(W(work::PlayState), 0xFF);
    Call(0x00);
    Ticks(3);
    EXPECT_EQ(W(work::PlayState), 0xFF);
}

TEST_F(Core, PauseFollowsItsRules) {
    TuneWriter w;
    w.Part(0).Note(3, 0, 200);
    const auto image = w.Build();
    ASSERT_TRUE(core_->LoadMusic(image, "A.M", false).ok);
    Call(0x1A);  // while stopped: nothing
    EXPECT_EQ(W(work::Pause), 0);
    Call(0x00);
    Call(0x1B);  // while not paused: nothing
    EXPECT_EQ(W(work::Pause), 0);
    Call(0x1A);
    EXPECT_EQ(W(work::Pause) & 1, 1);
    const uint8_t position = W(work::MeasurePosition);
    Ticks(5);
    EXPECT_EQ(W(work::MeasurePosition), position);  // nothing advances while paused
    Call(0x1B);
    EXPECT_EQ(W(work::Pause), 0);
    Call(0x1A);
    Call(0x01);  // stop clears it
    EXPECT_EQ(W(work::Pause), 0);
    Call(0x00);
    Call(0x1A);
    Call(0x00);  // play clears it
    EXPECT_EQ(W(work::Pause), 0);
}

TEST_F(Core, FadeRisesAtItsSpeedAndStopsTheMusicAtFf) {
    TuneWriter w;
    w.Part(0).Note(3, 0, 255).Note(3, 0, 255).Note(3, 0, 255);
    Load(w);
    EXPECT_EQ(Call(0x08).al(), 0);
    Call(0x19, 0x40);
    EXPECT_EQ(W(work::FadeLevel), 0x40);
    EXPECT_EQ(Call(0x08).al(), 0x40);
    Call(0x02, 4);  // one level a step of the slow clock
    // 10 ticks at Timer-B 200 are 8960 counts of Timer A: 9 steps of 983.
    Ticks(10);
    EXPECT_EQ(W(work::FadeLevel), 0x49);
    // The other 182 levels: 178 906 counts, 200 ticks; the last tick stops the music.
    Ticks(199);
    EXPECT_EQ(W(work::FadeLevel), 0xFE);
    EXPECT_EQ(W(work::PlayState), 0);
    Ticks(1);
    EXPECT_EQ(W(work::FadeLevel), 0xFF);
    EXPECT_EQ(W(work::PlayState), 0xFF);
    Call(0x00);
    EXPECT_EQ(W(work::FadeLevel), 0);
}

// A part's F n (D2h) starts the fade as function 02h does once the tick that read it is
// over: the fade level, its speed, function 08h's answer and the stop at FFh, tick by tick.
TEST_F(Core, FadeCommandOfAPartStartsTheFadeAsTheRequestDoes) {
    struct Case {
        const char* name;
        int speed;
        uint8_t level;  // set with 19h before
    };
    const Case cases[] = {
        {"slow", 1, 0}, {"one level a step", 4, 0}, {"fast, to the stop", 100, 0x20},
        {"fading in", -8, 0xC0}, {"speed 0 holds the level", 0, 0x40},
    };
    constexpr int CommandTick = 11;  // the first note lasts 10 ticks
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&](bool by_command) {
            TuneWriter w;
            StreamBuilder& a = w.Part(0).Note(3, 0, 10);
            if (by_command) a.Command(music::Fade, {c.speed & 0xFF});
            a.Note(3, 0, 255).Note(3, 0, 255).Note(3, 0, 255);
            Make({});
            Load(w);
            Call(0x19, c.level);
            std::vector<std::array<uint8_t, 5>> seen;
            for (int tick = 1; tick <= 300; ++tick) {
                core_->Tick();
                if (!by_command && tick == CommandTick) Call(0x02, static_cast<uint8_t>(c.speed));
                seen.push_back({W(work::FadeLevel), W(work::FadeSpeed), Call(0x08).al(), W(work::PlayState), W(work::PlayFlag)});
            }
            return seen;
        };
        const auto by_command = run(true);
        EXPECT_EQ(by_command, run(false));
        EXPECT_EQ(by_command[CommandTick - 1][0], c.level);  // not yet moved on the tick that read it
        EXPECT_EQ(by_command[CommandTick - 1][1], static_cast<uint8_t>(c.speed));
        // Ticks 12-71 hold 54 steps of the slow clock (64 of them by tick 71, 10 by tick 11).
        const int want = std::clamp(c.level + c.speed * 54 / 4, 0, 255);
        EXPECT_EQ(by_command[CommandTick + 59][0], want);
        EXPECT_EQ(by_command[CommandTick + 59][3], want == 255 ? 0xFF : 0);
    }
}

// Read on the way of a 1Ch run, the fade begins when the run's result is kept.
TEST_F(Core, FadeCommandReadInAJumpStartsAfterIt) {
    TuneWriter w;
    w.Part(0).Note(3, 0, 96).Command(music::Fade, {8}).Note(3, 0, 96).Note(3, 0, 96).Note(3, 0, 96).Note(3, 0, 96);
    Load(w);
    Ticks(1);
    EXPECT_EQ(Call(0x1C, 0, 3).al(), 0);
    EXPECT_EQ(W(work::FadeLevel), 0);
    Ticks(1);
    EXPECT_EQ(W(work::FadeSpeed), 8);
    Ticks(10);
    EXPECT_EQ(W(work::FadeLevel), 18);  // 2 levels a step, 9 steps in ticks 3-12
}

TEST_F(Core, VolumeBytesOfTheProgramAreNeverOverwritten) {
    TuneWriter w;
    w.Part(0).Note(3, 0, 10);
    Load(w);
    for (int k = 0; k < 4; ++k) {
        segment_[DriverWorkBase + work::VolumeDown + k] = static_cast<uint8_t>(10 + k);
        segment_[DriverWorkBase + work::VolumeDownCopy + k] = static_cast<uint8_t>(20 + k);
    }
    Ticks(3);
    Call(0x1E, 0);
    Call(0x00);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(W(static_cast<uint16_t>(work::VolumeDown + k)), 10 + k);
        EXPECT_EQ(W(static_cast<uint16_t>(work::VolumeDownCopy + k)), 20 + k);
    }
    EXPECT_EQ(core_->volume_down()[2], 12);
}

TEST_F(Core, HookIsSetByFunction13AndClearedByItsOwner) {
    RegisterBlock r;
    r.set_ah(0x13);
    r.ds = 0x1234;
    r.dx = 0x0100;
    core_->Request(r);
    EXPECT_EQ(WWord(work::HookOffset), 0x0100);
    EXPECT_EQ(WWord(work::HookSegment), 0x1234);
    EXPECT_EQ(core_->Hook(), (FarPointer{0x1234, 0x0100}));
    core_->ClearHook();
    EXPECT_TRUE(core_->Hook().IsNull());
    EXPECT_EQ(WWord(work::HookSegment), 0);
}

TEST_F(Core, PartTableOrderAndUnusedParts) {
    Make({.board = 4});
    TuneWriter w;
    w.Part(9).Raw({0xB4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Note(3, 0, 4);
    Load(w);
    const RegisterBlock r = Call(0x10);
    EXPECT_EQ(r.ds, Seg);
    const uint16_t dx = r.dx;
    EXPECT_EQ(segment_[dx - 2] | segment_[dx - 1] << 8, DriverWorkBase);
    for (int p = 0; p < TableParts; ++p)
        EXPECT_EQ(segment_[dx + 2 * p] | segment_[dx + 2 * p + 1] << 8, PartWorkOffset(p));
    Ticks(1);
    EXPECT_NE(PWord(9, part::Address), 0);
    EXPECT_EQ(PWord(0, part::Address), 0);   // not used by the tune
    EXPECT_EQ(PWord(14, part::Address), 0);  // the rhythm companion has no stream
    EXPECT_EQ(P(0, part::Note), 0xFF);
    EXPECT_EQ(Call(0x09).al(), 4);
}

TEST_F(Core, Fm3ExtensionPartsStartWithPartA) {
    // C6h at the start of part A names part B's stream as the first extension part.
    TuneWriter w2;
    w2.Part(0).Raw({0xC6, 0, 0, 0, 0, 0, 0}).Note(3, 0, 4);
    w2.Part(1).Note(3, 7, 4);
    auto image = w2.Build();
    const uint16_t stored_b = static_cast<uint16_t>(image[3] | image[4] << 8);
    const uint32_t a = (image[1] | image[2] << 8) + 1u;
    image[a + 1] = static_cast<uint8_t>(stored_b);
    image[a + 2] = static_cast<uint8_t>(stored_b >> 8);
    ASSERT_TRUE(core_->LoadMusic(image, "X.M").ok);
    Ticks(1);
    EXPECT_EQ(P(11, part::Note), 0x37);
    EXPECT_EQ(P(12, part::Note), 0xFF);
}

TEST_F(Core, VolumeOverridePanPitchAndMask) {
    TuneWriter w;
    w.Part(0).Volume(100).Command(0xDE, {10}).Note(3, 0, 2).Note(3, 0, 2).Pan(2).Command(0xF3, {})
        .Portamento(3, 0, 3, 4, 4).Note(3, 0, 2);
    w.Part(6).Command(0xF4, {}).Note(3, 0, 20);
    Load(w);
    Ticks(1);
    EXPECT_EQ(P(0, part::Volume), 100);
    EXPECT_EQ(P(0, part::VolumeOverride), 110);
    EXPECT_EQ(P(0, part::Pan), 0xC0);
    EXPECT_EQ(P(6, part::Volume), 9);  // SSG: 8 + one step
    Ticks(2);
    EXPECT_EQ(P(0, part::VolumeOverride), 0);
    Ticks(2);
    EXPECT_EQ(P(0, part::Volume), 96);  // FM step is 4
    EXPECT_EQ(P(0, part::Pan), 0x80);   // left
    EXPECT_GT(static_cast<int16_t>(PWord(0, part::PitchOffset)), 0);
    Ticks(4);
    EXPECT_EQ(PWord(0, part::PitchOffset), 0);
    Call(0x1E, 6);
    EXPECT_EQ(P(6, part::Mask), 1);
    EXPECT_EQ(P(6, part::Note), 0xFF);  // masked: silent
    EXPECT_EQ(PWord(6, part::Tone), 0);
    Call(0x1E, 0x86);
    EXPECT_EQ(P(6, part::Mask), 0);
    EXPECT_EQ(P(6, part::Note), 0x30);
}

TEST_F(Core, MaskNumbersOfBoard4MapOntoTheTable) {
    Make({.board = 4});
    Call(0x1E, 15);  // the effect part: no table entry
    for (int p = 0; p < TableParts; ++p) EXPECT_EQ(P(p, part::Mask), 0) << p;
    Call(0x1E, 16);
    EXPECT_EQ(P(15, part::Mask), 1);
    Call(0x1E, 14);
    EXPECT_EQ(P(14, part::Mask), 1);
}

TEST_F(Core, PdrAnswersOnlyWhenResident) {
    RegisterBlock r;
    r.set_ah(0x05);
    r.dx = 1;
    core_->PdrRequest(r);
    r = {};
    r.set_ah(0x06);
    core_->PdrRequest(r);
    EXPECT_EQ(r.dx, 0);
    Make({.pdr = true});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&segment_[PdrSignature + 2]), 3), "PDR");
    r = {};
    r.set_ah(0x05);
    r.dx = 1;
    core_->PdrRequest(r);
    r = {};
    r.set_ah(0x06);
    core_->PdrRequest(r);
    EXPECT_EQ(r.dx, 1);
}

TEST_F(Core, EntryCarriesSignatureAndVersionByte) {
    Make({.version_byte = 0x46});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&segment_[PmdEntry + 2]), 3), "PMD");
    EXPECT_EQ(segment_[PmdEntry + 5], 0x46);
}

TEST_F(Core, GenerationChangesAtEveryTickAndRequest) {
    const uint32_t g0 = core_->generation();
    core_->Tick();
    Call(0x08);
    EXPECT_EQ(core_->generation(), g0 + 2);
    uint32_t shown = 0;
    std::memcpy(&shown, &segment_[Generation], 4);
    EXPECT_EQ(shown, g0 + 2);
}

TEST_F(Core, AMalformedFileChangesNothing) {
    TuneWriter w;
    w.Part(0).Note(3, 0, 100);
    Load(w);
    Ticks(3);
    std::vector<uint8_t> bad = {1, 0x18, 0};
    bad.resize(40, 0x80);
    const LoadResult r = core_->LoadMusic(bad, "BAD.M");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(W(work::PlayState), 0);
    EXPECT_EQ(core_->file_name(), "TEST.M");
    EXPECT_EQ(W(work::MeasurePosition), 3);
}

}  // namespace
}  // namespace kobri::standin
