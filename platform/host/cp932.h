// Shift-JIS (CP932) against Unicode for the terminal back end: one table of every
// double-byte code, built once from the C library's iconv, used both ways. Conversion is
// character by character: what CP932 cannot map (the user-defined row, NEC's half-width
// double-byte rows) gives a replacement, never a broken stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kobri::platform::host {

// Unicode for a Shift-JIS double-byte code (lead byte high), or 0 when CP932 has none.
char32_t SjisToUnicode(uint16_t sjis);
// Unicode for a single byte as CP932 reads it: ASCII, half-width katakana A1h-DFh; 0 else.
char32_t SjisByteToUnicode(uint8_t byte);
// The Shift-JIS code of a JIS X 0208 code (row byte high, column byte low).
uint16_t JisToSjis(uint16_t jis);
// Shift-JIS bytes for a code point: one byte, two bytes, or empty when CP932 has none.
std::string UnicodeToSjis(char32_t c);

void AppendUtf8(std::string& out, char32_t c);
// Decodes one UTF-8 character at the front of `s`. Returns its length, 0 when `s` holds only
// the beginning of one (need more), or -1 for a byte that starts no character.
int DecodeUtf8(std::string_view s, char32_t& c);

// Whole texts. Unmappable characters become GETA (U+3013 / 81ACh).
std::string SjisToUtf8(std::string_view sjis);
std::string Utf8ToSjis(std::string_view utf8);

inline constexpr bool IsSjisLead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace kobri::platform::host
