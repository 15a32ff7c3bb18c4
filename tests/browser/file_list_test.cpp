// The list page and its cursor: moves, page turns and the back-off onto an entry.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "display/text_screen.h"
#include "platform/address_map.h"
#include "test_machine.h"

namespace kobri {
namespace {

class FileListTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::BrowserMachine(); }
    // A table of n entries "E0000" ... in colour 5, filled row by row.
    // With `mixed`, entry i has colour i % 8.
    void Fill(int n, bool mixed = false) {
        MapFileTable();
        ClearFileTable();
        for (int i = 0; i < n; ++i) {
            FileEntry e;
            char name[24];
            std::snprintf(name, sizeof name, "E%04d.M     ", i);
            e.name = std::string_view(name);
            e.command = std::string_view("PMP $F");
            e.colour = static_cast<uint8_t>(mixed ? i % 8 : 5);
            StoreEntry(static_cast<uint8_t>(i % 5), i / 5, e);
        }
    }
    void Place(uint8_t column, uint8_t row, uint8_t top) {
        list_cursor.column = column;
        list_cursor.row_in_page = row;
        list_cursor.top = top;
    }
    void ExpectAt(uint8_t column, uint8_t row, uint8_t top) {
        EXPECT_EQ(list_cursor.column, column);
        EXPECT_EQ(list_cursor.row_in_page, row);
        EXPECT_EQ(list_cursor.top, top);
    }
    struct MoveCase {
        void (*move)();
        uint8_t from_column, from_row, to_column, to_row;
    };
    // Each move from its place on the page at `top`: where it lands, the place it left
    // recorded, and the page unchanged.
    void ExpectMoves(uint8_t top, std::initializer_list<MoveCase> cases) {
        for (const MoveCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.from_column) + "," + std::to_string(c.from_row));
            Place(c.from_column, c.from_row, top);
            list_cursor.previous_column = list_cursor.previous_row = 0xFF;
            c.move();
            ExpectAt(c.to_column, c.to_row, top);
            const bool moved = c.from_column != c.to_column || c.from_row != c.to_row;
            EXPECT_EQ(list_cursor.previous_column, moved ? c.from_column : 0xFF);
            EXPECT_EQ(list_cursor.previous_row, moved ? c.from_row : 0xFF);
        }
    }
    bool Underlined(uint8_t column, uint8_t row) { return (Attr(16 * column + 1, 13 + row) & 0x08) != 0; }
};

TEST_F(FileListTest, AnEmptyTableHoldsTheCursorAtTheFirstCell) {
    Fill(0);
    Place(3, 4, 0);
    DrawCursor();
    ExpectAt(0, 0, 0);
    for (int x = 1; x <= 12; ++x) EXPECT_EQ(Attr(x, 13), 0x0409) << x;  // underlined blanks
    for (auto move : {MoveUp, MoveDown, MoveLeft, MoveRight, PreviousPage, NextPage}) {
        move();
        ExpectAt(0, 0, 0);
    }
}

TEST_F(FileListTest, ClearListAreaBlanksColumnsOneTo77OfTheListRows) {
    const auto put = [&](int x, int y) {
        memory().WriteByte(address_map::TextCharSegment, static_cast<uint16_t>((y * 80 + x) * 2), 'X');
    };
    for (int y : {12, 13, 23, 24})
        for (int x : {0, 1, 77, 78}) put(x, y);
    ClearListArea();
    for (int y : {12, 13, 23, 24})
        for (int x : {0, 1, 77, 78}) {
            const bool inside = y >= 13 && y <= 23 && x >= 1 && x <= 77;
            EXPECT_EQ(ScreenText(x, y, 1), inside ? " " : "X") << x << "," << y;
        }
}

TEST_F(FileListTest, DrawListWritesThePageInItsColours) {
    Fill(60);
    list_cursor.top = 11;
    DrawList();
    EXPECT_EQ(ScreenText(1, 13, 12), "E0055.M     ");
    EXPECT_EQ(ScreenText(17, 13, 12), "E0056.M     ");
    EXPECT_EQ(Attr(1, 13), 0x04A1);  // colour 5, plain
}

TEST_F(FileListTest, DeletingTheOnlyEntryOfTheLastPageShowsThePreviousPage) {
    Fill(56);
    Place(0, 0, 11);
    Fill(55);
    DrawCursor();
    ExpectAt(4, 10, 0);
    EXPECT_EQ(ScreenText(65, 23, 12), "E0054.M     ");  // the previous page was drawn
    EXPECT_TRUE(Underlined(4, 10));
}

TEST_F(FileListTest, TheBackOffGoesToColumnZeroOfTheLastFilledRow) {
    Fill(13);  // row 2 holds columns 0-2
    Place(2, 5, 0);
    DrawCursor();
    ExpectAt(0, 2, 0);
}

