/*
 * Turns characters, Shift-JIS texts, blank areas and frames into words poked into the PC-98
 * character and attribute planes. Plane accesses go through ReadPlane and WritePlane, which hold
 * the bounds check, so the drawing code works with plain cell indices. PutText converts and
 * measures a text and leaves each character to PutCell, which repairs the neighbours it cuts; the
 * single-byte writers and DrawBox do no such repair. LocateCursor alone goes through standard
 * output instead of the planes.
 */
#include "display/text_screen.h"

#include <string>

#include "display/standard_output.h"
#include "platform/address_map.h"
#include "platform/pc98.h"
#include "platform/text.h"

namespace kobri {

namespace {

// Cells of the character plane; the attribute plane follows it.
constexpr uint32_t PlaneCells = 0x2000 / 2;
constexpr uint8_t HorizontalLine = 0x95, VerticalLine = 0x96;
constexpr uint8_t TopLeft = 0x9C, TopRight = 0x9D, BottomLeft = 0x9E, BottomRight = 0x9F;

// Computed in 32 bits so that a wild position stays a large index and fails the plane check
// instead of wrapping onto a visible cell: row 65535 gives 5242800, far above the 4096 cells of a
// plane.
constexpr uint32_t CellIndex(uint32_t column, uint32_t row) { return row * ScreenColumns + column; }

uint16_t ReadPlane(uint16_t segment, uint32_t index) {
    // Past the plane a read gives a blank, which fails the right-half test, so no repair starts
    // there.
    if (index >= PlaneCells) return segment == address_map::TextCharSegment ? BlankCell : BlankAttribute;
    return platform::PeekWord(segment, static_cast<uint16_t>(index * 2));
}

void WritePlane(uint16_t segment, uint32_t index, uint16_t word) {
    // The test must come before the narrowing cast: index 32768 doubled is 65536, which as 16 bits
    // would be offset 0, the top left cell.
    if (index < PlaneCells) platform::PokeWord(segment, static_cast<uint16_t>(index * 2), word);
}

uint16_t CellAt(uint32_t index) { return ReadPlane(address_map::TextCharSegment, index); }
void SetCell(uint32_t index, uint16_t cell) { WritePlane(address_map::TextCharSegment, index, cell); }
void SetAttribute(uint32_t index, uint16_t attribute) { WritePlane(address_map::TextAttrSegment, index, attribute); }
void SetBoth(uint32_t index, uint16_t cell, uint16_t attribute) {
    SetCell(index, cell);
    SetAttribute(index, attribute);
}

std::string_view Cut(std::string_view text) { return text.substr(0, text.size() < 255 ? text.size() : 255); }

}  // namespace

uint16_t ReadCell(uint16_t column, uint16_t row) { return CellAt(CellIndex(column, row)); }
uint16_t ReadAttribute(uint16_t column, uint16_t row) {
    return ReadPlane(address_map::TextAttrSegment, CellIndex(column, row));
}
void WriteCell(uint16_t column, uint16_t row, uint16_t cell) { SetCell(CellIndex(column, row), cell); }
void WriteAttribute(uint16_t column, uint16_t row, uint16_t attribute) {
    SetAttribute(CellIndex(column, row), attribute);
}

void PutCell(uint16_t column, uint16_t row, uint16_t attribute, uint16_t code) {
    const uint32_t at = CellIndex(column, row);
    // The new character lands on the right half of a wide one, so the left half it orphans is
    // blanked; the attribute of that cell stays.
    if (column != 0 && IsRightHalf(CellAt(at))) SetCell(at - 1, BlankCell);
    uint32_t next = at + 1;
    if (code < 0x100) {
        SetBoth(at, code, attribute);
    } else {
        // JIS 2422h gives r = 04h and c = 2200h, so the left cell becomes 2204h and the right cell
        // 2284h.
        const uint8_t r = static_cast<uint8_t>((code >> 8) - 0x20);
        const uint16_t c = static_cast<uint16_t>((code & 0xFF) << 8);
        SetBoth(at, static_cast<uint16_t>(c | r), attribute);
        if (r != 0x09 && r != 0x0A) {
            SetBoth(next, static_cast<uint16_t>(c | r | 0x80), attribute);
            ++next;
        }
    }
    // Here next is the first cell after the character. A right half there has just lost its left
    // half: a single-byte character put at column 10 over a wide one in 10-11 blanks column 11.
    if (IsRightHalf(CellAt(next))) SetCell(next, BlankCell);
}

void PutText(uint8_t column, uint8_t row, uint8_t colour, uint8_t flags, std::string_view text) {
    const uint16_t attribute = TextAttribute(colour, flags);
    const Text<255> copy(text);  // cut to 255 bytes
    uint16_t offset = 0;
    for (size_t i = 0; i < copy.size();) {
        const uint8_t b = static_cast<uint8_t>(copy[i++]);
        if (IsTextLeadByte(b)) {
            if (i >= copy.size()) break;  // a lone lead byte at the end is dropped
            const uint16_t jis = platform::shift_jis::ToJis(static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(copy[i++])));
            PutCell(static_cast<uint16_t>(column + offset), row, attribute, jis);
            const uint8_t jis_row = static_cast<uint8_t>(jis >> 8);
            // The step must equal the number of cells PutCell fills for the same code, or the next
            // character would overlap this one or leave a gap.
            offset = static_cast<uint16_t>(offset + (jis_row == 0x29 || jis_row == 0x2A ? 1 : 2));
        } else {
            PutCell(static_cast<uint16_t>(column + offset), row, attribute, b);
            ++offset;
        }
    }
}

