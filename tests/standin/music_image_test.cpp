// The loader's check of a music file, and the demo tunes: built from their sources exactly
// as committed, and playing as their memos say.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "standin/driver_core/command_decoder.h"
#include "standin/driver_core/driver_core.h"
#include "standin/driver_core/music_image.h"
#include "standin/driver_core/sequencer.h"
#include "standin/tunes/mml.h"
#include "standin/tunes/tune_writer.h"

namespace kobri::standin {
namespace {

// Builds the smallest tune that still has everything the damage rows aim at: a loop with an escape
// in part A, one rhythm pattern played by part K, and a memo. Several rows address part A's stream
// by adding up command lengths, so a change to the commands here or to their order means working
// out those sums again.
std::vector<uint8_t> Small() {
    TuneWriter w;
    w.Part(0).LoopStart().Note(3, 0, 4).LoopEscape().Note(3, 2, 4).LoopEnd(2);
    // NewPattern takes n by reference and sets it to the new pattern's number, so it must run
    // before Pattern(n) puts that number into part K.
    int n = 0;
    w.NewPattern(n).Drum(1, 4);
    w.Part(10).Pattern(n);
    w.memos().title = "T";
    return w.Build();
}

// The file offset of part `p`'s first byte.
uint32_t PartAt(const std::vector<uint8_t>& f, int p) { return (f[1 + 2 * p] | f[2 + 2 * p] << 8) + 1u; }

// Writes the low 16 bits of v, low byte first, at file offset `at`. There is no range check, so
// `at + 1` must lie inside the vector. The value is stored as it stands: unlike PartAt, nothing is
// added or taken off for the format byte.
void SetWord(std::vector<uint8_t>& f, uint32_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Each row spoils one thing in a good image and expects either a refusal with a telling message or
// acceptance. The accepted rows matter as much as the others: a target that is odd but stays
// inside the file must not be refused.
TEST(MusicImage, ValidationRefusesWhatWouldLeadOutsideTheFile) {
    struct Row {
        const char* what;
        // A plain function pointer is enough because no lambda in the table captures anything; a
        // row that needs outside state would need std::function.
        void (*damage)(std::vector<uint8_t>&);
        const char* message;  // part of the message; nullptr: accepted
    };
    const Row rows[] = {
        {"intact", [](std::vector<uint8_t>&) {}, nullptr},
        {"too short", [](std::vector<uint8_t>& f) { f.resize(10); }, "too short"},
        {"too large", [](std::vector<uint8_t>& f) { f.resize(MaxMusicBytes + 1); }, "too large"},
        {"OPM data", [](std::vector<uint8_t>& f) { f[0] = 1; }, "made for OPM (X68000) machines, not PC-98 OPN/OPNA (format byte 1)"},
        {"OPL data", [](std::vector<uint8_t>& f) { f[0] = 2; }, "made for OPL machines, not PC-98 OPN/OPNA (format byte 2)"},
        {"a text", [](std::vector<uint8_t>& f) {
             // The first byte is '#', 0x23, which is neither the intact file's format byte nor one
             // of the two that have a message of their own (1 and 2), so the general refusal is
             // expected.
             const std::string text = "#Title  A tune\nA l8 cdefgab>c\n";
             f.assign(text.begin(), text.end());
         }, "not a compiled PMD music file"},
        {"format byte 3", [](std::vector<uint8_t>& f) { f[0] = 3; }, "not a compiled PMD music file"},
        {"header", [](std::vector<uint8_t>& f) { SetWord(f, 1, 0x30); }, "header"},
        {"part outside", [](std::vector<uint8_t>& f) { SetWord(f, 3, 0xF000); }, "part B starts outside"},
        {"loop start target", [](std::vector<uint8_t>& f) { SetWord(f, PartAt(f, 0) + 1, 0x7000); }, "part A"},
        {"loop end target", [](std::vector<uint8_t>& f) {
             // F9 xx xx | 30 04 | F7 xx xx | 32 04 | F8 02 00 yy yy
             SetWord(f, PartAt(f, 0) + 3 + 2 + 3 + 2 + 3, 0x7000);
         }, "loop end"},
        {"loop exit target", [](std::vector<uint8_t>& f) { SetWord(f, PartAt(f, 0) + 3 + 2 + 1, 0x7000); }, "loop exit"},
        // Offsets that miss their partner command but stay inside: played as they lead.
        {"loop start elsewhere inside", [](std::vector<uint8_t>& f) { SetWord(f, PartAt(f, 0) + 1, 0x0004); }, nullptr},
        {"loop end elsewhere inside", [](std::vector<uint8_t>& f) {
             // The sum walks part A up to the loop end's address: F9 with its word is 3 bytes, a
             // note 2, F7 with its word 3, a note 2, then F8 and its two count bytes 3, which
             // makes 13. The row above that expects a refusal writes to the same place; just the
             // target differs, 0x7000 outside the file against 0x0004 inside it.
             SetWord(f, PartAt(f, 0) + 3 + 2 + 3 + 2 + 3, 0x0004);
         }, nullptr},
        {"loop exit elsewhere inside", [](std::vector<uint8_t>& f) { SetWord(f, PartAt(f, 0) + 3 + 2 + 1, 0); }, nullptr},
        {"no end", [](std::vector<uint8_t>& f) { f.resize(PartAt(f, 0) + 2); }, "runs past the end"},
        // The driver ends a part at a byte no command has, and reads nothing after it.
        {"invalid byte", [](std::vector<uint8_t>& f) { f[PartAt(f, 1)] = 0x90; }, nullptr},
        {"rhythm table", [](std::vector<uint8_t>& f) { SetWord(f, 1 + 0x16, 0xEE00); }, "rhythm pattern 0"},
        {"voice data", [](std::vector<uint8_t>& f) { SetWord(f, 1 + 0x18, 0xEE00); }, "voice data"},
        {"memo table", [](std::vector<uint8_t>& f) {
             // The header word at 0x19 leads to the voice data. The +1 turns a stored offset,
             // which does not count the format byte, into a file offset, as in PartAt.
             const uint32_t v = (f[0x19] | f[0x1A] << 8) + 1u;
             // The word four bytes before the voice data leads to the memo table, so this sends
             // the whole table outside the file.
             SetWord(f, v - 4, 0xE000);
         }, "memo table"},
        {"a memo", [](std::vector<uint8_t>& f) {
             const uint32_t v = (f[0x19] | f[0x1A] << 8) + 1u;
             // Follows the same word that the row above overwrites, this time leaving it whole, to
             // find where the memo table really is.
             const uint32_t table = (f[v - 4] | f[v - 3] << 8) + 1u;
             // Entries are two bytes wide, so +6 is the fourth one. The table itself stays
             // reachable, and the check has to follow its entries to find the fault.
             SetWord(f, table + 6, 0xE000);
         }, "a memo lies outside"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh image for each row, so that damage never adds up and a failure belongs to its
        // own row alone.
        std::vector<uint8_t> f = Small();
        row.damage(f);
        const ImageCheck check = ValidateMusicImage(f);
        // A null message marks a row that must load. It is dealt with first because the search
        // below would otherwise be given a null pointer.
        if (!row.message) {
            EXPECT_TRUE(check.ok) << check.message;
            continue;
        }
        EXPECT_FALSE(check.ok);
        EXPECT_NE(check.message.find(row.message), std::string::npos) << check.message;
    }
}

// The length of FCh and C0h depends on the byte after the command: FC C8 is complete with one
// argument, while FC FF needs another byte for its value. A wrong length would make a reader take
// an argument for the next command, so the loader's check and the sequencer both depend on this.
TEST(MusicImage, CommandLengthsFollowTheirFirstArgument) {
    EXPECT_EQ(CommandArgBytes(0xFC, 0xC8), 1);
    EXPECT_EQ(CommandArgBytes(0xFC, 0xFF), 2);
    EXPECT_EQ(CommandArgBytes(0xC0, 0x01), 1);
    EXPECT_EQ(CommandArgBytes(0xC0, 0xFF), 2);
    EXPECT_EQ(CommandArgBytes(0xB4, 0), 16);
    EXPECT_EQ(CommandArgBytes(0xF8, 0), 4);
    EXPECT_EQ(CommandArgBytes(0x80, 0), 0);
}

// Operands as the compiler's bytes mean them (pmd-sound.md's probes): signs, sub-forms,
// the relative forms of O and FB, q's sign and magnitude, the LFO that B7h names.
TEST(MusicImage, CommandsDecodeToTheirOperands) {
    // One command as it stands in a file and what DecodeCommand must make of it. `v` holds the
    // operands after sign extension and unpacking, so it can have more entries than there are
    // argument bytes: CD has five arguments but six operands, because 2F splits into 15 (low half)
    // and 2 (high half).
    struct Case {
        std::vector<uint8_t> bytes;  // command and arguments
        CommandForm form;
        uint8_t select;
        bool relative;
        std::vector<int> v;
    };
    // Signs are stored in more than one way. FA E8 FF is a 16-bit two's complement word, -24, and
    // E7 FD a single byte, -3, but B1 8A is a sign bit with a magnitude, 80h and 10, so -10. Some
    // bytes carry a selector as well: EA 5F has 2 in its top three bits and 31 in the lower five,
    // and the top bit of B7 85 selects 1 and leaves 5.
    const Case cases[] = {
        {{0xFC, 0xB4}, CommandForm::TimerB, 0, false, {180}},
        {{0xFC, 0xFF, 0x64}, CommandForm::Tempo, 0, false, {100}},
        {{0xFC, 0xFE, 0xFE}, CommandForm::TimerBBy, 0, true, {-2}},
        {{0xFC, 0xFD, 0xFD}, CommandForm::TempoBy, 0, true, {-3}},
        {{0xC0, 0x01}, CommandForm::PartMask, 0, false, {1}},
        {{0xC0, 0xFF, 0x0A}, CommandForm::VolumeDown, 0, false, {10}},
        {{0xC0, 0xFC, 0xFD}, CommandForm::VolumeDown, 1, true, {-3}},
        {{0xC0, 0xF9, 0x14}, CommandForm::VolumeDown, 3, false, {20}},
        {{0xC0, 0xF7, 0x01}, CommandForm::Other, 0, false, {}},
        {{0xB8, 0xF5, 0xFE}, CommandForm::Plain, 5, true, {-2}},
        {{0xB8, 0x03, 0x0A}, CommandForm::Plain, 3, false, {10}},
        {{0xB6, 0xFE}, CommandForm::Plain, 0, true, {-2}},
        {{0xB6, 0x81}, CommandForm::Plain, 0, true, {1}},
        {{0xB6, 0x05}, CommandForm::Plain, 0, false, {5}},
        {{0xB1, 0x8A}, CommandForm::Plain, 0, false, {-10}},
        {{0xB1, 0x02}, CommandForm::Plain, 0, false, {2}},
        {{0xB7, 0x85}, CommandForm::Plain, 1, false, {5}},
        {{0xFA, 0xE8, 0xFF}, CommandForm::Plain, 0, false, {-24}},
        {{0xD5, 0xEC, 0xFF}, CommandForm::Plain, 0, false, {-20}},
        {{0xE7, 0xFD}, CommandForm::Plain, 0, false, {-3}},
        {{0xF2, 0x00, 0x01, 0xB0, 0xFF}, CommandForm::Plain, 0, false, {0, 1, -80, 255}},
        {{0xF0, 0x02, 0xFE, 0x00, 0x08}, CommandForm::Plain, 0, false, {2, -2, 0, 8}},
        {{0xCD, 0x1F, 0x12, 0x04, 0x2F, 0x07}, CommandForm::Plain, 0, false, {31, 18, 4, 15, 2, 7}},
        {{0xC8, 0x06, 0xFC, 0xFF}, CommandForm::Plain, 0, false, {6, -4}},
        {{0xCE, 0x64, 0x00, 0xCE, 0xFF, 0x00, 0x80}, CommandForm::Plain, 0, false, {100, -50, -32768}},
        {{0xC3, 0xFB, 0x00}, CommandForm::Plain, 0, false, {-5, 0}},
        {{0xCF, 0xC3}, CommandForm::Plain, 0, false, {12, 3}},
        {{0xEA, 0x5F}, CommandForm::Plain, 2, false, {31}},
        {{0xE5, 0x03, 0xFE}, CommandForm::Plain, 3, false, {-2}},
        {{0xF8, 0x02, 0x01, 0x34, 0x12}, CommandForm::Plain, 0, false, {2, 1, 0x1234}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const std::span<const uint8_t> args(c.bytes.data() + 1, c.bytes.size() - 1);
        // Checked with ASSERT because decoding makes sense only if the length rule and the row
        // agree on the number of arguments.
        ASSERT_EQ(CommandArgBytes(c.bytes[0], args.empty() ? 0 : args[0]), static_cast<int>(args.size()));
        const MusicCommand d = DecodeCommand(c.bytes[0], args);
        EXPECT_EQ(d.code, c.bytes[0]);
        EXPECT_EQ(d.form, c.form);
        EXPECT_EQ(d.select, c.select);
        EXPECT_EQ(d.relative, c.relative);
        // Compares just the operands a row lists. The C0 F7 row lists none, so there only its
        // code, form, selector and relative flag are checked.
        for (size_t i = 0; i < c.v.size(); ++i) EXPECT_EQ(d[i], c.v[i]) << i;
    }
}

// What the sequencer tells the sound: the drum shots, with the tick they came on.
struct ShotRecorder : SoundPort {
    // The recorder does not count by itself: whoever calls Sequencer::Tick must advance this, or
    // every shot is stamped 0.
    int tick = 0;
    // Shots in the order they arrived, each as tick and drum mask, so that a test can compare the
    // whole run at once.
    std::vector<std::pair<int, uint16_t>> shots;
    void Drums(uint16_t mask) override { shots.push_back({tick, mask}); }
};

// The bytes MC 4.8n wrote for each command a part can hold (the probes of pmd-sound.md),
// each followed by a note: the file loads, and the part reads the command by its length
// and reaches the note on its first tick.
TEST(MusicImage, TheCompilersCommandBytesLoadAndReachTheirNote) {
    struct Row {
        int part;  // 0-10 (A-K); K's commands come before its pattern
        // May hold several commands in a row, for example F1 00 followed by BE 02; the sequencer
        // has to get through all of them in one tick.
        std::initializer_list<int> bytes;
    };
    // A row needs no expected result of its own: if any length were wrong, the part would stop at
    // the wrong byte, and the position, length or ended checks below would show it.
    const Row rows[] = {
        {0, {0xF5, 0x02}}, {0, {0xE7, 0x01}}, {0, {0xE7, 0xFD}}, {0, {0xF5, 0x00}}, {0, {0xB2, 0x03}},
        {0, {0xFA, 0x0A, 0x00}}, {0, {0xD5, 0xEC, 0xFF}}, {0, {0xFA, 0xE8, 0xFF}},
        {6, {0xCC, 0x01}}, {2, {0xC8, 0x06, 0xFC, 0xFF}}, {2, {0xC7, 0x01, 0x02, 0x00}},
        {0, {0xFA, 0x4C, 0x00}}, {6, {0xFA, 0xC1, 0xFF}},
        {0, {0xFD, 0x55}}, {9, {0xFD, 0xFF}}, {0, {0xF4}}, {0, {0xF3}}, {0, {0xE3, 0x0C}}, {0, {0xE2, 0x08}},
        {9, {0xE3, 0x20}}, {0, {0xDE, 0x08}}, {0, {0xDD, 0x03}},
        {0, {0xC0, 0xFF, 0x0A}}, {0, {0xC0, 0xFC, 0xFD}}, {9, {0xC0, 0xFA, 0x00}}, {10, {0xC0, 0xF9, 0x14}},
        {6, {0xC0, 0xFF, 0x10, 0xC0, 0xFC, 0x08, 0xC0, 0xFA, 0xFC, 0xC0, 0xF9, 0x20}},
        {6, {0xF0, 0x01, 0xFE, 0x02, 0x01}}, {6, {0xCD, 0x1F, 0x12, 0x04, 0x2F, 0x00}},
        {6, {0xF0, 0x02, 0xFE, 0x00, 0x08}}, {6, {0xC9, 0x01}},
        {0, {0xF2, 0x18, 0x01, 0x08, 0x02}}, {0, {0xC2, 0x0C}}, {0, {0xBF, 0x05, 0x06, 0x07, 0x08}},
        {0, {0xF1, 0x01}}, {0, {0xF1, 0x00, 0xBE, 0x02}}, {0, {0xF1, 0x03, 0xBE, 0x06}},
        {0, {0xCB, 0x03}}, {0, {0xBC, 0x06}}, {0, {0xC5, 0x03}}, {0, {0xBA, 0x0A}},
        {0, {0xD6, 0x02, 0x01}}, {0, {0xD6, 0x03, 0xFE, 0xB7, 0x04}}, {0, {0xBD, 0x01, 0x01, 0xB7, 0x85}},
        {0, {0xCA, 0x01}}, {0, {0xCA, 0x01, 0xBB, 0x01}},
        {0, {0xF2, 0x00, 0x01, 0xB0, 0xFF, 0xF1, 0x01}}, {0, {0xBF, 0x0C, 0x02, 0x0A, 0xFF, 0xBE, 0x01}},
        {0, {0xE1, 0x26, 0xE4, 0x18}}, {0, {0xE1, 0x11, 0xE4, 0x0C}}, {0, {0xE0, 0x0E}}, {0, {0xE0, 0x00}},
        {0, {0xD7, 0x64, 0xD9, 0x00, 0xD8, 0x94, 0xD8, 0x0A}},
        {0, {0xCF, 0x30}}, {0, {0xB8, 0x03, 0x0A}}, {0, {0xB8, 0xF5, 0xFE}}, {2, {0xB5, 0x0C, 0x0C}}, {2, {0xB5, 0x00, 0x00}},
        {0, {0xFE, 0x02}}, {0, {0xFE, 0x02, 0xB1, 0x02}}, {0, {0xB3, 0x04}}, {0, {0xFE, 0x0C, 0xB3, 0x06}},
        {0, {0xFE, 0x0A, 0xB1, 0x8A}}, {0, {0xC4, 0xFF}}, {0, {0xC4, 0x37}},
        {6, {0xDF, 0xC0}}, {6, {0xFC, 0xFF, 0x64}}, {6, {0xFC, 0xB4}}, {6, {0xFC, 0xFD, 0x0A}}, {6, {0xFC, 0xFD, 0xFD}},
        {6, {0xFC, 0xFE, 0x05}}, {6, {0xFC, 0xFE, 0xFE}}, {0, {0xF6}},
        {9, {0xFF, 0x01, 0xCE, 0x64, 0x00, 0x00, 0x00, 0x00, 0x80}},
        {9, {0xFF, 0x02, 0xCE, 0x64, 0x00, 0xCE, 0xFF, 0xCE, 0xFF}}, {9, {0xFF, 0x03, 0xCE, 0xF6, 0xFF, 0x00, 0x00, 0x00, 0x80}},
        {0, {0xEC, 0x00}}, {9, {0xEC, 0x03}}, {0, {0xC3, 0xFB, 0x00}}, {0, {0xC3, 0x05, 0x01}},
        {6, {0xED, 0x07}}, {6, {0xED, 0x00}}, {6, {0xEE, 0x05}}, {6, {0xD0, 0xFE}},
        {6, {0xD4, 0x05}}, {0, {0xD3, 0x03}}, {0, {0xD2, 0x10}}, {0, {0xC0, 0x01}}, {0, {0xC0, 0x00}},
        {0, {0xEF, 0x22, 0x08}}, {0, {0xDC, 0x01}}, {0, {0xDB, 0xFF}},
        {10, {0xE8, 0x3F}}, {10, {0xEA, 0x5F}}, {10, {0xEA, 0x39}}, {10, {0xEA, 0x8F}}, {10, {0xEA, 0xCA}},
        {10, {0xEB, 0x3F}}, {10, {0xEB, 0x81}}, {10, {0xEB, 0x84}}, {10, {0xEB, 0xA0}},
        {10, {0xE9, 0x22}}, {10, {0xE9, 0x41}}, {10, {0xE9, 0x83}}, {10, {0xE6, 0xFE}}, {10, {0xE5, 0x02, 0xFE}},
        {10, {0xFD, 0x0D}}, {10, {0xF1, 0x01}},
    };
    for (const Row& row : rows) {
        std::string trace;
        for (int b : row.bytes) trace += " " + std::to_string(b);
        SCOPED_TRACE("part " + std::to_string(row.part) + ":" + trace);
        TuneWriter w;
        int n = 0;
        // The pattern is added for every row, though only part K plays it. Its one drum lasts 24
        // clocks like the note of the other parts, so the length check serves both cases.
        w.NewPattern(n).Drum(1, 24);
        if (row.part == 10) w.Part(10).Raw(row.bytes).Pattern(n);
        else w.Part(row.part).Raw(row.bytes).Note(3, 0, 24);
        const auto image = w.Build();
        ASSERT_TRUE(ValidateMusicImage(image).ok) << ValidateMusicImage(image).message;
        Sequencer seq;
        ShotRecorder shots;
        seq.SetSoundPort(&shots);
        seq.Start(image, false);
        // One tick is enough: commands take no time, so the part reads through them and starts the
        // first note or drum within it.
        seq.Tick();
        const PartState& p = seq.part(row.part);
        EXPECT_FALSE(p.ended);
        // 24 is the full length, so the note has just begun; a part that had taken an argument for
        // a note would show another value here.
        EXPECT_EQ(p.length, 24);
        const uint32_t start = PartAt(image, row.part);
        if (row.part == 10) {
            // K's own stream holds one byte for the pattern number, and the position is that of
            // K's stream, not of the place inside the pattern. With E8 3F in front, it is start +
            // 3.
            EXPECT_EQ(p.position, start + row.bytes.size() + 1);
            EXPECT_EQ(shots.shots.size(), 1u);
        } else {
            // A note is two bytes, pitch and length. With F5 02 in front of it, the part must
            // stand at start + 4.
            EXPECT_EQ(p.position, start + row.bytes.size() + 2);
        }
    }
}

// R patterns in the shapes MC writes (pmd-sound.md's probes): shots with their masks and
// merged rests, commands between them, a loop with an escape inside a pattern, and part K
// looping over patterns. Every shot comes on its tick, and the part goes on to its end.
TEST(MusicImage, RhythmPatternsInTheCompilersShapesPlayEveryShot) {
    TuneWriter w;
    // Set by NewPattern to the numbers of the two patterns; the zeros are only there to be
    // overwritten.
    int a = 0, b = 0;
    // @1c (l16) @1024c @129c r v10 *1 @2048c @3c @1536 c4&8
    w.NewPattern(a).Raw({0x80, 0x01, 0x06, 0x84, 0x00, 0x06, 0x80, 0x81, 0x0C, 0xFD, 0x0A, 0xF1, 0x01,
                         0x88, 0x00, 0x18, 0x80, 0x03, 0x18, 0x86, 0x00, 0x24});
    // [@2c : @128c]3 r8
    w.NewPattern(b).LoopStart().Drum(2, 12).LoopEscape().Drum(128, 12).LoopEnd(3).Raw({0x0F, 0x0C});
    // Pattern a lasts 6 + 6 + 12 + 24 + 24 + 36 = 108 clocks and is played twice. Pattern b lasts
    // 72: two full passes of 24, a third cut to 12 by the escape, and a rest of 12. The part is
    // therefore 288 clocks long.
    w.Part(10).LoopStart().Pattern(a).LoopEnd(2).Pattern(b);
    const auto image = w.Build();
    ASSERT_TRUE(ValidateMusicImage(image).ok) << ValidateMusicImage(image).message;
    Sequencer seq;
    ShotRecorder shots;
    seq.SetSoundPort(&shots);
    seq.Start(image, false);
    // The tick is advanced after Tick, so shots of the first call are stamped 0. The limit of 400
    // is well past the end and keeps a part that never ends from hanging the test.
    for (; shots.tick < 400 && seq.playing(); ++shots.tick) seq.Tick();
    std::vector<std::pair<int, uint16_t>> expected;
    // A shot's first byte gives the high part of the mask in its low bits: 84 00 is 0400h and 80
    // 81 is 0081h. The last byte is the length, so the start times are running sums: 0, 6, 12, 24,
    // 48, 72.
    for (int pass = 0; pass < 2; ++pass) {
        const int t = pass * 108;
        for (auto [at, mask] : {std::pair{0, 0x0001}, {6, 0x0400}, {12, 0x0081}, {24, 0x0800}, {48, 0x0003}, {72, 0x0600}})
            expected.push_back({t + at, static_cast<uint16_t>(mask)});
    }
    // Pattern b starts at 2 * 108 = 216, with a shot every 12 clocks. The last pass leaves at the
    // escape, so drum 2 sounds three times and drum 128 only twice.
    for (auto [at, mask] : {std::pair{216, 2}, {228, 128}, {240, 2}, {252, 128}, {264, 2}})
        expected.push_back({at, static_cast<uint16_t>(mask)});
    EXPECT_EQ(shots.shots, expected);
    EXPECT_TRUE(seq.part(10).ended_cleanly);
    EXPECT_EQ(seq.play_state(), 0xFF);
    // The last shot ends at 276, the rest takes 12 more, and one further tick reads the end of the
    // part.
    EXPECT_EQ(shots.tick, 276 + 12 + 1);
}

// Returns the raw bytes; binary mode keeps line ends as they are. A file that cannot be opened
// gives an empty vector and no error, so callers notice it only when they use the contents.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Header lines with nothing, or only blanks, after their key: an empty value or a
// message, never an abort.
TEST(Mml, HeaderLinesWithoutAValue) {
    struct Case {
        const char* line;
        bool compiles;
    };
    const std::vector<Case> cases = {
        {"#Composer   ", true}, {"#Composer\t \t", true}, {"#Title", true}, {"#Memo ", true},
        {"#Tempo  ", true},     {"#", false},              {"# x", false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image;
        std::string error;
        // The line ends in CR LF, so the carriage return must not be taken for a value. The tune
        // line after it is valid, which leaves the header line as the only reason for a refusal.
        const bool ok = CompileMml(std::string(c.line) + "\r\nA l4 cde\r\n", image, error);
        EXPECT_EQ(ok, c.compiles) << c.line << ": " << error;
        // An error text must be there exactly when the compiler refuses: no silent failure, and no
        // message left behind by a success.
        EXPECT_EQ(error.empty(), ok) << c.line;
    }
}

// The compiler's bytes for the fade, the two SSG envelope forms, the tune's part masks and
// volume-downs, detunes and the chip LFO's delay, and its refusals.
TEST(Mml, SoundCommandsCompileToTheirBytes) {
    struct Case {
        const char* mml;
        std::vector<uint8_t> bytes;  // the part's stream up to its first note; empty: refused
    };
    // A few rows show how values are packed. In E31,18,4,7,10,12 the fourth and fifth share a
    // byte, 10 * 16 + 7 = A7h. In q3-5 the second number is stored as the difference, 2, and in
    // q8-4 the difference of -4 becomes 80h + 4. Where J's @2,0,0 leaves out its last value, the
    // word 8000h is written. The same command can be valid in one part and refused in another, as
    // @2,0,0 is in A.
    const std::vector<Case> cases = {
        {"G E1,2,3,4 c", {0xF0, 1, 2, 3, 4}},
        {"G E 2,-2,3,2 c", {0xF0, 2, 0xFE, 3, 2}},
        {"G E31,18,4,7,10,12 c", {0xCD, 31, 18, 4, 0xA7, 12}},
        {"G E8,0,0,3,0 c", {0xCD, 8, 0, 0, 0x03, 0}},      // no attack level: 0
        {"G E 16 , 5 , 1 , 15 , 15 , 15 c", {0xCD, 16, 5, 1, 0xFF, 15}},
        {"A F3 c", {0xD2, 3}},
        {"A F-8 c", {0xD2, 0xF8}},
        {"K F 12 R0", {0xD2, 12}},
        {"A DF 32 c", {0xC0, 0xFF, 32}},
        {"A DF-4 c", {0xC0, 0xFE, 0xFC}},
        {"G DS+8 c", {0xC0, 0xFC, 8}},
        {"J DP 10 c", {0xC0, 0xFB, 10}},
        {"K DR 3 R0", {0xC0, 0xF9, 3}},
        {"A DD-3 c", {0xD5, 0xFD, 0xFF}},
        {"A D 300 c", {0xFA, 0x2C, 0x01}},
        {"A m1 c", {0xC0, 1}},
        {"A m0 c", {0xC0, 0}},
        {"A #D 20 c", {0xE4, 20}},
        {"A q4-8,2 c", {0xFE, 4, 0xB1, 4, 0xB3, 2}},
        {"A q 3-5 c", {0xFE, 3, 0xB1, 2}},
        {"A q,3 c", {0xB3, 3}},
        {"A q6 c", {0xFE, 6}},
        {"A q8-4 c", {0xFE, 8, 0xB1, 0x84}},  // b below a: sign and magnitude, as MC writes q10-0
        {"G DX1 c", {0xCC, 1}},
        {"A _M-2 c", {0xB2, 0xFE}},
        {"A q c", {}},
        {"C sk8,20 c", {0xB5, 8, 20}},
        {"C sd4,-40 c", {0xC8, 4, 0xD8, 0xFF}},
        {"C sdd 12 , 300 c", {0xC7, 12, 0x2C, 0x01}},
        {"C s12 c", {0xCF, 0xC0}},
        {"A s15,9 c", {0xCF, 0xF9}},
        {"A s15, c", {}},
        {"A MM5 MW2 c", {0xC5, 5, 0xCB, 2}},
        {"A MD4,-2 c", {0xD6, 4, 0xFE}},
        {"A MD4,2,3 c", {0xD6, 4, 2, 0xB7, 3}},
        {"J @0,1,-2,3 c", {0xFF, 0, 0xCE, 1, 0, 0xFE, 0xFF, 3, 0}},
        {"J @2,0,0 c", {0xFF, 2, 0xCE, 0, 0, 0, 0, 0x00, 0x80}},
        {"J @2 c", {0xFF, 2}},
        {"A @2,0,0 c", {}},
        {"J @2,0 c", {}},
        {"G EX1 MX1 c", {0xC9, 1, 0xCA, 1}},
        // MC's bytes for the LFOs and the SSG presets (pmd-sound.md's probes).
        {"A M24,1,8,2 c", {0xF2, 0x18, 0x01, 0x08, 0x02}},
        {"A M12 c", {0xC2, 0x0C}},
        {"A MB5,6,7,8 c", {0xBF, 5, 6, 7, 8}},
        {"A MA5,6,-7,8 c", {0xF2, 5, 6, 0xF9, 8}},
        {"A MB12 c", {0xB9, 12}},
        {"A *1 c", {0xF1, 1}},
        {"A *0,2 c", {0xF1, 0, 0xBE, 2}},
        {"A *B5 c", {0xBE, 5}},
        {"A *A3,B6 c", {0xF1, 3, 0xBE, 6}},
        {"A MW3 MWB6 MM3 MMB10 c", {0xCB, 3, 0xBC, 6, 0xC5, 3, 0xBA, 10}},
        {"A MD3,-2,4 MDB1,1,5 c", {0xD6, 3, 0xFE, 0xB7, 4, 0xBD, 1, 1, 0xB7, 0x85}},
        {"A MXB1 MXA0 c", {0xBB, 1, 0xCA, 0}},
        {"G @3 c", {0xF0, 2, 0xFE, 0, 8}},
        {"G @9 c", {0xF0, 1, 2, 24, 1}},
        {"H @0 c", {0xF0, 0, 0, 0, 0}},
        {"G @10 c", {}},
        {"A M1,2,3 c", {}},
        {"G y8,16 c", {0xEF, 8, 16}},
        {"A *1, c", {}},
        {"C sk8 c", {}},
        {"A m2 c", {}},
        {"A DF c", {}},
        {"G E1,2,3,4, c", {}},
        {"G E1,2,3 c", {}},
        {"A F c", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mml);
        std::vector<uint8_t> image;
        std::string error;
        // The added line defines rhythm pattern 0, which the K rows play with R0.
        const bool ok = CompileMml(std::string(c.mml) + "\nR0 b4\n", image, error);
        // An empty byte list stands for a refusal, so a command that compiles to no bytes cannot
        // be expressed in this table.
        ASSERT_EQ(ok, !c.bytes.empty()) << error;
        if (!ok) continue;
        // Every row must begin with its part letter, A to K, as that selects the header word to
        // read.
        const int part = c.mml[0] - 'A';
        const uint32_t at = (image[1 + 2 * part] | image[2 + 2 * part] << 8) + 1u;
        // Has to stop the test before the iterators below are formed, because they would otherwise
        // reach past the end of the image.
        ASSERT_LE(at + c.bytes.size(), image.size());
        // Compares only the beginning of the part; the note and the end mark after it are not
        // looked at.
        EXPECT_EQ(std::vector<uint8_t>(image.begin() + at, image.begin() + at + static_cast<long>(c.bytes.size())), c.bytes);
        EXPECT_TRUE(ValidateMusicImage(image).ok);
    }
}

// Ties the committed .M files to their sources byte for byte. A change to a source, or to the
// compiler's output for it, fails here until the file is built again.
TEST(DemoTunes, AreBuiltFromTheirSourcesAsCommitted) {
    for (const char* name : {"OPENING", "SAKURA", "LOOPER"}) {
        SCOPED_TRACE(name);
        const std::string dir = std::string(KOBRI_SOURCE_DIR) + "/demo/";
        const auto source = ReadFile(dir + "source/" + name + ".mml");
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(CompileMml(std::string(source.begin(), source.end()), image, error)) << error;
        EXPECT_EQ(image, ReadFile(dir + name + ".M")) << "run: mkm demo/source/" << name << ".mml demo/" << name << ".M";
        EXPECT_TRUE(ValidateMusicImage(image).ok);
    }
}

struct Played {
    uint8_t play_state = 0;
    uint16_t max_measure = 0;
    // The measure the tune jumped back to. 0 means either that it loops from the top or that no
    // jump was seen, so a test has to look at play_state as well.
    uint16_t measure_after_loop = 0;
    std::string title;
};

// Runs a committed demo tune through the whole driver core for a fixed number of ticks, with no
// clock involved, and notes what the sequencer reports on the way.
Played Play(const char* name, int ticks) {
    // The core works in this memory through a bare pointer, so it is declared first and thereby
    // outlives the core.
    std::vector<uint8_t> segment(layout::SegmentBytes);
    DriverCore core(segment.data(), 0x8000, {});
    core.Install();
    const auto image = ReadFile(std::string(KOBRI_SOURCE_DIR) + "/demo/" + name + ".M");
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a Played.
    EXPECT_TRUE(core.LoadMusic(image, name).ok);
    Played p;
    p.title = core.Memo(1);
    for (int i = 0; i < ticks; ++i) {
        // Taken before the tick, so that a change of play_state, the sign of a loop or of the end,
        // can be tied to the measure reached in that same tick.
        const uint8_t before = core.sequencer().play_state();
        core.Tick();
        p.max_measure = std::max(p.max_measure, core.sequencer().measure());
        // Keeps the first nonzero measure. When a loop lands on measure 0 the field stays open and
        // later loops are tried too, so a final 0 means that none of them landed elsewhere.
        // Leaving the finished state, 0xFF, does not count as a loop.
        if (core.sequencer().play_state() != before && before != 0xFF && p.measure_after_loop == 0)
            p.measure_after_loop = core.sequencer().measure();
    }
    p.play_state = core.sequencer().play_state();
    return p;
}

// The three tunes cover the three ways a tune can go on: it ends, it repeats as a whole, or it
// repeats without its intro.
TEST(DemoTunes, PlayAsTheirMemosSay) {
    const Played opening = Play("OPENING", 20000);
    EXPECT_EQ(opening.play_state, 0xFF);  // once through, then over
    EXPECT_EQ(opening.title, "Opening Theme");

    const Played sakura = Play("SAKURA", 20000);
    EXPECT_GE(sakura.play_state, 2);
    EXPECT_EQ(sakura.measure_after_loop, 0);  // loops from the top
    // Memo returns the bytes of the file, which are Shift-JIS, so the title is compared as bytes
    // and not as UTF-8 text.
    EXPECT_EQ(sakura.title, "\x82\xb3\x82\xad\x82\xe7 \x82\xb3\x82\xad\x82\xe7\x81\x69\x83\x66\x83\x82\x81\x6a");  // さくら さくら（デモ）

    const Played looper = Play("LOOPER", 20000);
    EXPECT_GE(looper.play_state, 2);
    EXPECT_EQ(looper.measure_after_loop, 2);  // back to the measure after the intro
    // Measures count from 0, so the looping stretch runs from 2 to 6, and a loop that came too
    // late would show a larger number.
    EXPECT_EQ(looper.max_measure, 6);
}

}  // namespace
}  // namespace kobri::standin
