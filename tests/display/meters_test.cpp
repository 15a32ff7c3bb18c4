// MeterHook tick by tick over work areas the test sets up, behind a small driver of the
// test's own (functions 09h, 10h, 13h on INT 60h): the text-screen cells each tick leaves,
// and the install/remove contract (header, flags, chaining, re-entry).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "display/meters.h"
#include "test_machine.h"

namespace kobri {
namespace {

// The tests write part fields into one segment of emulated memory, run the hook by a far call, and
// read text cells or meter_state back. InstallMeterHook asks the INT 60h routine for the part
// table and the board code, so Reset has to come first. The hook also keeps state of its own
// between ticks, so loops that install it again call ResetMeters at the start of each case. The
// part fields change only when a test writes them, which is why tests of a running note lower its
// length themselves.
constexpr uint16_t Seg = 0x5000;  // the test driver's segment: entry, work areas, data
// This word lies directly before the part table and holds the offset of the work area, so the one
// pointer that function 10h returns is enough to reach both.
constexpr uint16_t WorkOffsetWord = 0x0200;
constexpr uint16_t PartTable = 0x0202;
constexpr uint16_t WorkBase = 0x0300;
constexpr uint16_t PartBase = 0x0400;
// The regions do not overlap: 23 parts of 62h bytes end at 0CCEh, below Data, and the last data
// block starts at 1160h, within the 2000h bytes that Reset clears.
constexpr uint16_t PartBytes = 0x62;
constexpr uint16_t Data = 0x1000;  // per part 16 bytes of "data"

// A text cell holds the first JIS byte less 20h in its low byte and the second JIS byte in its
// high byte, so Left(0x7621) is 2156h. The right half of the same character has bit 7 set as well:
// 21D6h.
constexpr uint16_t Left(uint16_t jis) { return static_cast<uint16_t>((jis & 0xFF) << 8 | ((jis >> 8) - 0x20)); }
constexpr uint16_t Right(uint16_t jis) { return static_cast<uint16_t>(Left(jis) | 0x80); }

// The defaults make a plain FM note: C of octave 3 at full FM volume, in the centre, without pitch
// offset and far from its end. The comments beside the fields are offsets within the part.
struct Note {
    uint8_t note = 0x30;   // 55h
    uint8_t volume = 127;  // 12h
    uint8_t length = 24;   // 04h
    // The note counts as released once its length is down to this value: length 4 with release 4
    // is released from the start and shows level 19 instead of 20.
    uint8_t release = 0;   // 05h
    uint8_t pan = 0xC0;    // 2Fh
    int16_t pitch = 0;     // 0Ah
    // Zero leaves the volume field in force. A non-zero value replaces it, so 64 here over a
    // volume of 127 gives level 10.
    uint8_t once = 0;      // 1Dh
    uint8_t key_off = 0;   // 3Ch
    // FBh here ties the following note to this one, so that note does not raise the bar.
    uint8_t data = 0x30;   // the byte at the part's position
    uint16_t tone = 0x1234;
};

class MeterTest : public testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ResetMeters();
        FillBlank();
        Reset(1);
    }

