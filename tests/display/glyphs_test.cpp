// The user-defined glyphs: the pictures' constraints, the key glyphs built from their
// bases, the order of saving, defining and restoring, and another program's patterns
// coming back at the end.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/program_state.h"
#include "display/glyphs.h"
#include "roof/set_up.h"
#include "test_machine.h"

namespace kobri {
namespace {


uint8_t Left(const GlyphRecord& r, int row) { return r.pattern[row * 2]; }
uint8_t Right(const GlyphRecord& r, int row) { return r.pattern[row * 2 + 1]; }

TEST(KeyGlyphsTest, Group0PlainBase) {
    const auto keys = BuildKeyGlyphs(0);
    EXPECT_EQ(keys[0].code, 0x7630);
    EXPECT_EQ(keys[7].code, 0x7637);
    EXPECT_EQ(Left(keys[0], 0), 0x00);
    EXPECT_EQ(Right(keys[0], 0), 0x00);
    for (int row = 1; row <= 10; ++row) EXPECT_EQ(Left(keys[0], row), 0xE1) << row;
    for (int row = 11; row <= 15; ++row) EXPECT_EQ(Left(keys[0], row), 0xF7) << row;
    EXPECT_EQ(Right(keys[0], 5), 0xE1);
}

TEST(KeyGlyphsTest, Group0SecondKeyOnly) {
    const GlyphRecord k2 = BuildKeyGlyphs(0)[2];
    for (int row : {1, 3, 5, 7, 9}) EXPECT_EQ(Left(k2, row), 0xE9) << row;
    for (int row : {2, 4, 6, 8}) EXPECT_EQ(Left(k2, row), 0xE5) << row;
    EXPECT_EQ(Left(k2, 10), 0xE1);
    EXPECT_EQ(Right(k2, 1), 0xE1 | 0x04);
    EXPECT_EQ(Right(k2, 2), 0xE1 | 0x08);
}

TEST(KeyGlyphsTest, Group0FirstKeyOnly) {
    const GlyphRecord k1 = BuildKeyGlyphs(0)[1];
    for (int row : {1, 3, 5, 7, 9}) EXPECT_EQ(Left(k1, row), 0x41) << row;
    for (int row : {2, 4, 6, 8, 10}) EXPECT_EQ(Left(k1, row), 0xA1) << row;
    for (int row : {11, 13, 15}) EXPECT_EQ(Left(k1, row), 0x57) << row;
    for (int row : {12, 14}) EXPECT_EQ(Left(k1, row), 0xA7) << row;
    EXPECT_EQ(Left(k1, 0), 0x00);
}

TEST(KeyGlyphsTest, Group4FirstKeyChangesOnlyTheLowerBand) {
    const auto keys = BuildKeyGlyphs(4);
    for (int row = 0; row <= 10; ++row) {
        EXPECT_EQ(Left(keys[1], row), Left(keys[0], row)) << row;
        EXPECT_EQ(Right(keys[1], row), Right(keys[0], row)) << row;
    }
    EXPECT_EQ(Left(keys[1], 11), 0xDE & 0xBF);
    EXPECT_EQ(Left(keys[1], 12), 0xDE & 0x7F);
}

TEST(KeyGlyphsTest, AndOrAndOrderMatters) {
    // Group 0, all three keys: the third key's AND comes after the second key's OR.
    const GlyphRecord k7 = BuildKeyGlyphs(0)[7];
    EXPECT_EQ(Left(k7, 1), static_cast<uint8_t>(((0xE1 & 0x5F) | 0x08) & 0xFF));
    EXPECT_EQ(Right(k7, 1), static_cast<uint8_t>(((0xE1 & 0xBF) | 0x04) & 0xFE));
    EXPECT_EQ(Left(k7, 10), static_cast<uint8_t>((0xE1 & 0xBF) & 0xFE));
}

// The keyboard strip's octave, 40 pixels over the five groups: the columns of each key.
struct KeyColumns {
    const char* name;
    int first, last;
    bool black;
};
constexpr std::array<KeyColumns, 12> Octave = {{
    {"C", 0, 3, false},   {"C#", 3, 6, true},   {"D", 5, 10, false}, {"D#", 9, 12, true},
    {"E", 12, 15, false}, {"F", 17, 20, false}, {"F#", 20, 23, true}, {"G", 22, 27, false},
    {"G#", 26, 29, true}, {"A", 29, 33, false}, {"A#", 32, 35, true}, {"B", 35, 38, false},
}};
// The three keys that each group's cell shows, first to third.
constexpr std::array<std::array<int, 3>, 5> CellKeys = {{{0, 1, 2}, {2, 3, 4}, {5, 6, 7}, {7, 8, 9}, {9, 10, 11}}};

bool LeftLit(const GlyphRecord& r, int row, int x) { return (r.pattern[row * 2] & (0x80 >> x)) != 0; }

TEST(KeyGlyphsTest, BasesDrawOneOctave) {
    // Pixel columns left unlit by the five bases side by side: the black keys' gaps and
    // the one-pixel gaps in the upper band, the seven white keys' gaps in the lower band.
    const std::vector<int> upper_gaps = {3, 4, 5, 6, 9, 10, 11, 12, 16, 20, 21, 22, 23, 26, 27, 28, 29, 32, 33, 34, 35, 39};
    const std::vector<int> lower_gaps = {4, 11, 16, 21, 28, 34, 39};
    for (int row = 0; row < 16; ++row) {
        std::vector<int> gaps;
        for (int p = 0; p < 5; ++p) {
            const GlyphRecord base = BuildKeyGlyphs(p)[0];
            EXPECT_EQ(base.code, 0x7630 + 8 * p);
            EXPECT_EQ(Left(base, row), Right(base, row)) << p << " row " << row;
            for (int x = 0; x < 8; ++x)
                if (!LeftLit(base, row, x)) gaps.push_back(8 * p + x);
        }
        if (row == 0) EXPECT_EQ(gaps.size(), 40u);
        else EXPECT_EQ(gaps, row <= 10 ? upper_gaps : lower_gaps) << "row " << row;
    }
    for (int p = 0; p < 5; ++p) {
        const auto keys = BuildKeyGlyphs(p);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(keys[k].code, 0x7630 + 8 * p + k);
    }
}

// A sounding white key is half-toned: in each band exactly the lit pixels of the key of
// one checkerboard colour go dark, and nothing outside the key changes. A sounding black
// key shows separate dots inside its gap, rows 1-9 only.
TEST(KeyGlyphsTest, EachKeyChangesOnlyItsOwnPixels) {
    for (int p = 0; p < 5; ++p) {
        const auto keys = BuildKeyGlyphs(p);
        const GlyphRecord& base = keys[0];
        for (int j = 0; j < 3; ++j) {
            const KeyColumns& key = Octave[CellKeys[p][j]];
            const GlyphRecord& sounding = keys[1 << j];
            const auto in_key = [&](int x) { return 8 * p + x >= key.first && 8 * p + x <= key.last; };
            std::vector<std::pair<int, int>> changed;
            for (int row = 0; row < 16; ++row)
                for (int x = 0; x < 8; ++x) {
                    const bool before = LeftLit(base, row, x), after = LeftLit(sounding, row, x);
                    if (before == after) continue;
                    changed.emplace_back(row, x);
                    EXPECT_TRUE(in_key(x)) << "group " << p << " key " << key.name << " row " << row << " x " << x;
                    EXPECT_EQ(after, key.black) << "group " << p << " key " << key.name << " row " << row;
                }
            if (key.black) {
                EXPECT_FALSE(changed.empty()) << "group " << p << " key " << key.name;
                for (auto [row, x] : changed) {
                    EXPECT_TRUE(row >= 1 && row <= 9) << key.name << " row " << row;
                    for (auto [row2, x2] : changed)
                        EXPECT_NE(std::abs(row - row2) + std::abs(x - x2), 1) << key.name << " dots touch";
                }
                continue;
            }
            for (auto [first_row, last_row] : {std::pair{1, 10}, std::pair{11, 15}}) {
                std::array<std::vector<std::pair<int, int>>, 2> by_colour;  // the key's lit pixels
                std::vector<std::pair<int, int>> dark;
                for (int row = first_row; row <= last_row; ++row)
                    for (int x = 0; x < 8; ++x) {
                        if (!in_key(x) || !LeftLit(base, row, x)) continue;
                        by_colour[(row + x) % 2].emplace_back(row, x);
                        if (!LeftLit(sounding, row, x)) dark.emplace_back(row, x);
                    }
                EXPECT_TRUE(dark == by_colour[0] || dark == by_colour[1])
                    << "group " << p << " key " << key.name << " rows " << first_row << "-" << last_row;
            }
        }
    }
}

// Only the left half is shown, but the right bytes are built the same way: the pairs
// swap, so each right byte equals the left byte of the next row of its band.
TEST(KeyGlyphsTest, RightBytesAreBuiltTheSameWay) {
    for (int p = 0; p < 5; ++p) {
        const auto keys = BuildKeyGlyphs(p);
        for (int k = 0; k < 8; ++k)
            for (int row : {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14})
                EXPECT_EQ(Right(keys[k], row), Left(keys[k], row + 1)) << p << " " << k << " row " << row;
    }
}

bool Lit(const GlyphRecord& r, int row, int x) { return (r.pattern[row * 2 + x / 8] & (0x80 >> (x % 8))) != 0; }
bool RowEmpty(const GlyphRecord& r, int row) { return Left(r, row) == 0 && Right(r, row) == 0; }
const GlyphRecord& Picture(uint16_t code) {
    for (const GlyphRecord& r : GlyphTable())
        if (r.code == code) return r;
    ADD_FAILURE() << "no picture " << std::hex << code;
    return GlyphTable()[0];
}

// Where a picture's holes sit: the mean row of the unlit pixels between each row's first
// and last lit pixel (the eyes and mouth cut out of a disc).
double HoleRow(const GlyphRecord& r) {
    int sum = 0, count = 0;
    for (int row = 1; row < 16; ++row) {
        int first = -1, last = -1;
        for (int x = 0; x < 16; ++x)
            if (Lit(r, row, x)) {
                if (first < 0) first = x;
                last = x;
            }
        for (int x = first + 1; first >= 0 && x < last; ++x)
            if (!Lit(r, row, x)) sum += row, ++count;
    }
    return count ? static_cast<double>(sum) / count : 0;
}

// Mean column of the pixels that `to` lights and `from` does not, minus the mean column
// of those that `from` lights and `to` does not: positive when the eyes moved right.
double EyeShift(const GlyphRecord& from, const GlyphRecord& to) {
    double gained = 0, lost = 0;
    int n_gained = 0, n_lost = 0;
    for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 16; ++x) {
            if (Lit(to, row, x) && !Lit(from, row, x)) gained += x, ++n_gained;
            if (Lit(from, row, x) && !Lit(to, row, x)) lost += x, ++n_lost;
        }
    return n_gained && n_lost ? gained / n_gained - lost / n_lost : 0;
}

TEST(GlyphTableTest, CodesInTableOrder) {
    const auto& table = GlyphTable();
    const std::array<uint16_t, 26> order = {0x7621, 0x7622, 0x7623, 0x7624, 0x7625, 0x7626, 0x7627, 0x7628, 0x7629,
                                            0x762A, 0x762B, 0x762C, 0x762D, 0x7660, 0x7661, 0x7662, 0x7663, 0x7664,
                                            0x7665, 0x7659, 0x765A, 0x765B, 0x765C, 0x765D, 0x765E, 0x765F};
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(table[i].code, order[i]) << i;
    static_assert(sizeof(GlyphRecord) == 34, "a record is the code word and 32 pattern bytes");
}

TEST(GlyphTableTest, FacesAreDiscsOverRows1To15) {
    for (uint16_t code : {0x7621, 0x7622, 0x7623, 0x762A, 0x762B, 0x762C, 0x762D, 0x7660, 0x7661, 0x7662, 0x7663,
                          0x7664, 0x7665}) {
        const GlyphRecord& r = Picture(code);
        EXPECT_TRUE(RowEmpty(r, 0)) << std::hex << code;
        EXPECT_FALSE(RowEmpty(r, 1)) << std::hex << code;
        EXPECT_FALSE(RowEmpty(r, 15)) << std::hex << code;
        EXPECT_TRUE(Lit(r, 8, 1) && Lit(r, 8, 14)) << std::hex << code;  // the disc's widest row
        EXPECT_TRUE(!Lit(r, 8, 0) && !Lit(r, 8, 15)) << std::hex << code;
    }
}

TEST(GlyphTableTest, FacesLookWhereTheirNamesSay) {
    struct Case {
        uint16_t ahead, right, left;
    };
    for (const Case& c : std::array<Case, 4>{{{0x7621, 0x7622, 0x7623},
                                              {0x762B, 0x762C, 0x762D},
                                              {0x7660, 0x7661, 0x7662},
                                              {0x7663, 0x7664, 0x7665}}}) {
        EXPECT_GT(EyeShift(Picture(c.ahead), Picture(c.right)), 0) << std::hex << c.right;
        EXPECT_LT(EyeShift(Picture(c.ahead), Picture(c.left)), 0) << std::hex << c.left;
    }
    for (int i = 0; i < 3; ++i) {
        const auto up = static_cast<uint16_t>(0x7660 + i), down = static_cast<uint16_t>(0x7663 + i);
        EXPECT_LT(HoleRow(Picture(up)), HoleRow(Picture(down))) << std::hex << up;
    }
}

// Labels: letters three or four pixels wide on rows 1-8, a line along row 10, nothing else.
TEST(GlyphTableTest, LabelsAreNarrowLettersOverALine) {
    struct Case {
        uint16_t code;
        int letters;
    };
    for (const Case& c : std::array<Case, 6>{{{0x7626, 2}, {0x7627, 3}, {0x7628, 3}, {0x7629, 3}, {0x765A, 3},
                                              {0x765B, 3}}}) {
        const GlyphRecord& r = Picture(c.code);
        for (int row : {0, 9, 11, 12, 13, 14, 15}) EXPECT_TRUE(RowEmpty(r, row)) << std::hex << c.code << " row " << row;
        EXPECT_EQ(Left(r, 10), 0xFF) << std::hex << c.code;
        EXPECT_EQ(Right(r, 10), 0xFF) << std::hex << c.code;
        std::vector<int> widths;
        for (int x = 0; x < 16;) {
            auto column_lit = [&](int col) {
                for (int row = 1; row <= 8; ++row)
                    if (Lit(r, row, col)) return true;
                return false;
            };
            if (!column_lit(x)) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < 16 && column_lit(x)) ++x;
            widths.push_back(x - first);
        }
        EXPECT_EQ(static_cast<int>(widths.size()), c.letters) << std::hex << c.code;
        for (int w : widths) EXPECT_TRUE(w == 3 || w == 4) << std::hex << c.code << " letter " << w << " wide";
    }
}

