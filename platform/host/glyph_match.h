// User-defined glyphs on a terminal that has no pixels: each 8 x 16 half of a 16 x 16
// pattern is shown as the terminal character that looks most like it, chosen by the
// fewest differing pixels against candidate characters rendered from a bitmap font of our
// own (ASCII, block elements, braille). Pure; the renderer calls it once per pattern.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kobri::platform::host {

// One half: 16 rows from the top, bit 7 the leftmost pixel, a set bit lit.
using HalfPattern = std::array<uint8_t, 16>;
// A whole pattern as the character generator holds it: per row the left byte, then the right.
using GlyphPattern = std::array<uint8_t, 32>;

struct GlyphLook {
    char32_t left = U' ';
    char32_t right = U' ';
};

char32_t BestMatch(const HalfPattern& half);
GlyphLook MatchGlyph(const GlyphPattern& pattern);

// The upper-case letters drawn four pixels wide and eight tall, as the program's labels
// draw them: eight rows, bit 3 the leftmost pixel. Empty for a character not among them.
std::optional<std::array<uint8_t, 8>> SmallLetterRows(char c);

// The candidate bitmap of a character (for tests and tools); all zero for one that is not
// a candidate.
HalfPattern CandidateBitmap(char32_t c);

}  // namespace kobri::platform::host