    // The test's driver with board code `board`: every part unused, music playing.
    void Reset(uint8_t board) {
        board_ = board;
        auto& m = machine().memory();
        // The zeros carry meaning: 0 at 26h of the work area means that music plays, 0 at 51h that
        // it is not paused, and a null pointer at 0Eh and 10h that no routine is registered.
        for (uint32_t i = 0; i < 0x2000; ++i) m.WriteByte(Seg, static_cast<uint16_t>(i), 0);
        m.WriteWord(Seg, WorkOffsetWord, WorkBase);
        for (int i = 0; i < 23; ++i) m.WriteWord(Seg, static_cast<uint16_t>(PartTable + 2 * i), PartOf(i));
        // An unused part needs FFh, because zero is a valid note byte: C of octave 0.
        for (int i = 0; i < 23; ++i) SetByte(PartOf(i) + 0x55, 0xFF);
        const FarPointer entry{Seg, 0};
        machine().PlaceRoutine(entry, [this](RegisterBlock& r) {
            calls_.push_back(r.ah());
            switch (r.ah()) {
            case 0x09: r.set_al(board_); break;
            case 0x10: r.ds = Seg; r.dx = PartTable; break;
            case 0x13:
                SetWord(WorkBase + 0x0E, r.dx);
                SetWord(WorkBase + 0x10, r.ds);
                break;
            default: break;
            }
        });
        machine().SetVector(0x60, entry);
    }
    static uint16_t PartOf(int i) { return static_cast<uint16_t>(PartBase + i * PartBytes); }
    void SetByte(int at, uint8_t v) { machine().memory().WriteByte(Seg, static_cast<uint16_t>(at), v); }
    void SetWord(int at, uint16_t v) { machine().memory().WriteWord(Seg, static_cast<uint16_t>(at), v); }
    uint8_t GetByte(int at) { return machine().memory().ReadByte(Seg, static_cast<uint16_t>(at)); }
    FarPointer Hooked() {
        auto& m = machine().memory();
        return {m.ReadWord(Seg, WorkBase + 0x10), m.ReadWord(Seg, WorkBase + 0x0E)};
    }

    // Part i sounds `n` from this tick on.
    void Sound(int i, const Note& n) {
        const uint16_t p = PartOf(i);
        const uint16_t address = static_cast<uint16_t>(Data + i * 16);
        SetWord(p + 0x00, address);
        SetByte(address, n.data);
        SetByte(p + 0x04, n.length);
        SetByte(p + 0x05, n.release);
        SetWord(p + 0x06, n.tone);
        SetWord(p + 0x0A, static_cast<uint16_t>(n.pitch));
        SetByte(p + 0x12, n.volume);
        SetByte(p + 0x1D, n.once);
        SetByte(p + 0x2F, n.pan);
        SetByte(p + 0x3C, n.key_off);
        SetByte(p + 0x55, n.note);
    }
    // Part i rests: in use, no note, no tone.
    void Rest(int i) {
        // Volume, length, pan and the other fields keep what Sound or Reset left in them.
        const uint16_t p = PartOf(i);
        SetWord(p + 0x00, static_cast<uint16_t>(Data + i * 16));
        SetByte(Data + i * 16, 0x0F);
        SetWord(p + 0x06, 0);
        SetByte(p + 0x55, 0xFF);
    }
    // A length that has not fallen since the last tick is taken as a new note, so a test that
    // wants a note to run on must lower it before calling this again.
    void Tick(int n = 1) {
        for (int k = 0; k < n; ++k) {
            RegisterBlock regs;
            machine().CallFar(MeterHookEntry(), regs);
        }
    }

    // The meter of the k-th drawn part (14-part layout: column 47 + 3k).
    struct Meter {
        // The bar grows from row 3 up to row 1, eight levels to a row: codes 80h to 87h stand for
        // one to eight steps and 20h for none. Level 10 fills row 3 (87h) and puts two steps in
        // row 2 (81h); level 20 fills both and puts four in row 1 (83h).
        uint16_t row1, row2, row3, face_left, face_right;
    };
    Meter MeterAt(int column) {
        return {Cell(column, 1), Cell(column, 2), Cell(column, 3), Cell(column, 4), Cell(column + 1, 4)};
    }
    Meter MeterOf(int drawn) { return MeterAt(47 + 3 * drawn); }
    // Undoes Left to get the JIS code back, 2156h giving 7621h, and expects the matching right
    // half in the next cell, so a face with mixed halves fails too.
    uint16_t Face(int drawn) {
        const Meter m = MeterOf(drawn);
        EXPECT_EQ(m.face_right, static_cast<uint16_t>(m.face_left | 0x80));
        return static_cast<uint16_t>(((m.face_left & 0x7F) + 0x20) << 8 | (m.face_left >> 8));
    }

    uint8_t board_ = 1;
    std::vector<uint8_t> calls_;
};