// Buttons: a rounded outline over the whole cell, letters inside only on their rows.
TEST(GlyphTableTest, ButtonsAreRoundedOutlinesWithLetterRows) {
    struct Case {
        uint16_t code;
        std::array<bool, 16> letter_row;
    };
    constexpr auto rows = [](int a, int b, int c, int d) {
        std::array<bool, 16> on = {};
        for (int y = a; y <= b; ++y) on[y] = true;
        for (int y = c; y <= d; ++y) on[y] = true;
        return on;
    };
    for (const Case& c : std::array<Case, 3>{{{0x7659, rows(2, 5, 7, 10)}, {0x765C, rows(2, 7, 2, 7)},
                                              {0x765D, rows(2, 7, 2, 7)}}}) {
        const GlyphRecord& r = Picture(c.code);
        for (int x = 2; x <= 13; ++x) EXPECT_TRUE(Lit(r, 0, x) && Lit(r, 15, x)) << std::hex << c.code << " " << x;
        for (int y = 2; y <= 13; ++y) EXPECT_TRUE(Lit(r, y, 0) && Lit(r, y, 15)) << std::hex << c.code << " " << y;
        EXPECT_FALSE(Lit(r, 0, 0) || Lit(r, 0, 15) || Lit(r, 15, 0) || Lit(r, 15, 15)) << std::hex << c.code;
        for (int y = 1; y <= 14; ++y) {
            bool inside = false;
            for (int x = 2; x <= 13; ++x) inside |= Lit(r, y, x);
            EXPECT_EQ(inside, c.letter_row[y]) << std::hex << c.code << " row " << y;
        }
    }
}