void PutAnkText(uint8_t column, uint8_t row, uint8_t colour, uint8_t flags, std::string_view text) {
    const uint16_t attribute = TextAttribute(colour, flags);
    const uint32_t at = CellIndex(column, row);
    text = Cut(text);
    // The cast to an unsigned byte keeps the high byte zero: B1h becomes 00B1h, where sign
    // extension would give FFB1h and read as half of a wide character.
    for (size_t k = 0; k < text.size(); ++k) SetBoth(at + k, static_cast<uint8_t>(text[k]), attribute);
}

// Leaves the attribute plane alone, so the new characters take on the colours already on screen.
void PutAnkChars(uint8_t column, uint8_t row, std::string_view text) {
    const uint32_t at = CellIndex(column, row);
    text = Cut(text);
    for (size_t k = 0; k < text.size(); ++k) SetCell(at + k, static_cast<uint8_t>(text[k]));
}

void ClearArea(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom) {
    if (bottom < top) return;
    for (uint32_t y = top; y <= bottom; ++y) {
        for (uint32_t x = left; x < right;) {
            const uint32_t at = CellIndex(x, y);
            // A wide character starting inside the area goes as a whole, even across its edge:
            // with right = 10 and a character in columns 9-10, column 10 is blanked too.
            if (IsRightHalf(CellAt(at + 1))) {
                SetBoth(at, BlankCell, BlankAttribute);
                SetBoth(at + 1, BlankCell, BlankAttribute);
                x += 2;
            } else {
                SetBoth(at, BlankCell, BlankAttribute);
                x += 1;
            }
        }
    }
}

// Both horizontal edges come from the same lambda and differ only in their corner codes; the rows
// between get two side lines and a blank interior.
void DrawBox(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    auto edge = [&](uint32_t y, uint8_t first, uint8_t last) {
        SetBoth(CellIndex(left, y), first, FrameAttribute);
        for (uint32_t x = left + 1u; x < right; ++x) SetBoth(CellIndex(x, y), HorizontalLine, FrameAttribute);
        SetBoth(CellIndex(right, y), last, FrameAttribute);
    };
    edge(top, TopLeft, TopRight);
    for (uint32_t y = top + 1u; y < bottom; ++y) {
        SetBoth(CellIndex(left, y), VerticalLine, FrameAttribute);
        for (uint32_t x = left + 1u; x < right; ++x) SetBoth(CellIndex(x, y), BlankCell, BlankAttribute);
        SetBoth(CellIndex(right, y), VerticalLine, FrameAttribute);
    }
    edge(bottom, BottomLeft, BottomRight);
}

void LocateCursor(uint16_t column, uint16_t row) {
    std::string escape = "\x1b[";
    // The escape sequence takes the row first and counts from 1, so column 4, row 24 is sent as
    // 25;5.
    escape += std::to_string(row + 1);
    escape += ';';
    escape += std::to_string(column + 1);
    escape += 'H';
    WriteStandardOutput(escape);
}

}  // namespace kobri
