// The file table: the grid of listed names (205 rows x 5 columns) in the four EMS pages of
// the "KOBRI_F " handle, and the directory scan that fills it by the extension rules.
//
// The page frame is shared with the screen copies, so every operation on the table maps
// its four pages first. Slots are stored one after another in row order, 45 bytes each
// (name, command and colour as length-prefixed texts), reached through a table of slot
// addresses computed once from the frame's segment.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "config/rules.h"
#include "platform/register_block.h"
#include "platform/text.h"

namespace kobri {

inline constexpr uint8_t FileTableColumns = 5;
inline constexpr uint8_t FileTableRows = 205;
inline constexpr uint8_t FileTableFilledRows = 204;  // row 204 always stays empty

// "親ﾃﾞｨﾚｸﾄﾘ   ": the kanji for parent and "directory" in half-width katakana, 12 cells.
inline constexpr std::string_view ParentLabel = "\x90\x65\xC3\xDE\xA8\xDA\xB8\xC4\xD8   ";

struct FileEntry {
    Text<12> name;     // 8.3 name padded to 12; the parent label; empty for a free slot
    Text<30> command;  // the rule's command template; DirectoryMarker for directories
    uint8_t colour = 0;
};

struct FileTableState {
    std::array<FarPointer, FileTableRows * FileTableColumns> slots = {};
    uint8_t fill_row = 0;
    uint8_t fill_column = 0;
};
inline FileTableState file_table = {};
void ResetFileTable();

void BuildFileTable();
void MapFileTable();
// Empties every slot (the table's pages must be mapped).
void ClearFileTable();
void ScanDirectory();
void AddEntry(std::string_view found_name, uint8_t rule);
// The slot at (column, table row); rows past the table's end read as empty.
FileEntry EntryAt(uint8_t column, int row);
// Only the length of the name, for the many emptiness tests of the cursor.
bool SlotIsEmpty(uint8_t column, int row);
void StoreEntry(uint8_t column, int row, const FileEntry& entry);

}  // namespace kobri
