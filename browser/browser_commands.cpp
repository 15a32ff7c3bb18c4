/*
 * Turns a click's cell into a file-table slot and makes it current, mapping the table's pages
 * first because the emptiness test reads them.
 */
#include "browser/browser_commands.h"

#include "browser/file_table.h"
#include "display/status_panel.h"

namespace kobri::command {

bool SelectClickedSlot(const Invocation& i) {
    MapFileTable();
    const auto column = static_cast<uint8_t>(i.x / 16);
    const auto row_in_page = static_cast<uint8_t>(i.y - ListTopRow);
    if (SlotIsEmpty(column, list_cursor.top + row_in_page)) return false;
    SelectCell(column, row_in_page);
    return true;
}

void SelectClickedEntry(const Invocation& i) { SelectClickedSlot(i); }

}  // namespace kobri::command
