// The text screen's cell encoding and the primitives every display Part writes with.
//
// A cell (column x, row y) is the word at byte offset (y * 80 + x) * 2 of the character
// plane (A000h) and of the attribute plane (A200h).
//
//   character word                            low byte           high byte
//   single-byte character c                   c                  00h
//   left half of JIS (R, C)                   R - 20h            C
//   right half of JIS (R, C)                  (R - 20h) | 80h    C
//   JIS row 29h/2Ah (half-width kanji set)    R - 20h            C      one cell only
//   blank                                     20h                00h
//
//   attribute word: high byte 04h; low byte bit 0 visible, 1 blink, 2 reverse,
//   3 underline, 4 vertical line, 5 blue, 6 red, 7 green
//
// A cell is a right half when its high byte is non-zero and bit 7 of its low byte is set.
// The writers repair double-width characters they cut in half, so no orphaned half stays
// on screen. Positions are not clipped within the planes (text past column 79 goes on at
// column 0 of the next row); cells past the end of the character plane are dropped, so a
// wild position never writes into the attribute plane.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/screen_size.h"
#include "platform/sjis.h"

namespace kobri {

inline constexpr int ScreenColumns = platform::screen::Columns;
inline constexpr int LastScreenColumn = ScreenColumns - 1;
inline constexpr uint16_t BlankCell = 0x0020;
inline constexpr uint16_t BlankAttribute = 0x04E1;  // white, visible
inline constexpr uint16_t FrameAttribute = 0x04A1;  // cyan, visible

// Colour numbers of TextAttribute.
namespace colour {
inline constexpr uint8_t Black = 0, Blue = 1, Red = 2, Magenta = 3, Green = 4, Cyan = 5, Yellow = 6, White = 7;
}
// Flags of TextAttribute.
inline constexpr uint8_t PlainFlags = 0x01;
inline constexpr uint8_t ReverseFlags = 0x04;
inline constexpr uint8_t UnderlineFlags = 0x08;

constexpr uint16_t TextAttribute(uint8_t colour, uint8_t flags) {
    return static_cast<uint16_t>(0x0400 + ((colour * 32 | 0x01 | flags) & 0xFF));
}

// Lead bytes as the text writers take them: F0h-FCh stand as single bytes.
constexpr bool IsTextLeadByte(uint8_t b) { return platform::shift_jis::IsLeadByte(b) && b <= 0xEF; }
// The right-half test is the Shift-JIS layer's (platform/sjis.h), as is Shift-JIS to JIS.
using platform::shift_jis::IsRightHalf;

// Raw cell access, for the Parts that read or patch single planes.
uint16_t ReadCell(uint16_t column, uint16_t row);
uint16_t ReadAttribute(uint16_t column, uint16_t row);
void WriteCell(uint16_t column, uint16_t row, uint16_t cell);
void WriteAttribute(uint16_t column, uint16_t row, uint16_t attribute);

// One character: below 100h a single-byte character, else a JIS code.
void PutCell(uint16_t column, uint16_t row, uint16_t attribute, uint16_t code);
// A Shift-JIS text (at most 255 bytes are taken) in TextAttribute(colour, flags).
void PutText(uint8_t column, uint8_t row, uint8_t colour, uint8_t flags, std::string_view text);
// Each byte one single-byte cell, with and without an attribute. No repairs.
void PutAnkText(uint8_t column, uint8_t row, uint8_t colour, uint8_t flags, std::string_view text);
void PutAnkChars(uint8_t column, uint8_t row, std::string_view text);
// Blanks columns left <= x < right of rows top <= y <= bottom.
void ClearArea(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);
// A cyan frame with corners at (left, top) and (right, bottom), interior blanked.
void DrawBox(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
// Moves the console cursor through standard output (0-based position).
void LocateCursor(uint16_t column, uint16_t row);

}  // namespace kobri
