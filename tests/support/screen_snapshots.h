// Screens of the test's own for the terminal renderers: a blank white screen, a cell, a
// double-width JIS character as the text planes hold it (left half, right half).
#pragma once

#include <cstdint>

#include "platform/host/screen_renderer.h"

namespace kobri::testing {

inline constexpr uint16_t White = 0x04E1;

inline platform::host::ScreenSnapshot Blank() {
    platform::host::ScreenSnapshot s;
    s.chars.fill(0x0020);
    s.attrs.fill(White);
    return s;
}

inline void Put(platform::host::ScreenSnapshot& s, int x, int y, uint16_t word, uint16_t attr = White) {
    s.chars[y * 80 + x] = word;
    s.attrs[y * 80 + x] = attr;
}

inline void PutJis(platform::host::ScreenSnapshot& s, int x, int y, uint16_t jis, uint16_t attr = White) {
    const uint16_t left = static_cast<uint16_t>((jis & 0xFF) << 8 | ((jis >> 8) - 0x20));
    Put(s, x, y, left, attr);
    Put(s, x + 1, y, left | 0x80, attr);
}

}  // namespace kobri::testing
