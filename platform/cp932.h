// Shift-JIS (CP932) against Unicode: the one conversion of the system. One table of every
// code, built once from the C library's iconv and used both ways, serves the console and
// the renderer (a cell looked up without a conversion call), the host's file names and
// environment, and typed text. A stream whose writes may cut a character goes through
// sjis_utf8.h, which converts with this table.
//
// Unicode to Shift-JIS takes a code CP932 reads back as the same character, the first where
// two hold it (JIS's own rows before NEC's, NEC's before IBM's); the few characters iconv sends one way only onto
// another (a wave dash onto the full-width tilde) go there as well, except onto ASCII: a yen
// sign never becomes a backslash in a name.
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

// Whole texts, exactly: false, leaving `out` empty, when a character has no counterpart
// (or the UTF-8 is broken, or a Shift-JIS character is cut or has no trail byte).
bool Utf8ToSjis(std::string_view utf8, std::string& out);
bool SjisToUtf8Exact(std::string_view sjis, std::string& out);

// A whole text typed or pasted, into Shift-JIS, a character CP932 cannot map becoming
// GETA (81ACh); the exact form that refuses such text is Utf8ToSjis.
std::string Utf8ToSjisReplacing(std::string_view utf8);

}  // namespace kobri::platform
