// The renderer: differences only, double width, the look-alike table, colours and the
// visible bit, and user-defined glyphs by best match.
#include "platform/host/screen_renderer.h"

#include <gtest/gtest.h>

#include "display/glyphs.h"
#include "platform/host/glyph_match.h"
#include "platform/host/glyph_reading.h"
#include "platform/host/lookalike.h"
#include "screen_snapshots.h"

namespace kobri::platform::host {
namespace {

using kobri::testing::Blank;
using kobri::testing::Put;
using kobri::testing::PutJis;
using kobri::testing::White;

TEST(ScreenRenderer, FrameWithNoChangeWritesNothing) {
    ScreenRenderer r;
    ScreenSnapshot s = Blank();
    EXPECT_FALSE(r.Frame(s).empty());
    EXPECT_EQ(r.Frame(s), "");
}

TEST(ScreenRenderer, OneChangedCellWritesAFewBytes) {
    ScreenRenderer r;
    ScreenSnapshot s = Blank();
    r.Frame(s);
    Put(s, 40, 12, 'X');
    EXPECT_EQ(r.Frame(s), "\x1b[13;41HX");
    Put(s, 41, 12, 'Y', 0x0441);  // the next cell, in red: no move, a colour change
    EXPECT_EQ(r.Frame(s), "\x1b[0;31;40mY");
}

TEST(ScreenRenderer, JisCharactersTakeTwoCells) {
    ScreenRenderer r;
    ScreenSnapshot s = Blank();
    r.Frame(s);
    PutJis(s, 10, 0, 0x2422);  // HIRAGANA A
    PutJis(s, 12, 0, 0x2424);  // HIRAGANA I
    // Both in one run: a surely wide character moves the cursor by two, so no move between.
    EXPECT_EQ(r.Frame(s), "\x1b[1;11H\xe3\x81\x82\xe3\x81\x84");
    // A right half alone (its left half overwritten) shows as a blank; two backspaces
    // are the cheapest way back to it.
    Put(s, 12, 0, 'a');
    EXPECT_EQ(r.Frame(s), "\b\ba ");
}

TEST(ScreenRenderer, AmbiguousWidthCharactersGetTheirCursorPlaced) {
    ScreenRenderer r;
    ScreenSnapshot s = Blank();
    r.Frame(s);
    Put(s, 0, 1, 0x9C, 0x04A1);
    Put(s, 1, 1, 0x95, 0x04A1);
    Put(s, 2, 1, 'T', 0x04A1);
    EXPECT_EQ(r.Frame(s), "\x1b[2;1H\x1b[0;36;40m\xe2\x95\xad\x1b[2G\xe2\x94\x80\x1b[3GT");
    // A double-width JIS box-drawing character: both cells blanked first, then drawn.
    PutJis(s, 20, 1, 0x2821);  // BOX DRAWINGS LIGHT HORIZONTAL from JIS row 8
    EXPECT_EQ(r.Frame(s), "\x1b[21G\x1b[0;37;40m  \b\b\xe2\x94\x80");
}

// The first frame asks the terminal where a lower block element leaves the cursor; told
// "one column", the renderer lets such cells run on without a placement after each, and
// writes a short unchanged gap again rather than moving over it.
TEST(ScreenRenderer, AnAnsweredWidthProbeLetsAmbiguousCellsRunOn) {
    ScreenRenderer r;
    ScreenSnapshot s = Blank();
    const std::string first = r.Frame(s);
    EXPECT_EQ(first.find("\x1b[2;1H\xe2\x96\x81\x1b[6n"), 0u);
    EXPECT_TRUE(r.probe_sent());
    EXPECT_EQ(first.find("\x1b[6n", first.find("\x1b[6n") + 1), std::string::npos);  // once
    auto bars = [&](uint8_t c) {
        for (int x : {47, 48, 50, 51}) Put(s, x, 2, c, 0x0481);  // two meters, green
    };
    bars(0x83);
    Put(s, 49, 2, ' ', 0x0481);  // the green gap between them
    EXPECT_EQ(r.Frame(s), "\x1b[3;48H\x1b[0;32;40m\xe2\x96\x84\x1b[49G\xe2\x96\x84\x1b[50G \xe2\x96\x84\x1b[52G\xe2\x96\x84");
    r.SetAmbiguousNarrow(true);
    bars(0x85);
    EXPECT_EQ(r.Frame(s), "\x1b[48G\xe2\x96\x86\xe2\x96\x86 \xe2\x96\x86\xe2\x96\x86");
    // Told "two columns", every one is placed again.
    r.SetAmbiguousNarrow(false);
    bars(0x80);
    EXPECT_EQ(r.Frame(s), "\x1b[48G\xe2\x96\x81\x1b[49G\xe2\x96\x81\x1b[51G\xe2\x96\x81\x1b[52G\xe2\x96\x81");
    // A new renderer's state after a hand-back does not ask again.
    r.Invalidate();
    EXPECT_EQ(r.Frame(s).find("\x1b[6n"), std::string::npos);
}

TEST(ScreenRenderer, LookalikeTable) {
    struct Case {
        uint8_t code;
        char32_t expect;
    };
    for (const Case& c : {Case{0x95, U'\u2500'},
                          {0x96, U'\u2502'},
                          {0x9C, U'\u256D'},
                          {0x9F, U'\u256F'},
                          {0x93, U'\u251C'},
                          {0x92, U'\u2524'},
                          {0x90, U'\u2534'},
                          {0x80, U'\u2581'},
                          {0x87, U'\u2588'},
                          {0xA7, U'\uFF67'},
                          {'A', U'A'},
                          {0x00, U' '}}) {
        EXPECT_EQ(SingleByteLookalike(c.code), c.expect) << std::hex << int{c.code};
    }
    for (unsigned code = 0; code < 256; ++code) EXPECT_FALSE(SurelyWide(SingleByteLookalike(code)));
}

TEST(ScreenRenderer, ColoursAttributesAndTheVisibleBit) {
    struct Case {
        uint16_t attr;
        const char* sgr;
    };
    for (const Case& c : {Case{0x0421, "\x1b[0;34;40m"},
                          {0x0441, "\x1b[0;31;40m"},
                          {0x0481, "\x1b[0;32;40m"},
                          {0x04C1, "\x1b[0;33;40m"},
                          {0x04A5, "\x1b[0;36;40;7m"},
                          {0x04E9, "\x1b[0;37;40;4m"},
                          {0x04E3, "\x1b[0;37;40;5m"}}) {
        ScreenRenderer r;
        ScreenSnapshot s = Blank();
        r.Frame(s);
        Put(s, 0, 0, 'Z', c.attr);
        EXPECT_EQ(r.Frame(s), std::string("\x1b[1;1H") + c.sgr + "Z") << std::hex << c.attr;
    }
    ScreenRenderer r;
    ScreenSnapshot s = Blank();
    r.Frame(s);
    Put(s, 0, 0, 'Z', 0x04E0);  // not visible
    EXPECT_EQ(r.Frame(s), "\x1b[1;1H\x1b[0;30;40m ");
}

TEST(ScreenRenderer, CursorShownWhereTheConsoleHasIt) {
    ScreenRenderer r;
    ScreenSnapshot s = Blank();
    r.Frame(s);
    s.cursor_visible = true;
    s.cursor_column = 10;
    s.cursor_row = 8;
    EXPECT_EQ(r.Frame(s), "\x1b[9;11H\x1b[?25h");
    EXPECT_EQ(r.Frame(s), "");
    s.cursor_visible = false;
    EXPECT_EQ(r.Frame(s), "\x1b[?25l");
}

HalfPattern Rows(uint8_t top, uint8_t bottom) {
    HalfPattern h{};
    for (int y = 0; y < 8; ++y) h[y] = top;
    for (int y = 8; y < 16; ++y) h[y] = bottom;
    return h;
}

TEST(GlyphMatch, BestMatchOfEachHalf) {
    EXPECT_EQ(BestMatch(Rows(0, 0)), U' ');
    EXPECT_EQ(BestMatch(Rows(0xFF, 0xFF)), U'\u2588');
    EXPECT_EQ(BestMatch(Rows(0xFF, 0)), U'\u2580');
    EXPECT_EQ(BestMatch(Rows(0, 0xFF)), U'\u2584');
    EXPECT_EQ(BestMatch(Rows(0xF0, 0xF0)), U'\u258C');
    EXPECT_EQ(BestMatch(Rows(0xF0, 0x0F)), U'\u259A');
    EXPECT_EQ(BestMatch(CandidateBitmap(U'A')), U'A');
    EXPECT_EQ(BestMatch(CandidateBitmap(U'\u2811')), U'\u2811');
    // A near miss still finds its letter: one pixel of H flipped.
    HalfPattern h = CandidateBitmap(U'H');
    h[5] ^= 0x08;
    EXPECT_EQ(BestMatch(h), U'H');
}

// With a source that counts its changes, a frame decodes only the rows whose cells
// changed and reads no pattern again until the count moves.
TEST(GlyphMatch, PatternsAreReadAgainOnlyWhenTheirGenerationMoves) {
    struct Source : GlyphSource {
        bool ReadGlyph(uint16_t jis, GlyphPattern& p) const override {
            ++reads;
            if (jis != 0x7621) return false;
            p = pattern;
            return true;
        }
        uint64_t Generation() const override { return generation; }
        GlyphPattern pattern{};
        uint64_t generation = 1;
        mutable int reads = 0;
    } source;
    for (int y = 0; y < 16; ++y) source.pattern[2 * y] = 0xFF;
    ScreenRenderer r(&source);
    ScreenSnapshot s = Blank();
    PutJis(s, 0, 3, 0x7621);
    EXPECT_NE(r.Frame(s), "");
    const int after_first = source.reads;
    Put(s, 10, 7, 'x');  // another row
    EXPECT_EQ(r.Frame(s), "\x1b[8;11Hx");
    PutJis(s, 2, 3, 0x7621);  // the same row, the same pattern: its look is cached
    EXPECT_EQ(r.Frame(s), "\x1b[4;3H\xe2\x96\x88");
    EXPECT_EQ(source.reads, after_first);
    for (int y = 0; y < 16; ++y) source.pattern[2 * y + 1] = 0xFF;
    ++source.generation;  // the pattern changes, and says so
    EXPECT_EQ(r.Frame(s), "\x1b[2G\xe2\x96\x88\x1b[4G\xe2\x96\x88");
    EXPECT_GT(source.reads, after_first);
}

TEST(GlyphMatch, UserDefinedCellsShowTheirPatternOncePerPattern) {
    struct Source : GlyphSource {
        bool ReadGlyph(uint16_t jis, GlyphPattern& p) const override {
            if (jis != 0x7621) return false;
            p = pattern;
            return true;
        }
        GlyphPattern pattern{};
    } source;
    for (int y = 0; y < 16; ++y) source.pattern[2 * y] = 0xFF;  // left half full, right empty
    ScreenRenderer r(&source);
    ScreenSnapshot s = Blank();
    r.Frame(s);
    PutJis(s, 0, 3, 0x7621);
    EXPECT_EQ(r.Frame(s), "\x1b[4;1H\xe2\x96\x88");                 // the blank right half was already there
    for (int y = 0; y < 16; ++y) source.pattern[2 * y + 1] = 0xFF;  // the pattern changes
    EXPECT_EQ(r.Frame(s), "\x1b[2G\xe2\x96\x88");
    // The left half alone, as the panel writes the up and down marks.
    Put(s, 5, 3, 0x2156);
    EXPECT_EQ(r.Frame(s), "\x1b[6G\xe2\x96\x88");
}

}  // namespace
}  // namespace kobri::platform::host