TEST_F(MeterTest, HeaderBeforeAndAfterInstallAndTheBoardCodes) {
    const FarPointer entry = MeterHookEntry();
    auto header = [&] {
        std::string h;
        for (uint16_t k = 0; k < 12; ++k) h.push_back(static_cast<char>(machine().memory().ReadByte(entry.segment, entry.offset + k)));
        return h;
    };
    // The first two bytes are a short jump over the next ten, landing just past the flags byte at
    // offset 11. The length is passed because the zero bytes would otherwise end the string early.
    EXPECT_EQ(header(), std::string("\xEB\x0A\0\0\0kobri\0\x03", 12));
    struct Case {
        uint8_t board;
        uint8_t flags;
        uint16_t parts;
    };
    // Board 0 sets flag 04h, board 4 sets 08h and has 23 parts instead of 14, and codes 5 and FFh
    // give the same result as 1. Pausing adds bit 0 to the board's flag, and resuming takes only
    // that bit away.
    for (const Case c : {Case{1, 0x00, 14}, Case{0, 0x04, 14}, Case{4, 0x08, 23}, Case{5, 0x00, 14}, Case{0xFF, 0x00, 14}}) {
        SCOPED_TRACE(c.board);
        ResetMeters();
        Reset(c.board);
        EXPECT_EQ(MeterHookFlags(), 0x03);
        calls_.clear();
        InstallMeterHook();
        EXPECT_EQ(MeterHookFlags(), c.flags);
        EXPECT_EQ(meter_state.part_count, c.parts);
        EXPECT_EQ(header().substr(0, 11), std::string("\xEB\x0A\0\0\0kobri\0", 11));
        EXPECT_EQ(calls_, (std::vector<uint8_t>{0x10, 0x13, 0x09}));
        EXPECT_EQ(Hooked(), entry);
        EXPECT_FALSE(meter_state.chained);
        PauseMeters();
        EXPECT_EQ(MeterHookFlags(), c.flags | 0x01);
        ResumeMeters();
        EXPECT_EQ(MeterHookFlags(), c.flags);
    }
}

// One routine registered before MeterHook, another after it: chained calls, the routine
// given back, and the removal result.
TEST_F(MeterTest, ChainsUnchainsAndTellsWhetherItWasStillRegistered) {
    int before_calls = 0;
    const FarPointer before{0x6000, 0x0100};
    machine().PlaceRoutine(before, [&](RegisterBlock&) { ++before_calls; });

    struct Case {
        bool chained;
        bool other_after;
        uint8_t result;
    };
    // Removal gives 0 while the hook is still the registered routine and 1 when another has taken
    // its place. Either way the pointer goes back to what it was before the install, null if there
    // was nothing.
    for (const Case c : {Case{false, false, 0}, Case{true, false, 0}, Case{false, true, 1}, Case{true, true, 1}}) {
        SCOPED_TRACE(std::to_string(c.chained) + std::to_string(c.other_after));
        ResetMeters();
        Reset(1);
        // The earlier pointer has to be in place before the install, which settles there whether
        // ticks chain.
        SetWord(WorkBase + 0x0E, c.chained ? before.offset : 0);
        SetWord(WorkBase + 0x10, c.chained ? before.segment : 0);
        InstallMeterHook();
        EXPECT_EQ(meter_state.chained, c.chained);
        before_calls = 0;
        Tick(3);
        EXPECT_EQ(before_calls, c.chained ? 3 : 0);
        // Suspended, the routine still chains.
        PauseMeters();
        Tick(2);
        EXPECT_EQ(before_calls, c.chained ? 5 : 0);
        if (c.other_after) {
            SetWord(WorkBase + 0x0E, 0x0200);
            SetWord(WorkBase + 0x10, 0x6000);
        }
        EXPECT_EQ(RemoveMeterHook(), c.result);
        EXPECT_EQ(Hooked(), c.chained ? before : FarPointer{});
    }
}

TEST_F(MeterTest, ACallWhileItRunsReturnsAtOnce) {
    int depth_calls = 0;
    const FarPointer before{0x6000, 0x0100};
    // The nested call has to return without chaining, or this routine and the hook would call each
    // other without end. Four ticks therefore give exactly four calls.
    machine().PlaceRoutine(before, [&](RegisterBlock& r) {
        ++depth_calls;
        machine().CallFar(MeterHookEntry(), r);  // the driver's interrupt coming in again
    });
    SetWord(WorkBase + 0x0E, before.offset);
    SetWord(WorkBase + 0x10, before.segment);
    InstallMeterHook();
    Tick(4);
    EXPECT_EQ(depth_calls, 4);
    EXPECT_FALSE(meter_busy.load());
}