// The marks: a block in rows 7-14, columns 1-7, with a triangle cut out that widens
// downward for the up mark and upward for the down mark.
TEST(GlyphTableTest, MarksAreBlocksWithATriangleCutOut) {
    for (uint16_t code : {0x7624, 0x7625}) {
        const GlyphRecord& r = Picture(code);
        std::vector<int> cut;  // unlit pixels within columns 1-7 of each row that has any
        for (int y = 0; y < 16; ++y) {
            EXPECT_EQ(Right(r, y), 0) << std::hex << code << " row " << y;
            EXPECT_FALSE(Lit(r, y, 0)) << std::hex << code << " row " << y;
            if (y < 7 || y > 14) EXPECT_EQ(Left(r, y), 0) << std::hex << code << " row " << y;
            else EXPECT_NE(Left(r, y), 0) << std::hex << code << " row " << y;
            int holes = 0;
            for (int x = 2; x <= 6 && y >= 8 && y <= 13; ++x) holes += !Lit(r, y, x);
            if (holes) cut.push_back(holes);
        }
        ASSERT_GE(cut.size(), 2u) << std::hex << code;
        for (size_t i = 1; i < cut.size(); ++i) {
            if (code == 0x7624) EXPECT_GT(cut[i], cut[i - 1]) << "up mark row " << i;
            else EXPECT_LT(cut[i], cut[i - 1]) << "down mark row " << i;
        }
    }
}

