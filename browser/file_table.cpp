// The file table in expanded memory and the directory scan by extension rules.
#include "browser/file_table.h"

#include "core/ems_store.h"
#include "core/program_state.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "platform/pc98.h"

namespace kobri {

namespace {

using platform::Pc;

// Length and name, length and command, then the colour byte: 45 bytes. The 1025 slots take 46125,
// so 16-bit offsets reach them all.
constexpr uint16_t SlotBytes = 1 + 12 + 1 + 30 + 1;
constexpr uint32_t TableBytes = uint32_t{SlotBytes} * FileTableRows * FileTableColumns;
static_assert(TableBytes <= 0x10000, "the table fits the four pages of its handle");

constexpr uint8_t NameOffset = 0;
// The command follows the name's 1 + 12 bytes, and the colour follows the command's 1 + 30, at 44.
constexpr uint8_t CommandOffset = 13;
constexpr uint8_t ColourOffset = 44;

uint32_t SlotLinear(uint8_t column, int row) {
    return file_table.slots[static_cast<size_t>(row) * FileTableColumns + column].Linear();
}

template <size_t N>
void ReadText(uint32_t at, Text<N>& text) {
    char bytes[N];
    const uint8_t length = Pc().memory().ReadByte(at);
    // The length byte comes from shared memory, so it is limited to N; a larger value would
    // overrun the buffer.
    const size_t n = length < N ? length : N;
    Pc().memory().Read(at + 1, reinterpret_cast<uint8_t*>(bytes), static_cast<uint32_t>(n));
    text.Assign(std::string_view(bytes, n));
}

template <size_t N>
void WriteText(uint32_t at, const Text<N>& text) {
    // Bytes after a shorter text keep their old content; readers go by the length.
    Pc().memory().WriteByte(at, static_cast<uint8_t>(text.size()));
    Pc().memory().Write(at + 1, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

}  // namespace

void ResetFileTable() { file_table = {}; }

void BuildFileTable() {
    MapFileTable();
    // All addresses share the frame's segment, so they hold only while the table's pages are
    // mapped there in order.
    const uint16_t frame = EmsFrameSegment();
    for (size_t i = 0; i < file_table.slots.size(); ++i)
        file_table.slots[i] = {frame, static_cast<uint16_t>(i * SlotBytes)};
}

void MapFileTable() {
    // Page n goes to frame position n, which makes the four pages one continuous 64 KB area. Slots
    // that cross a page boundary depend on this.
    for (uint8_t page = 0; page < 4; ++page) EmsMap(core_state.file_table_handle, page, page);
}

void ClearFileTable() {
    // One fill from the first slot is enough because the slots are adjacent. A zero name length is
    // what marks a slot as free.
    Pc().memory().Fill(file_table.slots[0].Linear(), 0, TableBytes);
}

void ScanDirectory() {
    MapFileTable();
    ClearFileTable();
    file_table.fill_row = 0;
    file_table.fill_column = 0;

    using namespace platform::dos;
    // Once the table is full nothing more is added: the searches stop there, so a large
    // directory costs what its first slots cost.
    const auto full = [] { return file_table.fill_row >= FileTableFilledRows; };
    DosFiles& dos = Files();
    FindData found;
    // DOS returns ordinary files along with directories for this attribute, so each result is
    // tested. Directories go in first, which GoToParent relies on.
    for (DosError e = dos.FindFirst("*", AttrDirectory, found); e == DosError::None && !full(); e = dos.FindNext(found))
        if (found.attribute & AttrDirectory) AddEntry(found.name.view(), 0);

    // Rule 0 serves the directories above, so files start at rule 1. Nothing checks for
    // duplicates: a file that matches two patterns gets two slots.
    for (uint8_t k = 1; k < ExtensionRuleCount && !full(); ++k) {
        // The first empty pattern after rule 1 ends the rules, so any rules behind a gap are not
        // searched.
        if (k > 1 && extension_rules[k].pattern.empty()) break;
        for (DosError e = dos.FindFirst(extension_rules[k].pattern.view(), 0, found); e == DosError::None && !full();
             e = dos.FindNext(found))
            AddEntry(found.name.view(), k);
    }
}

void AddEntry(std::string_view found_name, uint8_t rule) {
    if (found_name == ".") return;
    // Repeats the scan's own limit, because a search result may still arrive when the last filled
    // row is complete.
    if (file_table.fill_row >= FileTableFilledRows) return;
    FileEntry entry;
    entry.name = found_name == ".." ? ParentLabel : found_name;
    while (entry.name.size() < 12) entry.name.PushBack(' ');
    entry.command = extension_rules[rule].command;
    entry.colour = extension_rules[rule].colour;
    StoreEntry(file_table.fill_column, file_table.fill_row, entry);
    // Fills across before down: the seventh entry lands in column 1 of row 1.
    if (++file_table.fill_column == FileTableColumns) {
        file_table.fill_column = 0;
        ++file_table.fill_row;
    }
}

FileEntry EntryAt(uint8_t column, int row) {
    FileEntry entry;
    // Out of range gives an entry with an empty name, so callers can probe past the edges. In
    // range, the table's pages must already be mapped.
    if (row < 0 || row >= FileTableRows || column >= FileTableColumns) return entry;
    const uint32_t at = SlotLinear(column, row);
    ReadText(at + NameOffset, entry.name);
    ReadText(at + CommandOffset, entry.command);
    entry.colour = Pc().memory().ReadByte(at + ColourOffset);
    return entry;
}

bool SlotIsEmpty(uint8_t column, int row) {
    if (row < 0 || row >= FileTableRows || column >= FileTableColumns) return true;
    return Pc().memory().ReadByte(SlotLinear(column, row) + NameOffset) == 0;
}

void StoreEntry(uint8_t column, int row, const FileEntry& entry) {
    // A position outside the table is ignored, which keeps the write within the slots.
    if (row < 0 || row >= FileTableRows || column >= FileTableColumns) return;
    const uint32_t at = SlotLinear(column, row);
    WriteText(at + NameOffset, entry.name);
    WriteText(at + CommandOffset, entry.command);
    Pc().memory().WriteByte(at + ColourOffset, entry.colour);
}

}  // namespace kobri
