// The file list: one page of the file table in five columns below the status panel, the
// underlined current entry, the cursor moves and the page turns.
#pragma once

#include <cstdint>

namespace kobri {

struct ListCursor {
    uint8_t column = 0;       // table column 0-4
    uint8_t row_in_page = 0;  // 0 to pageLastRow
    uint8_t top = 0;          // table row on the first list line, a multiple of the page height
    uint8_t previous_column = 0;
    uint8_t previous_row = 0;
};
inline ListCursor list_cursor = {};
void ResetListCursor();

void DrawList();
void DrawCursor();
void DrawCursorReversed();
void ClearListArea();
// The list drawn again from the file table: the area cleared, the names, the cursor.
void RedrawList();
// The browser directory scanned again into the file table, then the list drawn again.
void RescanAndRedrawList();
void MoveUp();
void MoveDown();
void MoveLeft();
void MoveRight();
void PreviousPage();
void NextPage();
// (column, row in page) must hold an entry.
void SelectCell(uint8_t column, uint8_t row_in_page);
// The previous position takes the current one; column, row and top become 0.
void HomeCursor();

}  // namespace kobri