TEST(GlyphTableTest, TheLastTwoAreEmpty) {
    EXPECT_EQ(Picture(0x765E).pattern, (std::array<uint8_t, 32>{}));
    EXPECT_EQ(Picture(0x765F).pattern, (std::array<uint8_t, 32>{}));
}

class GlyphLoadTest : public testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ResetProgramState();
        // Another program's definitions for every code the program takes over.
        for (int i = 0; i < GlyphSaveSlots; ++i) {
            platform::GlyphPattern p = {};
            p.fill(static_cast<uint8_t>(0x80 + i));
            p[0] = static_cast<uint8_t>(i);
            system().char_generator().DefinePattern(CodeOfSlot(i), p);
        }
        // Watch INT 18h, as a resident program would, and pass every call on.
        const FarPointer original = machine().GetVector(0x18);
        const FarPointer watcher{0x2000, 0x0000};
        machine().PlaceRoutine(watcher, [this, original](RegisterBlock& r) {
            calls_.push_back(r.ah() == 0x1A ? r.dx : r.ah() == 0x1B ? r.ax : static_cast<uint16_t>(r.ah()));
            ports_at_call_.push_back(trace_.size());
            machine().CallFar(original, r);
        });
        machine().SetVector(0x18, watcher);
    }
    static uint16_t CodeOfSlot(int i) {
        return i < GlyphTableSize ? GlyphTable()[i].code : static_cast<uint16_t>(FirstKeyGlyph + i - GlyphTableSize);
    }
    std::vector<uint16_t> calls_;  // AH of each INT 18h call, AX for 1Bh, the code for 1Ah
    std::vector<size_t> ports_at_call_;  // port accesses traced before each call
    std::vector<platform::PortAccess> trace_;
};

