// A picture of the text screen, as the PC-98's COPY key makes one: 640 x 400 pixels, each
// cell 8 dots wide and 16 (25 rows) or 20 (20 rows) high, drawn from the character
// generator's patterns in the cell's colour with its attributes. Kanji cells draw their
// half of the 16 x 16 pattern; the mouse pointer is in the planes as the program drew it.
// Written as an 8-colour indexed PNG.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/host/screen_renderer.h"

namespace kobri::platform::host {

struct ScreenPicture {
    static constexpr int Width = screen::PixelWidth;
    static constexpr int Height = screen::PixelHeight;
    // One colour index (0-7, bits: 1 blue, 2 red, 4 green) per pixel, row by row.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(Width * Height, 0);
    uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * Width + x]; }
};

// One line (0-15, or past 15 in a 20-row cell) of a cell's dots as the screen shows
// them: the pattern's line with the underline (line 15), the vertical line (leftmost dot)
// and reverse applied. The visible and blink bits are the caller's.
uint8_t CellLineDots(uint8_t pattern_line, int line, uint8_t attribute);

// The RGB of each colour index.
std::array<uint8_t, 3> PictureColour(uint8_t index);

// Draws `screen` (the blink attribute shown lit) from `glyphs`' patterns.
void DrawScreenPicture(const ScreenSnapshot& screen, const GlyphSource& glyphs, ScreenPicture& out);

// Writes `picture` to `path` as a PNG, created anew (an existing file is never replaced).
// False with `error` set when it cannot.
bool WriteScreenPicture(const std::string& path, const ScreenPicture& picture, std::string& error);
// Reads a PNG of 640 x 400 written by any program into colour indexes (tests); false
// when it is no such PNG or has a colour other than the eight.
bool ReadScreenPicture(const std::string& path, ScreenPicture& picture, std::string& error);

// Where pictures go: the desktop's pictures directory (XDG_PICTURES_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/.config/user-dirs.dirs) when it exists, else
// the home directory, else the current directory.
std::string PicturesDirectory();
// "kobri-YYYYMMDD-HHMMSS.png" for local time `when`.
std::string PictureFileName(std::time_t when);

}  // namespace kobri::platform::host
