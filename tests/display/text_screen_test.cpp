// The cell encoding and the text primitives: the half repairs, lead bytes, the one-cell
// JIS rows, blanking and boxes, cursor placement.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "display/text_screen.h"
#include "test_machine.h"

namespace kobri {
namespace {

class DisplayTest : public testing::MachineTest {};

// 漢 (Shift-JIS 8ABFh, JIS 3441h): left half 1441h, right half 9441h as cell words.
constexpr char Kan[] = "\x8A\xBF";
constexpr uint16_t KanLeft = 0x4114, KanRight = 0x4194;

TEST(TextAttributeTest, ColourFlagsAndVisibleBit) {
    struct Case {
        uint8_t colour, flags;
        uint16_t word;
    };
    constexpr std::array<Case, 6> cases = {{
        {7, 0x01, 0x04E1},  // every blanked cell
        {5, 0x01, 0x04A1},  // box frames
        {5, 0x04, 0x04A5},  // page-turn marks
        {1, 0x01, 0x0421},  // masked part
        {7, 0x08, 0x04E9},  // underlined field
        {0, 0x00, 0x0401},  // the visible bit is always set
    }};
    for (const auto& c : cases) EXPECT_EQ(TextAttribute(c.colour, c.flags), c.word) << int(c.colour);
}

TEST(ShiftJisToJisTest, StandardMappingAndUserRow) {
    struct Case {
        uint16_t sjis, jis;
    };
    constexpr std::array<Case, 15> cases = {{
        {0x8140, 0x2121},  // ideographic space
        {0x817E, 0x215F},  // last trail of the 40h-7Eh range
        {0x8180, 0x2160},  // first trail of the 80h-9Eh range
        {0x829E, 0x237E},  // last trail before 9Fh
        {0x829F, 0x2421},  // hiragana a (trail from 9Fh up)
        {0x8380, 0x2560},  // katakana mu (trail 80h-9Eh)
        {0x859F, 0x2A21},  // the half-width row 2Ah
        {0xE040, 0x5F21},  // first lead of the second range: 7-bit rows from 5Fh
        {0xEFFC, 0x7E7E},  // last lead and trail
        {0xEB9F, 0x7621},  // user row: the first face
        {0x8ABF, 0x3441},  // kan
        {0x889F, 0x3021},  // first level-1 kanji
        {0xEBA4, 0x7626},  // user row: the FM label
        {0xEBD7, 0x7659},  // user row: the VOL/WRT button
        {0x8540, 0x2921},  // the half-width row 29h
    }};
    for (const auto& c : cases) EXPECT_EQ(platform::shift_jis::ToJis(c.sjis), c.jis) << std::hex << c.sjis;
}

TEST_F(DisplayTest, PutTextWritesSingleAndDoubleCells) {
    FillBlank();
    // "A", half-width katakana ｱ (B1h), 漢, the row-29h character 8540h, the row-2Ah
    // character 859Fh, "Z"; magenta, underlined.
    PutText(10, 3, colour::Magenta, UnderlineFlags, std::string("A\xB1") + Kan + "\x85\x40\x85\x9FZ");
    EXPECT_EQ(Cell(10, 3), 0x0041);
    EXPECT_EQ(Cell(11, 3), 0x00B1);
    EXPECT_EQ(Cell(12, 3), KanLeft);
    EXPECT_EQ(Cell(13, 3), KanRight);
    EXPECT_EQ(Cell(14, 3), 0x2109);  // one cell only
    EXPECT_EQ(Cell(15, 3), 0x210A);  // one cell only
    EXPECT_EQ(Cell(16, 3), 0x005A);
    for (int x = 10; x <= 16; ++x) EXPECT_EQ(Attr(x, 3), 0x0469) << x;
    EXPECT_EQ(Cell(17, 3), 0x0020);
    EXPECT_EQ(Attr(17, 3), 0x04E1);
}

// Which bytes PutText takes for lead bytes: each followed by "@" (40h), which a lead byte
// takes as its trail and a single byte leaves as a character of its own.
TEST_F(DisplayTest, PutTextLeadByteRanges) {
    struct Case {
        uint8_t byte;
        bool lead;
    };
    constexpr std::array<Case, 10> cases = {{
        {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false}, {0xA1, false},
        {0xDF, false}, {0xE0, true}, {0xEF, true}, {0xF0, false}, {0xFC, false},
    }};
    for (const Case& c : cases) {
        FillBlank();
        PutText(0, 0, colour::White, PlainFlags, std::string{static_cast<char>(c.byte), '@'});
        if (c.lead) {
            const uint16_t jis = platform::shift_jis::ToJis(static_cast<uint16_t>(c.byte << 8 | 0x40));
            EXPECT_EQ(Cell(0, 0), ((jis & 0xFF) << 8) | ((jis >> 8) - 0x20)) << std::hex << int(c.byte);
            EXPECT_TRUE(IsRightHalf(Cell(1, 0))) << std::hex << int(c.byte);
            EXPECT_EQ(Cell(2, 0), 0x0020) << std::hex << int(c.byte);
        } else {
            EXPECT_EQ(Cell(0, 0), c.byte) << std::hex << int(c.byte);
            EXPECT_EQ(Cell(1, 0), '@') << std::hex << int(c.byte);
        }
    }
}

TEST_F(DisplayTest, PutTextDropsALoneLeadByteAtTheEnd) {
    FillBlank();
    PutText(0, 0, colour::Red, PlainFlags, "AB\x8A");
    EXPECT_EQ(Cell(0, 0), 0x0041);
    EXPECT_EQ(Cell(1, 0), 0x0042);
    EXPECT_EQ(Cell(2, 0), 0x0020);
    EXPECT_EQ(Attr(2, 0), 0x04E1);
}

TEST_F(DisplayTest, GraphicCharactersNeedTheSingleByteWriters) {
    FillBlank();
    PutText(0, 0, colour::White, PlainFlags, "\x95\x41");  // taken as a lead byte with its trail
    EXPECT_NE(Cell(0, 0), 0x0095);
    PutAnkText(0, 1, colour::Cyan, PlainFlags, "\x95\x96");
    EXPECT_EQ(Cell(0, 1), 0x0095);
    EXPECT_EQ(Cell(1, 1), 0x0096);
    EXPECT_EQ(Attr(0, 1), 0x04A1);
    SetCell(0, 2, 0x0020, 0x0421);
    PutAnkChars(0, 2, "\x9C");
    EXPECT_EQ(Cell(0, 2), 0x009C);
    EXPECT_EQ(Attr(0, 2), 0x0421);  // attributes stay
}

// The two repairs, as a table: what stands on the row, what is written where, and the
// cells that must result.
TEST_F(DisplayTest, PutCellRepairsCutHalves) {
    struct Case {
        const char* name;
        int column;
        uint16_t code;
        std::array<uint16_t, 6> expected;  // cells 0-5 of the row
    };
    // Row before each case: 漢 at 0-1, 漢 at 2-3, blanks.
    const std::array<Case, 5> cases = {{
        {"single onto a left half blanks its right half", 2, 'x',
         {KanLeft, KanRight, 'x', 0x20, 0x20, 0x20}},
        {"single onto a right half blanks its left half", 3, 'x',
         {KanLeft, KanRight, 0x20, 'x', 0x20, 0x20}},
        {"double whose second cell lands on a left half", 1, 0x3441,
         {0x20, KanLeft, KanRight, 0x20, 0x20, 0x20}},
        {"one-cell JIS row onto a left half", 0, 0x2921,
         {0x2109, 0x20, KanLeft, KanRight, 0x20, 0x20}},
        {"single at column 0 onto a right half has no left to repair", 0, 'y',
         {'y', 0x20, KanLeft, KanRight, 0x20, 0x20}},
    }};
    for (const auto& c : cases) {
        FillBlank();
        SetCell(0, 4, KanLeft);
        SetCell(1, 4, KanRight);
        SetCell(2, 4, KanLeft);
        SetCell(3, 4, KanRight);
        if (c.column == 0 && c.code == 'y') {
            SetCell(0, 4, KanRight);  // an orphan at column 0
            SetCell(79, 3, 'w');      // the cell before it in memory
        }
        PutCell(static_cast<uint16_t>(c.column), 4, 0x04C1, c.code);
        for (int x = 0; x < 6; ++x) EXPECT_EQ(Cell(x, 4), c.expected[x]) << c.name << ", cell " << x;
        if (c.code == 'y') {
            EXPECT_EQ(Cell(79, 3), 'w') << c.name;
        }
    }
}

TEST_F(DisplayTest, PutCellRepairKeepsTheRepairedCellsAttribute) {
    FillBlank();
    SetCell(0, 0, KanLeft, 0x0441);
    SetCell(1, 0, KanRight, 0x0441);
    PutCell(1, 0, 0x04E1, 'q');
    EXPECT_EQ(Cell(0, 0), 0x0020);
    EXPECT_EQ(Attr(0, 0), 0x0441);

    SetCell(4, 0, KanLeft, 0x0441);
    SetCell(5, 0, KanRight, 0x0441);
    PutCell(4, 0, 0x04C1, 'r');
    EXPECT_EQ(Attr(4, 0), 0x04C1);
    EXPECT_EQ(Cell(5, 0), 0x0020);
    EXPECT_EQ(Attr(5, 0), 0x0441);
}

// A right half is a cell with a non-zero high byte and bit 7 of its low byte set, and
// nothing else: graphic characters (high byte 0) and one-cell JIS characters (bit 7
// clear) are never repaired.
TEST_F(DisplayTest, PutCellRepairsOnlyRightHalves) {
    struct Case {
        const char* name;
        int column;
        std::array<uint16_t, 6> expected;  // cells 0-5 of the row
    };
    // Row before each case: 'a', graphic 96h, one-cell 2109h, graphic 96h, left half, 01A0h.
    constexpr std::array<uint16_t, 6> row = {'a', 0x0096, 0x2109, 0x0096, KanLeft, 0x01A0};
    const std::array<Case, 4> cases = {{
        {"onto a graphic character", 1, {'a', 'x', 0x2109, 0x0096, KanLeft, 0x01A0}},
        {"onto a one-cell character", 2, {'a', 0x0096, 'x', 0x0096, KanLeft, 0x01A0}},
        {"before a left half", 3, {'a', 0x0096, 0x2109, 'x', KanLeft, 0x01A0}},
        {"onto any cell that passes the test", 5, {'a', 0x0096, 0x2109, 0x0096, 0x0020, 'x'}},
    }};
    for (const auto& c : cases) {
        FillBlank();
        for (int x = 0; x < 6; ++x) SetCell(x, 2, row[x]);
        PutCell(static_cast<uint16_t>(c.column), 2, 0x04E1, 'x');
        for (int x = 0; x < 6; ++x) EXPECT_EQ(Cell(x, 2), c.expected[x]) << c.name << ", cell " << x;
    }
}

TEST_F(DisplayTest, TextPastColumn79GoesOnAtTheNextRow) {
    FillBlank();
    PutText(79, 0, colour::White, PlainFlags, Kan);
    EXPECT_EQ(Cell(79, 0), KanLeft);
    EXPECT_EQ(Cell(0, 1), KanRight);
}

TEST_F(DisplayTest, ClearAreaBlanksAWholeCharacterFromItsLeftHalf) {
    FillBlank();
    SetCell(5, 2, KanLeft, 0x0441);
    SetCell(6, 2, KanRight, 0x0441);
    ClearArea(5, 2, 6, 2);
    EXPECT_EQ(Cell(5, 2), 0x0020);
    EXPECT_EQ(Cell(6, 2), 0x0020);
    EXPECT_EQ(Attr(6, 2), 0x04E1);
}

TEST_F(DisplayTest, ClearAreaLeavesTheLeftHalfOutsideTheArea) {
    FillBlank();
    SetCell(4, 2, KanLeft, 0x0441);
    SetCell(5, 2, KanRight, 0x0441);
    ClearArea(5, 2, 8, 2);
    EXPECT_EQ(Cell(4, 2), KanLeft);
    EXPECT_EQ(Attr(4, 2), 0x0441);
    EXPECT_EQ(Cell(5, 2), 0x0020);
}

// Right exclusive, bottom inclusive, every blanked cell white; a graphic character just
// outside the area is not taken for a right half.
TEST_F(DisplayTest, ClearAreaBounds) {
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) SetCell(x, y, 'x', 0x0441);
    SetCell(5, 2, 0x0096, 0x0441);
    ClearArea(2, 1, 5, 3);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y <= 3;
            const uint16_t before = x == 5 && y == 2 ? 0x0096 : 'x';
            EXPECT_EQ(Cell(x, y), inside ? 0x0020 : before) << x << "," << y;
            EXPECT_EQ(Attr(x, y), inside ? 0x04E1 : 0x0441) << x << "," << y;
        }
}