TEST_F(GlyphLoadTest, SavesEachPatternBeforeReplacingIt) {
    LoadGlyphs();
    for (int i = 0; i < GlyphSaveSlots; ++i) {
        EXPECT_EQ(glyphSaveArea[i].code, CodeOfSlot(i)) << i;
        EXPECT_EQ(glyphSaveArea[i].pattern[0], i) << i;
    }
    for (const GlyphRecord& r : GlyphTable()) EXPECT_EQ(system().char_generator().Pattern(r.code), r.pattern);
    EXPECT_EQ(system().char_generator().Pattern(0x7632), BuildKeyGlyphs(0)[2].pattern);
    EXPECT_EQ(system().char_generator().Pattern(0x7657), BuildKeyGlyphs(4)[7].pattern);
    // Display off first, then per code: dot access, define, code access; display on last.
    ASSERT_EQ(calls_.size(), 2u + 3u * GlyphSaveSlots);
    EXPECT_EQ(calls_.front(), 0x0D);
    EXPECT_EQ(calls_.back(), 0x0C);
    for (int i = 0; i < GlyphSaveSlots; ++i) {
        EXPECT_EQ(calls_[1 + 3 * i], 0x1B01) << i;
        EXPECT_EQ(calls_[2 + 3 * i], CodeOfSlot(i)) << i;
        EXPECT_EQ(calls_[3 + 3 * i], 0x1B00) << i;
    }
    EXPECT_TRUE(system().text_gdc().DisplayOn());
    EXPECT_FALSE(system().char_generator().DotAccess());
}

