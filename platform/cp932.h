// Shift-JIS (CP932) against Unicode one character at a time, for the console and the terminal:
// one table of every double-byte code, built once from the C library's iconv and used both
// ways, so the renderer looks a cell up without a conversion call. Streams of text go
// through sjis_utf8.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kobri::platform {

// Unicode for a Shift-JIS double-byte code (lead byte high), or 0 when CP932 has none.
char32_t SjisToUnicode(uint16_t sjis);
// Unicode for a single byte as CP932 reads it: ASCII, half-width katakana A1h-DFh; 0 else.
char32_t SjisByteToUnicode(uint8_t byte);
// Shift-JIS bytes for a code point: one byte, two bytes, or empty when CP932 has none.
std::string UnicodeToSjis(char32_t c);

void AppendUtf8(std::string& out, char32_t c);
// Decodes one UTF-8 character at the front of `s`. Returns its length, 0 when `s` holds only
// the beginning of one (need more), or -1 for a byte that starts no character.
int DecodeUtf8(std::string_view s, char32_t& c);

// A whole text typed or pasted, into Shift-JIS, a character CP932 cannot map becoming
// GETA (81ACh); the strict form that refuses such text is Utf8ToSjis in sjis_utf8.h.
std::string Utf8ToSjisReplacing(std::string_view utf8);

}  // namespace kobri::platform