TEST_F(DisplayTest, ClearAreaOfNothing) {
    FillBlank();
    SetCell(3, 3, 'a', 0x0441);
    ClearArea(3, 4, 9, 3);  // top below bottom
    ClearArea(3, 3, 3, 3);  // right not beyond left
    ClearArea(4, 3, 3, 3);
    EXPECT_EQ(Cell(3, 3), 'a');
    EXPECT_EQ(Attr(3, 3), 0x0441);
}

TEST_F(DisplayTest, DrawBoxFramesAndBlanks) {
    FillBlank();
    SetCell(11, 6, 'z', 0x0441);
    DrawBox(10, 5, 14, 8);
    const std::array<std::array<uint16_t, 5>, 4> expected = {{
        {0x9C, 0x95, 0x95, 0x95, 0x9D},
        {0x96, 0x20, 0x20, 0x20, 0x96},
        {0x96, 0x20, 0x20, 0x20, 0x96},
        {0x9E, 0x95, 0x95, 0x95, 0x9F},
    }};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(Cell(10 + x, 5 + y), expected[y][x]) << x << "," << y;
            const bool interior = y > 0 && y < 3 && x > 0 && x < 4;
            EXPECT_EQ(Attr(10 + x, 5 + y), interior ? 0x04E1 : 0x04A1) << x << "," << y;
        }
}

