// User-defined glyph cells drawn as pixels: each cell's 8 x 16 half of its pattern, with
// the cell's attributes applied, in its colour on black (the COPY key's picture draws a
// cell the same way). The renderer gives each distinct cell picture a number; this file
// turns numbers into the terminal's bytes:
//
// - kitty graphics: a picture is sent once as an image of the cell's size (RGB, zlib), then
//   placed by its id at every cell that shows it, and taken off the cell (the placements
//   over the cursor's cell) when the cell changes;
// - sixel: a run of changed picture cells of a row is drawn again as one image, in fixed
//   colour registers 1-8 (PC-98 colour + 1, defined in every image: a terminal with shared
//   registers never sees a register change meaning), every pixel painted.
//
// Sixel images are whole bands of six rows on the terminal's bottom row (a band past the
// bottom would scroll the screen), elsewhere the cell's height (the overhang of the last
// band draws nothing). With the cell size unknown, SafeCell: smaller than any cell in use.
// Each protocol is a GlyphProtocol (glyph_protocol.h) over this table, made when the mode
// is set. Pure: no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host/glyph_protocol.h"
#include "platform/host/kitty_graphics.h"

namespace kobri::platform::host {

// A terminal cell in pixels; 0 x 0 when unknown.
struct CellSize {
    int width = 0;
    int height = 0;
    bool known() const { return width > 0 && height > 0; }
    bool operator==(const CellSize&) const = default;
};
inline constexpr CellSize SafeCell = {6, 12};

// What one cell shows: 16 lines of 8 dots (bit 7 the leftmost) and the colour of a lit dot.
// For kitty a whole glyph of two cells in one attribute is one picture of two cells (one
// placement to change, not two): `right` its right cell's dots.
struct CellPicture {
    std::array<uint8_t, 16> dots = {};
    uint8_t colour = 7;
    uint8_t cells = 1;
    std::array<uint8_t, 16> right = {};
    bool operator==(const CellPicture&) const = default;
};
// Pixel (x, y) of a half pattern drawn `width` x `height`: at 8 x 16 and its multiples the
// dot itself; larger, the nearest dot (its lines repeated); smaller, lit where any dot whose
// nearest pixel this is is lit, so no lit line of a glyph disappears (lines one apart may
// join instead).
bool ScaledDot(const std::array<uint8_t, 16>& dots, int x, int y, int width, int height);

// A terminal cell that is the right cell of a two-cell picture holds its number with this.
inline constexpr uint16_t RightCell = 0x8000;

// Written before the alternate screen is left, by every way out (from a signal handler
// too): nothing drawn stays behind on the user's screen.
inline constexpr std::string_view KittyPixelsOff = kitty::DeleteAll;
inline constexpr std::string_view SixelPixelsOff = "\x1b[0m\x1b[H\x1b[2J\x1b[?8452l";
// The sixel set-up of every clean frame: the cursor stays right of an image, no scroll.
inline constexpr std::string_view SixelModesOn = "\x1b[?8452h";

class PixelGlyphs {
public:
    static constexpr uint32_t FirstImageId = 100;
    static constexpr size_t MaxPictures = 4096;  // below RightCell

    PixelGlyphs();
    // The protocol keeps a reference to its table.
    PixelGlyphs(const PixelGlyphs&) = delete;
    PixelGlyphs& operator=(const PixelGlyphs&) = delete;

    // The protocol of `mode` chosen, for cells of `cell`.
    void SetMode(PixelMode mode, CellSize cell);
    // A protocol of someone else's (a test's), under PixelMode::Text until SetMode chooses
    // one of another mode or cell.
    void SetProtocol(std::unique_ptr<GlyphProtocol> protocol, CellSize cell);
    PixelMode mode() const { return mode_; }
    CellSize cell() const { return cell_; }
    // The chosen protocol: all the renderer draws pictures through.
    GlyphProtocol& protocol() { return *protocol_; }

    // The picture's number, from 1; 0 when the table is full (the cell shows as text).
    uint16_t Intern(const CellPicture& picture);
    const CellPicture& Picture(uint16_t number) const { return pictures_[number - 1].picture; }
    size_t pictures() const { return pictures_.size(); }

    // kitty: picture `number` at the cursor's cell; sent first if the terminal does not
    // have it yet. At the cell's own size when the cell is known, else scaled into it.
    void Place(std::string& out, uint16_t number);
    // kitty: every image the terminal has been sent deleted, and every placement.
    void DeleteSent(std::string& out) const;
    // kitty: the pictures over the cursor's cell off the screen (no answer comes: there is
    // no image id to answer about).
    static void Unplace(std::string& out) { out += kitty::DeleteAtCursor; }
    // sixel: `count` pictures side by side as one image at the cursor; `bottom` when the
    // row is the terminal's last.
    void DrawRun(std::string& out, const uint16_t* numbers, int count, bool bottom) const;

    // The terminal's contents are unknown (cleared, handed back): every image goes again.
    void Forget();
    // Every picture off before someone else draws on the screen (the console, a child, the
    // end): kitty's images freed, sixel's cleared away with its cursor mode back. Forgets
    // them all.
    std::string Release();
    // Written before leaving the alternate screen.
    std::string_view PixelsOff() const;

    // The image of one picture as kitty gets it (tests): the cell's size, RGB.
    std::vector<uint8_t> KittyPixels(const CellPicture& picture, int& width, int& height) const;

private:
    struct Entry {
        CellPicture picture;
        bool sent = false;
    };
    struct KeyHash {
        size_t operator()(const CellPicture& p) const;
    };
    PixelMode mode_ = PixelMode::Text;
    CellSize cell_ = {};
    std::unique_ptr<GlyphProtocol> protocol_;
    std::vector<Entry> pictures_;
    std::unordered_map<CellPicture, uint16_t, KeyHash> numbers_;
};

}  // namespace kobri::platform::host
