// The PC-98 layout. Letters, digits and the unshifted punctuation follow the key labels
// that ScanToChar names; the shifted characters are those of the JIS arrangement the PC-98
// keyboard shares (SHIFT with "^" gives "~", with "@" gives "`"). A guess in one place:
// we had no PC-98 keyboard at hand to check the two.
#include "platform/host/pc98_keys.h"

#include <array>

namespace kobri::platform::host {

namespace {

struct LayoutRow {
    char character;
    uint8_t scan_code;
    bool shift;
};

// One row per printable character; letters are added by rule below.
// clang-format off
constexpr std::array<LayoutRow, 52> LayoutRows = {{
    {' ', 0x34, false},   // SPACE
    {'1', 0x01, false},  {'!', 0x01, true},   // 1 !
    {'2', 0x02, false},  {'"', 0x02, true},   // 2 "
    {'3', 0x03, false},  {'#', 0x03, true},   // 3 #
    {'4', 0x04, false},  {'$', 0x04, true},   // 4 $
    {'5', 0x05, false},  {'%', 0x05, true},   // 5 %
    {'6', 0x06, false},  {'&', 0x06, true},   // 6 &
    {'7', 0x07, false},  {'\'', 0x07, true},  // 7 '
    {'8', 0x08, false},  {'(', 0x08, true},   // 8 (
    {'9', 0x09, false},  {')', 0x09, true},   // 9 )
    {'0', 0x0A, false},                       // 0
    {'-', 0x0B, false},  {'=', 0x0B, true},   // - =
    {'^', 0x0C, false},  {'~', 0x0C, true},   // ^ ~
    {'\\', 0x0D, false}, {'|', 0x0D, true},   // yen |
    {'@', 0x1A, false},  {'`', 0x1A, true},   // @ `
    {'[', 0x1B, false},  {'{', 0x1B, true},   // [ {
    {';', 0x26, false},  {'+', 0x26, true},   // ; +
    {':', 0x27, false},  {'*', 0x27, true},   // : *
    {']', 0x28, false},  {'}', 0x28, true},   // ] }
    {',', 0x30, false},  {'<', 0x30, true},   // , <
    {'.', 0x31, false},  {'>', 0x31, true},   // . >
    {'/', 0x32, false},  {'?', 0x32, true},   // / ?
    {'_', 0x33, false},                       // _ (its own key)
}};
// clang-format on

// Scan codes of the letters A-Z.
// clang-format off
constexpr std::array<uint8_t, 26> LetterScan = {
    0x1D, 0x2D, 0x2B, 0x1F, 0x12, 0x20, 0x21, 0x22, 0x17, 0x23, 0x24, 0x25, 0x2F,  // A-M
    0x2E, 0x18, 0x19, 0x10, 0x13, 0x1E, 0x14, 0x16, 0x2C, 0x11, 0x2A, 0x15, 0x29,  // N-Z
};
// clang-format on

// clang-format off
constexpr std::array<std::pair<char, char>, 21> UsShiftRows = {{
    {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'}, {'7', '&'},
    {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {'[', '{'}, {']', '}'},
    {'\\', '|'}, {';', ':'}, {'\'', '"'}, {'`', '~'}, {',', '<'}, {'.', '>'}, {'/', '?'},
}};
// clang-format on

}  // namespace

std::optional<Pc98Key> LayoutKeyFor(char32_t c) {
    if (c >= 'a' && c <= 'z') return Pc98Key{LetterScan[c - 'a'], false};
    if (c >= 'A' && c <= 'Z') return Pc98Key{LetterScan[c - 'A'], true};
    for (const LayoutRow& row : LayoutRows)
        if (static_cast<char32_t>(static_cast<unsigned char>(row.character)) == c)
            return Pc98Key{row.scan_code, row.shift};
    if (c == 0xA5) return Pc98Key{0x0D, false};  // a real yen sign types the yen key
    return std::nullopt;
}

char32_t UsShifted(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    for (const auto& [plain, shifted] : UsShiftRows)
        if (static_cast<char32_t>(plain) == c) return static_cast<char32_t>(shifted);
    return c;
}

}  // namespace kobri::platform::host