TEST_F(FileListTest, MovesAcrossColumnsWhereTheTableEnds) {
    Fill(13);
    ExpectMoves(0, {
        {MoveDown, 3, 1, 4, 0},   // slot below empty: top of the next column
        {MoveDown, 0, 2, 1, 0},
        {MoveDown, 0, 1, 0, 2},
        {MoveUp, 4, 0, 3, 1},     // lowest filled row of the column to the left
        {MoveUp, 1, 0, 0, 2},
        {MoveUp, 0, 0, 0, 0},     // the first cell: nothing
        {MoveLeft, 0, 2, 4, 1},
        {MoveRight, 4, 0, 0, 1},
        {MoveRight, 2, 2, 2, 2},  // nothing to the right
        {MoveDown, 4, 1, 4, 1},   // last column, nothing below
    });
}

TEST_F(FileListTest, MovesOnAFullPage) {
    Fill(200);
    ExpectMoves(11, {
        {MoveDown, 0, 10, 1, 0},  // the bottom row: top of the next column
        {MoveDown, 2, 4, 2, 5},
        {MoveDown, 4, 9, 4, 10},
        {MoveUp, 2, 5, 2, 4},
        {MoveUp, 1, 0, 0, 10},    // the bottom of the column to the left
        {MoveLeft, 3, 4, 2, 4},
        {MoveLeft, 0, 4, 4, 3},
        {MoveLeft, 0, 0, 0, 0},
        {MoveRight, 1, 7, 2, 7},
        {MoveRight, 4, 3, 0, 4},
    });
}

TEST_F(FileListTest, TheOldHighlightTakesTheColourOfItsOwnSlot) {
    Fill(20, true);
    DrawList();
    Place(1, 0, 0);
    DrawCursor();
    EXPECT_EQ(Attr(17, 13), TextAttribute(1, 0x08));
    // A move rewrites only the attribute words of the two highlights and the cell after.
    memory().WriteByte(address_map::TextCharSegment, (13 * 80 + 20) * 2, 'Z');
    memory().WriteWord(address_map::TextAttrSegment, (15 * 80 + 40) * 2, 0x0400);
    MoveDown();  // to entry 6, colour 6
    EXPECT_EQ(ScreenText(20, 13, 1), "Z");
    EXPECT_EQ(Attr(40, 15), 0x0400);
    EXPECT_EQ(Attr(17, 13), TextAttribute(1, 0x01));
    EXPECT_EQ(Attr(28, 13), TextAttribute(1, 0x01));
    for (int x = 17; x < 29; ++x) EXPECT_EQ(Attr(x, 14), TextAttribute(6, 0x08)) << x;
    EXPECT_EQ(Attr(29, 14), TextAttribute(6, 0x01));  // the cell right of the name
    EXPECT_EQ(ScreenText(17, 14, 12), "E0006.M     ");  // the names stay
    DrawCursorReversed();
    EXPECT_EQ(Attr(17, 14), TextAttribute(6, 0x04));
}


TEST_F(FileListTest, MoveRightAtTheBottomOfAFullPageStays) {
    Fill(200);
    Place(4, 10, 0);
    MoveRight();
    ExpectAt(4, 10, 0);
    MoveDown();
    ExpectAt(4, 10, 0);
}

TEST_F(FileListTest, PagesTurnOnlyWhereThereIsAPage) {
    Fill(56);
    PreviousPage();
    ExpectAt(0, 0, 0);
    Place(2, 3, 0);
    NextPage();
    ExpectAt(0, 0, 11);
    EXPECT_EQ(list_cursor.previous_column, 2);
    EXPECT_EQ(list_cursor.previous_row, 3);
    EXPECT_EQ(ScreenText(1, 13, 12), "E0055.M     ");
    EXPECT_EQ(ScreenText(17, 13, 12), std::string(12, ' '));  // cleared before the redraw
    NextPage();
    ExpectAt(0, 0, 11);
    Place(3, 0, 11);
    PreviousPage();
    ExpectAt(0, 0, 0);
    EXPECT_EQ(list_cursor.previous_column, 3);
    EXPECT_EQ(ScreenText(1, 13, 12), "E0000.M     ");
}

TEST_F(FileListTest, TheLastPagesReachPastTheTable) {
    Fill(1020);
    for (int i = 0; i < 30; ++i) NextPage();
    ExpectAt(0, 0, 198);  // page 19 of 19
    DrawList();
    EXPECT_EQ(ScreenText(1, 13 + 5, 12), "E1015.M     ");  // table row 203
    EXPECT_EQ(ScreenText(1, 13 + 6, 12), std::string(12, ' '));
}

TEST_F(FileListTest, TheHighlightMovesWithTheCursor) {
    Fill(10);
    DrawList();
    DrawCursor();
    EXPECT_TRUE(Underlined(0, 0));
    MoveRight();
    EXPECT_FALSE(Underlined(0, 0));
    EXPECT_TRUE(Underlined(1, 0));
    EXPECT_EQ(Attr(17 + 12, 13), 0x04A1);  // the cell right of the name, plain
    DrawCursorReversed();
    EXPECT_EQ(Attr(17, 13), 0x04A5);
    SelectCell(3, 1);
    ExpectAt(3, 1, 0);
    EXPECT_TRUE(Underlined(3, 1));
}

}  // namespace
}  // namespace kobri