namespace kobri::platform::host {
namespace {

using kobri::GlyphRecord;
using kobri::GlyphTable;

// The program's own label glyphs: small letters over a line read as letters (three
// letters in two cells keep the outer two).
TEST(GlyphMatch, LabelGlyphsReadAsTheirLetters) {
    struct Case {
        uint16_t code;
        char32_t left, right;
    };
    for (const Case& c : {Case{0x7626, U'F', U'M'},
                          {0x7627, U'S', U'G'},
                          {0x7628, U'P', U'M'},
                          {0x7629, U'R', U'Y'},
                          {0x765B, U'V', U'L'},
                          {0x765A, U'B', U'R'},
                          // buttons: a bracket and the first letter
                          {0x7659, U'[', U'V'},
                          {0x765C, U'[', U'C'},
                          {0x765D, U'[', U'R'},
                          // the marks: a triangle pointing the way the volume goes
                          {0x7624, U'\u25B4', U' '},
                          {0x7625, U'\u25BE', U' '}}) {
        bool found = false;
        for (const GlyphRecord& g : GlyphTable()) {
            if (g.code != c.code) continue;
            found = true;
            GlyphLook look = MatchGlyph(g.pattern);
            EXPECT_EQ(look.left, c.left) << std::hex << c.code;
            EXPECT_EQ(look.right, c.right) << std::hex << c.code;
        }
        EXPECT_TRUE(found) << std::hex << c.code;
    }
}

// Every one of the program's glyphs that is not a face or a key shows a look of its own,
// so no two of them can be mistaken for each other; faces have a reading of their own
// (face_reading_test).
TEST(GlyphMatch, LabelsButtonsAndMarksAreAllDistinct) {
    std::vector<std::pair<uint16_t, GlyphLook>> seen;
    for (const uint16_t code : {0x7624, 0x7625, 0x7626, 0x7627, 0x7628, 0x7629, 0x7659, 0x765A, 0x765B, 0x765C, 0x765D}) {
        for (const GlyphRecord& g : GlyphTable()) {
            if (g.code != code) continue;
            const GlyphLook look = MatchGlyph(g.pattern);
            for (const auto& [other, other_look] : seen)
                EXPECT_FALSE(look.left == other_look.left && look.right == other_look.right)
                    << std::hex << code << " looks like " << other;
            seen.push_back({code, look});
        }
    }
    EXPECT_EQ(seen.size(), 11u);
}

// The whole readings leave other shapes alone: a face (holes that are no triangle; the
// face reading takes it), a filled block, an empty cell, a line alone.
TEST(GlyphMatch, WholeReadingsApplyOnlyToTheirShapes) {
    GlyphPattern blank{}, full{}, line{};
    full.fill(0xFF);
    line[2 * 10] = line[2 * 10 + 1] = 0xFF;
    for (const GlyphPattern& p : {blank, full, line}) EXPECT_FALSE(ReadWholeGlyph(p).has_value());
    for (const GlyphRecord& g : GlyphTable()) {
        const bool face = g.code == 0x7621 || g.code == 0x762A || g.code == 0x7660;
        if (face) {
            EXPECT_FALSE(ReadWholeGlyph(g.pattern).has_value()) << std::hex << g.code;
        }
    }
}

// The keyboard strip's glyphs: in every group each of the eight states (which of the
// cell's three keys sound) shows a character of its own in the half the strip shows, and
// the same state reads the same in every group and in either half.
TEST(GlyphMatch, KeyGlyphsOfAGroupAreAllDistinct) {
    // First white key, black key, second white key: lit white keys below, lit black above.
    constexpr std::array<char32_t, 8> Reading = {U'\u28E4', U'\u28A0', U'\u28FF', U'\u28BB',
                                                 U'\u2844', U'\u2800', U'\u285F', U'\u281B'};
    for (int p = 0; p < kobri::KeyGlyphGroups; ++p) {
        const std::array<GlyphRecord, 8> keys = kobri::BuildKeyGlyphs(p);
        std::vector<char32_t> shown;
        for (int k = 0; k < 8; ++k) {
            const GlyphLook look = MatchGlyph(keys[k].pattern);
            for (size_t other = 0; other < shown.size(); ++other)
                EXPECT_NE(look.left, shown[other]) << "group " << p << ": state " << k << " looks like " << other;
            shown.push_back(look.left);
            EXPECT_EQ(look.left, Reading[k]) << "group " << p << " state " << k;
            EXPECT_EQ(look.right, Reading[k]) << "group " << p << " state " << k;
        }
    }
}

// The keyboard reading takes only a keyboard cell: not the program's other glyphs, not
// simple shapes, not a key glyph with a pixel out of place.
TEST(GlyphMatch, OnlyAKeyboardCellReadsAsKeys) {
    auto halves = [](const GlyphPattern& p) {
        std::array<HalfPattern, 2> h{};
        for (int y = 0; y < 16; ++y) {
            h[0][y] = p[2 * y];
            h[1][y] = p[2 * y + 1];
        }
        return h;
    };
    for (const GlyphRecord& g : GlyphTable())
        for (const HalfPattern& h : halves(g.pattern)) EXPECT_FALSE(ReadKeyboardCell(h).has_value()) << std::hex << g.code;
    HalfPattern blank{}, full{}, bars{};
    full.fill(0xFF);
    for (int y = 1; y < 16; ++y) bars[y] = 0xCC;  // two bars, no gap above: at rest but for row 0
    bars[0] = 0xCC;
    for (const HalfPattern& h : {blank, full, bars}) EXPECT_FALSE(ReadKeyboardCell(h).has_value());
    const HalfPattern rest = halves(kobri::BuildKeyGlyphs(0)[0].pattern)[0];
    ASSERT_TRUE(ReadKeyboardCell(rest).has_value());
    struct Flip {
        std::vector<int> rows;
        int column;
        const char* what;
    };
    for (const Flip& f : {Flip{{0}, 3, "a pixel above the keys"},
                          Flip{{5}, 4, "one dot in the gap"},
                          Flip{{13}, 1, "a white key broken in one row"},
                          Flip{{10}, 4, "a dot in the tops' last row"},
                          Flip{{11, 12, 13, 14, 15}, 4, "no gap between the white keys"},
                          Flip{{11, 12, 13, 14, 15}, 1, "a white key with a hole that is no half-tone"},
                          Flip{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4, "a top over the gap between the keys"}}) {
        HalfPattern h = rest;
        for (int row : f.rows) h[row] = static_cast<uint8_t>(h[row] ^ (0x80 >> f.column));
        EXPECT_FALSE(ReadKeyboardCell(h).has_value()) << f.what;
    }
}

// A triangle cut out of a filled shape, either way up, in either half.
TEST(GlyphMatch, ACutOutTriangleReadsAsThatTriangle) {
    auto shape = [](bool up) {
        HalfPattern h{};
        for (int y = 4; y <= 12; ++y) h[y] = 0xFE;
        const uint8_t hole[3] = {0x10, 0x38, 0x7C};  // one, three, five pixels wide
        for (int i = 0; i < 3; ++i) h[7 + i] = static_cast<uint8_t>(h[7 + i] & ~hole[up ? i : 2 - i]);
        return h;
    };
    EXPECT_EQ(ReadCutOutTriangle(shape(true)), U'\u25B4');
    EXPECT_EQ(ReadCutOutTriangle(shape(false)), U'\u25BE');
    HalfPattern two_holes = shape(true);
    two_holes[5] = 0xEE;  // a second hole above
    EXPECT_FALSE(ReadCutOutTriangle(two_holes).has_value());
    GlyphPattern right_half{};
    const HalfPattern up = shape(true);
    for (int y = 0; y < 16; ++y) right_half[2 * y + 1] = up[y];
    EXPECT_EQ(MatchGlyph(right_half).right, U'\u25B4');
}

}  // namespace
}  // namespace kobri::platform::host
