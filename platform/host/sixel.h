// A sixel image as DEC terminals (the VT340) and their emulators draw it, at the cursor:
//
//   ESC P 9 ; 1 q           1:1 pixels; pixels an image leaves at 0 keep what is there
//   " 1 ; 1 ; W ; H         raster attributes: 1:1 aspect, W x H pixels
//   # n ; 2 ; r ; g ; b     colour register n as red, green, blue in percent (0-100)
//   # n  sixels...  $       per band of six pixel rows, per register: one character per
//                           column, 3Fh + the six bits (bit 0 the top row), "!k c" for
//                           k times c; "$" back to the band's left edge for the next one
//   -                       the next band
//   ESC \                   the string terminator
//
// Only the registers the image uses are defined, all before the first band; a band names
// only the registers it uses, and each run stops at its register's last set column. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kobri::platform::host::sixel {

// The registers an image may use; register 0 is never used: a pixel of 0 is left alone.
inline constexpr int Registers = 16;

struct Image {
    int width = 0;
    int height = 0;
    // One register a pixel, row by row from the top; 0 draws nothing.
    std::vector<uint8_t> pixels;
};

using Rgb = std::array<uint8_t, 3>;

// The image as one DCS string; `palette[n]` is register n's colour.
std::string Encode(const Image& image, const std::array<Rgb, Registers>& palette);

}  // namespace kobri::platform::host::sixel
