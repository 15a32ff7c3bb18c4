// The file list display and its cursor.
#include "browser/file_list.h"

#include "browser/file_table.h"
#include "display/status_panel.h"
#include "display/text_screen.h"

namespace kobri {

namespace {

constexpr uint8_t NameCells = 12;

uint8_t PageLastRow() { return pageLastRow; }
uint8_t PageHeight() { return static_cast<uint8_t>(PageLastRow() + 1); }

int TableRow(uint8_t row_in_page) { return list_cursor.top + row_in_page; }
bool Empty(uint8_t column, uint8_t row_in_page) { return SlotIsEmpty(column, TableRow(row_in_page)); }

// Columns are 16 cells apart: 0 to 4 start at 1, 17, 33, 49 and 65, and a name fills 12 of the 16.
uint8_t ScreenColumn(uint8_t column) { return static_cast<uint8_t>(16 * column + 1); }

// The attribute words of `cells` cells from (x, y); the names stay as they are.
void PaintAttributes(uint8_t x, uint8_t y, int cells, uint16_t attribute) {
    for (int i = 0; i < cells; ++i) WriteAttribute(static_cast<uint16_t>(x + i), y, attribute);
}

// Takes the mark off the previous position and sets it on the current one, after first moving a
// cursor that points at an empty slot. MoveTo can therefore be given a cell that turns out to be
// empty.
void DrawHighlight(uint8_t flags) {
    MapFileTable();
    // Back off onto an existing entry.
    ListCursor& c = list_cursor;
    // Each step goes nearer to the table's first slot, so the loop ends; an empty table leaves
    // through the break.
    while (Empty(c.column, c.row_in_page)) {
        if (c.column > 0) {
            --c.column;
        } else if (c.row_in_page > 0) {
            --c.row_in_page;
            c.column = 0;
        } else if (c.top > 0) {
            c.column = lastColumn;
            c.row_in_page = PageLastRow();
            // top is a multiple of the page height, so a non-zero top cannot go below 0 here.
            c.top = static_cast<uint8_t>(c.top - PageHeight());
            // The names on screen belong to the page just left. RedrawList would call back into
            // this function, so only its first two steps run.
            ClearListArea();
            DrawList();
        } else {
            break;
        }
    }
    // The old position goes first: when both are the same cell, the mark painted after it stays.
    // The slot is looked up with the present top, so after a page turn it is the name now standing
    // there.
    const FileEntry old_slot = EntryAt(c.previous_column, TableRow(c.previous_row));
    PaintAttributes(ScreenColumn(c.previous_column), static_cast<uint8_t>(ListTopRow + c.previous_row), NameCells,
                    TextAttribute(old_slot.colour, 0x01));
    const FileEntry current = EntryAt(c.column, TableRow(c.row_in_page));
    const uint8_t y = static_cast<uint8_t>(ListTopRow + c.row_in_page);
    PaintAttributes(ScreenColumn(c.column), y, NameCells, TextAttribute(current.colour, flags));
    PaintAttributes(static_cast<uint8_t>(ScreenColumn(c.column) + NameCells), y, 1,
                    TextAttribute(current.colour, 0x01));
}

void MoveTo(uint8_t column, uint8_t row_in_page) {
    list_cursor.previous_column = list_cursor.column;
    list_cursor.previous_row = list_cursor.row_in_page;
    list_cursor.column = column;
    list_cursor.row_in_page = row_in_page;
    DrawCursor();
}

void TurnTo(uint8_t top) {
    list_cursor.previous_column = list_cursor.column;
    list_cursor.previous_row = list_cursor.row_in_page;
    list_cursor.column = 0;
    list_cursor.row_in_page = 0;
    list_cursor.top = top;
    RedrawList();
}

}  // namespace

void ResetListCursor() { list_cursor = {}; }

void DrawList() {
    MapFileTable();
    for (uint8_t i = 0; i <= PageLastRow(); ++i) {
        for (uint8_t c = 0; c <= lastColumn; ++c) {
            const FileEntry slot = EntryAt(c, TableRow(i));
            // Nothing is drawn for an empty slot, so older names stay on screen unless
            // ClearListArea ran first.
            if (slot.name.empty()) continue;
            PutText(ScreenColumn(c), static_cast<uint8_t>(ListTopRow + i), slot.colour, 0x01, slot.name.view());
        }
    }
}

void DrawCursor() { DrawHighlight(0x08); }
void DrawCursorReversed() { DrawHighlight(0x04); }

void RedrawList() {
    ClearListArea();
    DrawList();
    DrawCursor();
}

void RescanAndRedrawList() {
    ScanDirectory();
    RedrawList();
}

void ClearListArea() { ClearArea(1, ListTopRow, 78, static_cast<uint16_t>(PageLastRow() + ListTopRow)); }

// From the top line the cursor goes to the lowest filled slot of the column to the left; at the
// page's first slot it stays, as moving up does not turn the page.
void MoveUp() {
    MapFileTable();
    const ListCursor& c = list_cursor;
    if (c.row_in_page > 0) {
        MoveTo(c.column, static_cast<uint8_t>(c.row_in_page - 1));
    } else if (c.column > 0) {
        const uint8_t column = static_cast<uint8_t>(c.column - 1);
        uint8_t row = PageLastRow();
        while (row > 0 && Empty(column, row)) --row;
        MoveTo(column, row);
    }
}

void MoveDown() {
    MapFileTable();
    const ListCursor& c = list_cursor;
    const bool at_bottom = c.row_in_page == PageLastRow();
    // On the bottom line this looks at the next page's first row, hence the separate at_bottom.
    // With seven names in five columns, (1, 1) goes to (2, 0), while (4, 0) stays.
    const bool below_empty = SlotIsEmpty(c.column, TableRow(c.row_in_page) + 1);
    if (c.column < lastColumn && (at_bottom || below_empty)) {
        MoveTo(static_cast<uint8_t>(c.column + 1), 0);
    } else if (!below_empty && !at_bottom) {
        MoveTo(c.column, static_cast<uint8_t>(c.row_in_page + 1));
    }
}

void MoveLeft() {
    MapFileTable();
    const ListCursor& c = list_cursor;
    if (c.column > 0) MoveTo(static_cast<uint8_t>(c.column - 1), c.row_in_page);
    else if (c.row_in_page > 0) MoveTo(lastColumn, static_cast<uint8_t>(c.row_in_page - 1));
}

void MoveRight() {
    MapFileTable();
    const ListCursor& c = list_cursor;
    // The slot after this one is on the next page; without the return the cursor could leave the
    // visible lines.
    if (c.column == lastColumn && c.row_in_page == PageLastRow()) return;
    if (c.column < lastColumn) {
        if (!Empty(static_cast<uint8_t>(c.column + 1), c.row_in_page)) MoveTo(static_cast<uint8_t>(c.column + 1), c.row_in_page);
    } else if (!Empty(0, static_cast<uint8_t>(c.row_in_page + 1))) {
        MoveTo(0, static_cast<uint8_t>(c.row_in_page + 1));
    }
}

void PreviousPage() {
    MapFileTable();
    if (list_cursor.top >= PageLastRow() && list_cursor.top > 0)
        TurnTo(static_cast<uint8_t>(list_cursor.top - PageHeight()));
}

void NextPage() {
    MapFileTable();
    // The scan fills rows from the left, so an empty column 0 means there is no further page. With
    // pageLastRow 9 and top 10, row 20 is tested and becomes the new top.
    if (!SlotIsEmpty(0, list_cursor.top + PageLastRow() + 1)) TurnTo(static_cast<uint8_t>(list_cursor.top + PageHeight()));
}

void SelectCell(uint8_t column, uint8_t row_in_page) {
    MapFileTable();
    MoveTo(column, row_in_page);
}

// Draws nothing itself: the list has to be redrawn afterwards for the screen to agree.
void HomeCursor() {
    list_cursor.previous_column = list_cursor.column;
    list_cursor.previous_row = list_cursor.row_in_page;
    list_cursor.column = 0;
    list_cursor.row_in_page = 0;
    list_cursor.top = 0;
}

}  // namespace kobri