TEST_F(GlyphLoadTest, RestoreBringsBackAnotherProgramsPatterns) {
    LoadGlyphs();
    calls_.clear();
    RestoreGlyphs();
    for (int i = 0; i < GlyphSaveSlots; ++i) {
        const auto p = system().char_generator().Pattern(CodeOfSlot(i));
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ((*p)[0], i) << i;
        EXPECT_EQ((*p)[31], 0x80 + i) << i;
    }
    // First slot first, and the display stays on.
    ASSERT_EQ(calls_.size(), 3u * GlyphSaveSlots);
    for (int i = 0; i < GlyphSaveSlots; ++i) {
        EXPECT_EQ(calls_[3 * i], 0x1B01) << i;
        EXPECT_EQ(calls_[1 + 3 * i], CodeOfSlot(i)) << i;
        EXPECT_EQ(calls_[2 + 3 * i], 0x1B00) << i;
    }
}

TEST_F(GlyphLoadTest, ReadGlyphUsesTheDotAccessPorts) {
    platform::GlyphPattern picture = {};
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(0x11 * (i % 15) + i / 15);
    system().char_generator().DefinePattern(0x7621, picture);
    machine().ports().SetTrace(&trace_);
    const GlyphRecord r = ReadGlyph(0x7621);
    machine().ports().SetTrace(nullptr);
    EXPECT_EQ(r.code, 0x7621);
    EXPECT_EQ(r.pattern, picture);
    // Dot access; the code's column byte, then its row byte - 20h; per row the left byte
    // (line r | 20h) then the right byte (line r); code access again.
    std::vector<platform::PortAccess> expected = {{true, 0x68, 0x0B}, {true, 0xA1, 0x21}, {true, 0xA3, 0x56}};
    for (uint8_t row = 0; row < 16; ++row) {
        expected.push_back({true, 0xA5, static_cast<uint8_t>(row | 0x20)});
        expected.push_back({false, 0xA9, picture[row * 2]});
        expected.push_back({true, 0xA5, row});
        expected.push_back({false, 0xA9, picture[row * 2 + 1]});
    }
    expected.push_back({true, 0x68, 0x0A});
    EXPECT_EQ(trace_, expected);
}

// Both switches of the text display wait until the status port shows the retrace.
TEST_F(GlyphLoadTest, TextDisplaySwitchesWaitForTheRetrace) {
    struct Case {
        void (*operation)();
        uint16_t function;
        bool display_on;
    };
    for (const Case& c : std::array<Case, 2>{{{TextDisplayOff, 0x0D, false}, {TextDisplayOn, 0x0C, true}}}) {
        while ((platform::In(0x60) & 0x20) == 0) {
        }  // in the retrace now, so the next read finds it over
        trace_.clear();
        calls_.clear();
        ports_at_call_.clear();
        machine().ports().SetTrace(&trace_);
        c.operation();
        machine().ports().SetTrace(nullptr);
        const std::vector<platform::PortAccess> expected = {{false, 0x60, 0x04}, {false, 0x60, 0x24}};
        EXPECT_EQ(trace_, expected) << c.function;
        ASSERT_EQ(calls_, std::vector<uint16_t>{c.function});
        EXPECT_EQ(ports_at_call_[0], 2u) << c.function;
        EXPECT_EQ(system().text_gdc().DisplayOn(), c.display_on);
    }
}

}  // namespace
}  // namespace kobri
