// The Shift-JIS layer: what every part of the system needs to know about the program's
// texts and the text screen's codes, written once. Shift-JIS here is the PC-98's, as CP932
// reads it; the conversion to and from Unicode is cp932.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kobri::platform::shift_jis {

// First byte of a double-byte character: 81h-9Fh and E0h-FCh.
constexpr bool IsLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// Second byte: 40h-7Eh and 80h-FCh.
constexpr bool IsTrailByte(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Shift-JIS (lead byte high) to JIS (row byte high), the standard mapping; each byte is
// masked to 7 bits, as the text writers do, so lead bytes E0h-EFh reach rows 5Fh-7Eh, the
// user-defined row 76h among them. A trail byte below 40h or 7Fh is taken as the 40h-7Eh
// range.
constexpr uint16_t ToJis(uint16_t sjis) {
    const unsigned lead = sjis >> 8, trail = sjis & 0xFF;
    unsigned row = 0, column = 0;
    if (trail >= 0x9F) {
        row = 2 * lead + 0x20;
        column = trail - 0x7E;
    } else if (trail >= 0x80) {
        row = 2 * lead + 0x1F;
        column = trail - 0x20;
    } else {
        row = 2 * lead + 0x1F;
        column = trail - 0x1F;
    }
    return static_cast<uint16_t>((row & 0x7F) << 8 | (column & 0x7F));
}

// JIS X 0208 (row byte high, column byte low, each taken to 7 bits) to Shift-JIS.
constexpr uint16_t FromJis(uint16_t jis) {
    const unsigned row = (jis >> 8) & 0x7F, column = jis & 0x7F;
    const unsigned lead = ((row + 1) >> 1) + (row <= 0x5E ? 0x70 : 0xB0);
    const unsigned trail = (row & 1) ? column + (column >= 0x60 ? 0x20 : 0x1F) : column + 0x7E;
    return static_cast<uint16_t>(lead << 8 | (trail & 0xFF));
}

// The PC-98's half-width double-byte characters (JIS rows 29h and 2Ah, Shift-JIS 85xxh and
// 86xxh) take one cell of the text screen, every other double-byte character two.
constexpr bool IsHalfWidthRow(unsigned jis_row) { return jis_row == 0x29 || jis_row == 0x2A; }

// The cells the console gives a text written on one row: a single byte one (a control
// byte none), a pair two or, half-width, one; a lead byte whose next byte is no trail
// byte (or that ends the text) none, as its character is lost.
constexpr size_t ConsoleCells(std::string_view text) {
    size_t cells = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (IsLeadByte(b)) {
            if (i + 1 >= text.size() || !IsTrailByte(static_cast<uint8_t>(text[i + 1]))) continue;
            const uint16_t pair = static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(text[++i]));
            cells += IsHalfWidthRow(ToJis(pair) >> 8) ? 1 : 2;
        } else if (b >= 0x20 && b != 0x7F) {
            ++cells;
        }
    }
    return cells;
}

// A text-screen character word that is the right half of a double-width character: its
// high byte non-zero and bit 7 of its low byte set.
constexpr bool IsRightHalf(uint16_t cell) { return (cell & 0xFF00) != 0 && (cell & 0x0080) != 0; }

// The colour of a text attribute (its bits 5-7 as a number 0-7: bit 0 blue, 1 red,
// 2 green) against an ANSI colour number 0-7 (bit 0 red, 1 green, 2 blue).
constexpr uint8_t AnsiFromPc98Colour(unsigned colour) {
    return static_cast<uint8_t>(((colour & 2) ? 1 : 0) | ((colour & 4) ? 2 : 0) | ((colour & 1) ? 4 : 0));
}
constexpr uint8_t Pc98ColourFromAnsi(unsigned ansi) {
    return static_cast<uint8_t>(((ansi & 1) ? 2 : 0) | ((ansi & 2) ? 4 : 0) | ((ansi & 4) ? 1 : 0));
}

// Index just past the last of `separators` in `text` (0 when there is none), minding trail
// bytes: the second byte of a double-byte character (5Ch in "表", "ソ") is no separator.
constexpr size_t AfterLast(std::string_view text, std::string_view separators = "\\") {
    size_t after = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (IsLeadByte(b)) ++i;
        else if (separators.find(static_cast<char>(b)) != std::string_view::npos) after = i + 1;
    }
    return after;
}

// The last "\" of `text` as a character of its own, or npos.
constexpr size_t LastBackslash(std::string_view text) {
    const size_t after = AfterLast(text);
    return after == 0 ? std::string_view::npos : after - 1;
}

// Whether `text` ends with a "\" of its own (not the trail byte of its last character).
constexpr bool EndsWithBackslash(std::string_view text) { return !text.empty() && AfterLast(text) == text.size(); }

// a-z upper-cased, both bytes of a double-byte character left whole: a trail byte in
// 61h-7Ah is no letter ("ヂ" is 83h 61h, and must not become "ア", 83h 41h).
inline std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<uint8_t>(out[i]);
        if (IsLeadByte(b)) ++i;
        else if (b >= 'a' && b <= 'z') out[i] = static_cast<char>(b - 0x20);
    }
    return out;
}

// Every lead byte followed by a trail byte, and no byte Shift-JIS leaves unused (80h, A0h,
// FDh-FFh); a lead byte at the very end counts as cut, not as wrong.
constexpr bool IsWellFormed(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (IsLeadByte(b)) {
            if (i + 1 == text.size()) break;
            if (!IsTrailByte(static_cast<uint8_t>(text[++i]))) return false;
        } else if (b == 0x80 || b == 0xA0 || b >= 0xFD) {
            return false;
        }
    }
    return true;
}

}  // namespace kobri::platform::shift_jis