// A first tick of one part from a fresh state, over the edge cases of a new note.
TEST_F(MeterTest, ANewNoteSetsTheLevelFromItsVolume) {
    struct Case {
        const char* what;
        int part;
        Note note;
        uint8_t fade;  // 29h
        uint8_t level;
        uint16_t row1, row2, row3;
    };
    // Full volume depends on the kind of part: 127 for FM, 15 for SSG and 255 for PCM all give
    // level 20. Volume 0 and a fade byte of FFh still leave a new note at level 2.
    const std::vector<Case> cases = {
        {"FM 127", 0, {.volume = 127}, 0, 20, 0x83, 0x87, 0x87},
        {"FM 64", 1, {.volume = 64}, 0, 10, 0x20, 0x81, 0x87},
        {"FM override 64 over 127", 2, {.volume = 127, .once = 64}, 0, 10, 0x20, 0x81, 0x87},
        {"SSG 15", 6, {.volume = 15}, 0, 20, 0x83, 0x87, 0x87},
        {"SSG 0", 7, {.volume = 0}, 0, 2, 0x20, 0x20, 0x81},
        {"PCM 255", 9, {.volume = 255}, 0, 20, 0x83, 0x87, 0x87},
        {"S = 0", 0, {.volume = 127}, 0xFF, 2, 0x20, 0x20, 0x81},
        {"FM 128 is outside the table", 0, {.volume = 128}, 0, 1, 0x20, 0x20, 0x80},
        {"released at its start", 0, {.volume = 127, .length = 4, .release = 4}, 0, 19, 0x82, 0x87, 0x87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetMeters();
        Reset(1);
        InstallMeterHook();
        SetByte(WorkBase + 0x29, c.fade);
        Sound(c.part, c.note);
        Tick();
        const int drawn = c.part <= 10 ? c.part : -1;
        EXPECT_EQ(meter_state.channels[static_cast<size_t>(c.part)].level, c.level);
        const Meter m = MeterOf(drawn);
        EXPECT_EQ(m.row1, c.row1);
        EXPECT_EQ(m.row2, c.row2);
        EXPECT_EQ(m.row3, c.row3);
        EXPECT_EQ(Cell(47 + 3 * drawn + 1, 3), c.row3);  // both cells of a row alike
    }
}

TEST_F(MeterTest, AHeldNoteSinksAtTheTimersPaceButNotBelow2) {
    InstallMeterHook();
    Note n{.volume = 127, .length = 255};
    Sound(0, n);
    Tick();
    std::vector<uint8_t> levels;
    // The length runs from 254 down to 5. It has to fall at each tick, or the hook would see a new
    // note and set the bar back to 20, and it has to stay above the release value of 0, or the
    // note would count as released.
    for (int k = 0; k < 250; ++k) {
        SetByte(PartOf(0) + 0x04, static_cast<uint8_t>(254 - k));  // the note goes on
        Tick();
        levels.push_back(meter_state.channels[0].level);
    }
    // Level 20 underflows the timer every 63 / 20 ticks: 20 at tick 1, 19 by tick 3 ...
    EXPECT_EQ(levels[0], 20);
    EXPECT_EQ(levels[2], 19);
    EXPECT_EQ(levels.back(), 2);
    for (size_t k = 1; k < levels.size(); ++k) EXPECT_LE(levels[k], levels[k - 1]);
    EXPECT_EQ(Face(0), 0x7621);
}

TEST_F(MeterTest, ATiedNoteDoesNotRaiseTheLevel) {
    InstallMeterHook();
    // The second and third ticks read identical part fields, so only what the hook remembers can
    // tell them apart: FBh seen at the first tick ties the second note, and 30h seen at the second
    // lets the third jump to 20.
    Sound(0, {.volume = 0, .length = 4, .data = 0xFB});  // the note before the tie: level 2
    Tick();
    EXPECT_EQ(meter_state.channels[0].level, 2);
    Sound(0, {.volume = 127, .length = 8, .data = 0x30});  // the tied note: reloaded length
    Tick();
    EXPECT_LE(meter_state.channels[0].level, 2);
    Sound(0, {.volume = 127, .length = 8, .data = 0x30});  // an untied one after it
    Tick();
    EXPECT_EQ(meter_state.channels[0].level, 20);
}

TEST_F(MeterTest, RhythmHitsAreTakenOnceAndItsFaceNeverSings) {
    struct Case {
        uint8_t b42, b4a, b4b;
        uint8_t level;
    };
    // The three bytes are taken together: 01h alone gives 2, and 08h with it gives 6, whether they
    // share a byte or not. The tick clears them so that a hit counts once. The part itself rests,
    // so 6 is already down to 5 when the tick ends.
    for (const Case c : {Case{0x01, 0, 0, 2}, Case{0x09, 0, 0, 6}, Case{0x01, 0x08, 0, 6}, Case{0, 0, 0x01, 2}}) {
        SCOPED_TRACE(std::to_string(c.b42) + "/" + std::to_string(c.b4a) + "/" + std::to_string(c.b4b));
        ResetMeters();
        Reset(1);
        InstallMeterHook();
        Rest(10);
        SetByte(WorkBase + 0x42, c.b42);
        SetByte(WorkBase + 0x4A, c.b4a);
        SetByte(WorkBase + 0x4B, c.b4b);
        Tick();
        EXPECT_EQ(meter_state.channels[10].level, c.level - 1);  // released: one lower at once
        EXPECT_EQ(GetByte(WorkBase + 0x42), 0);
        EXPECT_EQ(GetByte(WorkBase + 0x4A), 0);
        EXPECT_EQ(GetByte(WorkBase + 0x4B), 0);
        EXPECT_EQ(Face(10), c.level - 1 > 1 ? 0x762B : 0x762A);
        SetByte(PartOf(10) + 0x2F, 0x80);  // pan bits never turn it
        Tick();
        EXPECT_EQ(Face(10), meter_state.channels[10].level > 1 ? 0x762B : 0x762A);
    }
}

TEST_F(MeterTest, FacesSingLookAndTurnWithThePan) {
    struct Case {
        uint8_t pan;
        int16_t pitch;
        uint16_t face;
    };
    // A face code is a base plus a turn. The base is 7621h without pitch offset, 7660h for a
    // positive and 7663h for a negative one; pan 40h adds 1, 80h adds 2, and C0h or 00h nothing.
    // Pan 80h with pitch 5 gives 7660h + 2 = 7662h.
    const std::vector<Case> cases = {
        {0xC0, 0, 0x7621}, {0x00, 0, 0x7621}, {0x80, 0, 0x7623}, {0x40, 0, 0x7622},
        {0xC0, 5, 0x7660}, {0x80, 5, 0x7662}, {0xC0, -5, 0x7663}, {0x40, -5, 0x7664},
    };
    InstallMeterHook();
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        const int part = static_cast<int>(k);  // parts 0-7
        Sound(part, {.pan = cases[k].pan, .pitch = cases[k].pitch});
    }
    Tick();
    for (size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(Face(static_cast<int>(k)), cases[k].face) << k;
    // Released (key off bit 0) it hums, turned the same way; tied (bit 1) it still sings.
    SetByte(PartOf(2) + 0x3C, 0x01);
    SetByte(PartOf(3) + 0x3C, 0x03);
    // A length of 20, below the 24 of the first tick, lets the same notes run on. The humming base
    // is 762Bh, so part 2 with pan 80h shows 762Dh.
    for (int part = 0; part < 8; ++part) SetByte(PartOf(part) + 0x04, 20);
    Tick();
    EXPECT_EQ(Face(2), 0x762D);
    EXPECT_EQ(Face(3), 0x7622);
}

TEST_F(MeterTest, TheStripMarksTheSoundingKeysForOneTick) {
    InstallMeterHook();
    Sound(0, {.note = 0x30});  // C, octave 3
    Sound(1, {.note = 0x37});  // G, octave 3
    Tick();
    // An octave takes five cells, so octave 3 starts at cell 15. The plain codes are 8 apart,
    // which leaves the low bits for marks: C adds 1 to the first cell, and G marks two cells,
    // adding 4 to the third (7644h) and 1 to the fourth (7649h).
    const std::vector<uint16_t> marked = {0x7631, 0x7638, 0x7644, 0x7649, 0x7650};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(Cell(2 + 15 + j, 1), Left(marked[static_cast<size_t>(j)])) << j;
    for (int j = 0; j < 40; ++j)
        if (j < 15 || j > 19) {
            EXPECT_EQ(Cell(2 + j, 1), Left(static_cast<uint16_t>(0x7630 + 8 * (j % 5)))) << j;
        }
    Rest(0);
    Rest(1);
    Tick();
    const std::vector<uint16_t> plain = {0x7630, 0x7638, 0x7640, 0x7648, 0x7650};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(Cell(2 + 15 + j, 1), Left(plain[static_cast<size_t>(j)])) << j;
    // A note byte outside the twelve notes or the eight octaves lights nothing.
    Sound(0, {.note = 0x3C});
    // The low half of a note byte is the key and the high half the octave: 3Ch asks for key 12,
    // one past the last, and 80h for octave 8, one past the last.
    Sound(1, {.note = 0x80});
    Tick();
    for (int j = 0; j < 40; ++j) EXPECT_EQ(Cell(2 + j, 1), Left(static_cast<uint16_t>(0x7630 + 8 * (j % 5)))) << j;
}

TEST_F(MeterTest, NoMusicAndPausedBarsSinkAndFacesRest) {
    InstallMeterHook();
    Sound(0, {.volume = 127});
    Sound(1, {.note = 0x42});
    Tick();
    ASSERT_EQ(meter_state.channels[0].level, 20);

    // Paused: one lower per tick down to 1 (80h), humming, no key marked.
    SetByte(WorkBase + 0x51, 1);
    std::vector<uint8_t> levels;
    for (int k = 0; k < 25; ++k) {
        Tick();
        levels.push_back(meter_state.channels[0].level);
        if (k == 3) {
            EXPECT_EQ(Face(0), 0x762B);
        }
    }
    // Entry k is 19 - k until the floor of 1 is reached at k = 18. At k = 3 the level is still 16,
    // so the face hums there and rests only at the end.
    EXPECT_EQ(levels[0], 19);
    EXPECT_EQ(levels[18], 1);
    EXPECT_EQ(levels.back(), 1);
    EXPECT_EQ(MeterOf(0).row3, 0x80);
    EXPECT_EQ(Face(0), 0x762A);
    for (int j = 0; j < 40; ++j) EXPECT_EQ(Cell(2 + j, 1), Left(static_cast<uint16_t>(0x7630 + 8 * (j % 5)))) << j;

    // No music: every bar sinks at the timer's pace down to blank.
    SetByte(WorkBase + 0x51, 0);
    // The length is 24 again, no lower than before, so this counts as a new note and lifts the bar
    // back to 20.
    Sound(0, {.volume = 127});
    SetByte(WorkBase + 0x26, 0);
    Tick();
    ASSERT_EQ(meter_state.channels[0].level, 20);
    SetByte(WorkBase + 0x26, 0xFF);
    Tick();
    EXPECT_EQ(Face(0), 0x762B);
    // The limit ends the loop if the level sticks, and the next expectation then fails. Without
    // music the floor is 0, a blank cell, and not the 1 of a pause.
    for (int k = 0; k < 400 && meter_state.channels[0].level != 0; ++k) Tick();
    EXPECT_EQ(meter_state.channels[0].level, 0);
    for (int drawn = 0; drawn < 11; ++drawn) {
        EXPECT_EQ(Face(drawn), 0x762A) << drawn;
        EXPECT_EQ(MeterOf(drawn).row3, 0x20) << drawn;
        EXPECT_EQ(MeterOf(drawn).row2, 0x20) << drawn;
    }
    for (int j = 0; j < 40; ++j) EXPECT_EQ(Cell(2 + j, 1), Left(static_cast<uint16_t>(0x7630 + 8 * (j % 5)))) << j;
}

TEST_F(MeterTest, CompanionPartsFoldIntoPartsThreeToFiveUnlessTheBoardSays0) {
    for (const uint8_t board : {1, 0}) {
        SCOPED_TRACE(board);
        ResetMeters();
        Reset(board);
        FillBlank();
        InstallMeterHook();
        Sound(5, {.volume = 64});
        Sound(13, {.volume = 127, .pan = 0x80});
        Tick();
        // Parts 11 to 13 belong to parts 3 to 5. With board 1, part 5 shows the 20 of part 13 in
        // place of its own 10 and takes over its pan, while part 13 is left at 1. With board 0
        // both keep their own levels.
        if (board == 1) {
            EXPECT_EQ(meter_state.channels[5].level, 20);
            EXPECT_EQ(meter_state.channels[13].level, 1);
            EXPECT_EQ(MeterOf(5).row1, 0x83);
            EXPECT_EQ(Face(5), 0x7623);  // part 13's flags
        } else {
            EXPECT_EQ(meter_state.channels[5].level, 10);
            EXPECT_EQ(meter_state.channels[13].level, 20);
            EXPECT_EQ(Face(5), 0x7621);
        }
        // Parts 11-14 take no screen position: part 10 still at column 77.
        EXPECT_EQ(Cell(79, 4), 0x0020);
    }
}

TEST_F(MeterTest, SuspendedNothingOnRowsOneToFourChanges) {
    InstallMeterHook();
    Tick();
    std::vector<uint16_t> before;
    for (int y = 1; y <= 4; ++y)
        for (int x = 0; x < 80; ++x) before.push_back(Cell(x, y));
    PauseMeters();
    for (int k = 0; k < 50; ++k) {
        // The changing parts, keys and lengths would alter bars, faces and strip if a suspended
        // tick drew anything.
        Sound(k % 11, {.note = static_cast<uint8_t>(0x30 + k % 12), .volume = 127, .length = static_cast<uint8_t>(30 - k % 7)});
        SetByte(WorkBase + 0x42, 0x01);
        Tick();
    }
    std::vector<uint16_t> after;
    for (int y = 1; y <= 4; ++y)
        for (int x = 0; x < 80; ++x) after.push_back(Cell(x, y));
    EXPECT_EQ(after, before);
    EXPECT_EQ(GetByte(WorkBase + 0x42), 0x01);  // nothing read either
    ResumeMeters();
    Tick();
    // Part 0 was last written at k = 44 with volume 127 and has not been read since, so the first
    // tick after the resume takes it as a new note at level 20.
    EXPECT_EQ(MeterOf(0).row1, 0x83);
}

TEST_F(MeterTest, TheWideLayoutTakesColumns41To78AndTheStripStartsAtColumn1) {
    // The install picks the layout from the board code, so the code has to change first. Drawn
    // parts are then two columns apart from column 41, and parts 11 to 14 take no place: part 15
    // is at 41 + 2 * 11 = 63 and part 22 at 41 + 2 * 18 = 77.
    Reset(4);
    InstallMeterHook();
    Sound(0, {.note = 0x00, .volume = 127});
    Sound(10, {});
    Rest(10);
    SetByte(WorkBase + 0x42, 0x09);
    Sound(15, {.volume = 255});
    Sound(22, {.volume = 128});
    Tick();
    EXPECT_EQ(MeterAt(41).row1, 0x83);  // part 0 over the frame's line at column 42
    EXPECT_EQ(Cell(42, 1), 0x83);
    EXPECT_EQ(MeterAt(61).row3, 0x84);  // part 10: level 5 after its first tick
    EXPECT_EQ(MeterAt(63).row1, 0x83);  // part 15
    EXPECT_EQ(MeterAt(77).row2, 0x81);  // part 22: 128 >> 3 = index 16, level 10
    EXPECT_EQ(MeterAt(77).row3, 0x87);
    EXPECT_EQ(Cell(1, 1), Left(0x7631));  // C of octave 0 in the strip's first cell
    EXPECT_EQ(Cell(41, 1), MeterAt(41).row1);
}

}  // namespace
}  // namespace kobri
