// The PC-98 graphic characters. Their pictures come from the PC-98 character ROM as we
// remember it (80h-87h fill a cell from the bottom, 88h-8Eh from the left, then lines and
// corners, suits, circles and diagonals). 90h is the T-piece that opens upward, which is
// what the panel's frame needs where a box above ends on a divider. The half-width kanji
// of EDh-F3h (yen, year, month, day, hour, minute, second) have no one-column Unicode
// form; a letter stands in for each. Codes the ROM leaves empty, or that we are unsure of,
// show as a blank.
#include "platform/lookalike.h"

#include <array>

namespace kobri::platform {

namespace {

struct Lookalike {
    uint8_t code;
    char32_t unicode;
};

// clang-format off
constexpr std::array<Lookalike, 62> Lookalikes = {{
    {0x1C, U'\u2192'}, {0x1D, U'\u2190'}, {0x1E, U'\u2191'}, {0x1F, U'\u2193'},  // arrows
    {0x80, U'\u2581'}, {0x81, U'\u2582'}, {0x82, U'\u2583'}, {0x83, U'\u2584'},  // bars from below
    {0x84, U'\u2585'}, {0x85, U'\u2586'}, {0x86, U'\u2587'}, {0x87, U'\u2588'},
    {0x88, U'\u258F'}, {0x89, U'\u258E'}, {0x8A, U'\u258D'}, {0x8B, U'\u258C'},  // bars from the left
    {0x8C, U'\u258B'}, {0x8D, U'\u258A'}, {0x8E, U'\u2589'},
    {0x8F, U'\u253C'},                                                           // cross
    {0x90, U'\u2534'}, {0x91, U'\u252C'}, {0x92, U'\u2524'}, {0x93, U'\u251C'},  // T-pieces
    {0x94, U'\u2594'}, {0x95, U'\u2500'}, {0x96, U'\u2502'}, {0x97, U'\u2595'},  // lines
    {0x98, U'\u250C'}, {0x99, U'\u2510'}, {0x9A, U'\u2514'}, {0x9B, U'\u2518'},  // square corners
    {0x9C, U'\u256D'}, {0x9D, U'\u256E'}, {0x9E, U'\u2570'}, {0x9F, U'\u256F'},  // round corners
    {0xE0, U'\u25E2'}, {0xE1, U'\u25E3'}, {0xE2, U'\u25E5'}, {0xE3, U'\u25E4'},  // triangles
    {0xE4, U'\u2660'}, {0xE5, U'\u2665'}, {0xE6, U'\u2666'}, {0xE7, U'\u2663'},  // suits
    {0xE8, U'\u25CF'}, {0xE9, U'\u25CB'},                                        // circles
    {0xEA, U'\u2571'}, {0xEB, U'\u2572'}, {0xEC, U'\u2573'},                     // diagonals
    {0xED, U'\u00A5'}, {0xEE, U'y'}, {0xEF, U'm'}, {0xF0, U'd'},                 // yen, year...
    {0xF1, U'h'}, {0xF2, U'm'}, {0xF3, U's'},                                    // ...second
    {0x7F, U' '}, {0xA0, U' '}, {0xFC, U' '}, {0xFD, U' '}, {0xFE, U' '}, {0xFF, U' '},
}};
// clang-format on

constexpr std::array<char32_t, 256> BuildTable() {
    std::array<char32_t, 256> t = {};
    for (unsigned c = 0; c < 256; ++c) {
        if (c >= 0x20 && c <= 0x7E)
            t[c] = c;
        else if (c >= 0xA1 && c <= 0xDF)
            t[c] = 0xFF61 + (c - 0xA1);
        else
            t[c] = U' ';
    }
    for (const Lookalike& l : Lookalikes) t[l.code] = l.unicode;
    return t;
}

constexpr std::array<char32_t, 256> Table = BuildTable();

}  // namespace

char32_t SingleByteLookalike(uint8_t code) {
    return Table[code];
}

bool SurelyNarrow(char32_t c) {
    return (c >= 0x20 && c <= 0x7E) || (c >= 0xFF61 && c <= 0xFF9F) || (c >= 0x2800 && c <= 0x28FF) ||
           c == 0xA5;
}

bool SurelyWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

}  // namespace kobri::platform