TEST_F(DisplayTest, DrawBoxDegenerateBoxes) {
    FillBlank();
    DrawBox(10, 5, 11, 8);  // right = left + 1: corners and verticals only
    EXPECT_EQ(Cell(10, 5), 0x9C);
    EXPECT_EQ(Cell(11, 5), 0x9D);
    EXPECT_EQ(Cell(10, 6), 0x96);
    EXPECT_EQ(Cell(11, 7), 0x96);
    EXPECT_EQ(Cell(10, 8), 0x9E);
    EXPECT_EQ(Cell(11, 8), 0x9F);
    EXPECT_EQ(Cell(12, 5), 0x20);

    FillBlank();
    DrawBox(20, 5, 24, 6);  // bottom = top + 1: no interior rows
    EXPECT_EQ(Cell(20, 5), 0x9C);
    EXPECT_EQ(Cell(22, 5), 0x95);
    EXPECT_EQ(Cell(20, 6), 0x9E);
    EXPECT_EQ(Cell(24, 6), 0x9F);
    EXPECT_EQ(Cell(22, 7), 0x20);
}

TEST_F(DisplayTest, LocateCursorIsOneBasedRowFirst) {
    LocateCursor(10, 8);
    EXPECT_EQ(console(), "\x1b[9;11H");
    ClearConsole();
    LocateCursor(0, 0);
    EXPECT_EQ(console(), "\x1b[1;1H");
}

TEST_F(DisplayTest, CellsPastThePlaneAreDropped) {
    const uint16_t before = Attr(0, 0);
    PutAnkText(0, 52, colour::White, PlainFlags, "x");  // row 52 would lie in the attribute plane
    EXPECT_EQ(Attr(0, 0), before);
}

}  // namespace
}  // namespace kobri
