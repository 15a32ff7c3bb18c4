// One way of drawing user-defined glyph cells as pixels, as the renderer sees it: each
// protocol fills in this interface, its row of GlyphProtocols says when the terminal
// offers it, and the renderer calls nothing else. A protocol is chosen once, when the
// pixel mode is set (PixelGlyphs::SetMode), and lives until the next choice.
//
// The renderer writes the changed cells of a row from left to right; for each one it calls
// Changing, then TakeOff for every cell under it whose picture goes (the right cell of a
// two-cell picture too), Overwrite when text goes where a picture was, and Draw with the
// cursor at the cell, before the blank under the picture is written. EndRow closes the row.
// Clearing comes before every clear of the screen; TakeAllOff and PixelsOff take every
// picture away before someone else draws on the screen.
//
// A new protocol is a PixelMode, a GlyphDrawing setting, a class in pixel_glyphs.cpp
// (made by ProtocolOf) and its row in GlyphProtocols; the renderer stays as it is.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/settings.h"

namespace kobri::platform::host {

struct GraphicsReplies;
class PixelGlyphs;

enum class PixelMode : uint8_t { Text, Kitty, Sixel };

// What a protocol may ask of the renderer while a row is written.
class CellCursor {
public:
    // The cheapest move to (column, row).
    virtual void MoveTo(std::string& out, int column, int row) = 0;
    // Where the cursor is now is not known (after an image whose end terminals differ on).
    virtual void Lost() = 0;
    // Whether `row` is the terminal's last (or the terminal's rows are unknown).
    virtual bool LastRow(int row) const = 0;

protected:
    ~CellCursor() = default;
};

class GlyphProtocol {
public:
    virtual ~GlyphProtocol() = default;

    // Whether user-defined halves are pictures at all (text: their look-alike characters).
    virtual bool Pictures() const { return true; }
    // Whether a glyph of two cells in one attribute is one picture over both.
    virtual bool WholeGlyphs() const { return false; }
    // The screen is cleared next: what must come before (pictures that a clear leaves).
    virtual void Clearing(std::string& /*out*/) {}
    // A changed cell at `column` is written next; `picture` its picture, 0 for text.
    virtual void Changing(std::string& /*out*/, CellCursor& /*cursor*/, int /*column*/, int /*row*/,
                          uint16_t /*picture*/) {}
    // Picture `was` at `column` goes (with RightCell: the right cell of a two-cell picture).
    virtual void TakeOff(std::string& /*out*/, CellCursor& /*cursor*/, int /*column*/, int /*row*/,
                         uint16_t /*was*/) {}
    // Text is written over `span` cells from `column` that showed a picture.
    virtual void Overwrite(std::string& /*out*/, CellCursor& /*cursor*/, int /*column*/, int /*row*/,
                           int /*span*/) {}
    // Picture `number` at (column, row), the cursor there.
    virtual void Draw(std::string& out, CellCursor& cursor, int column, int row, uint16_t number) = 0;
    // The row's last changed cell is written.
    virtual void EndRow(std::string& /*out*/, CellCursor& /*cursor*/, int /*row*/) {}
    // Every picture off before someone else draws on the screen (the console, a child, the
    // end), and what is kept for them freed.
    virtual void TakeAllOff(std::string& out) const = 0;
    // The same for a way out that cannot wait (a signal): constant bytes.
    virtual std::string_view PixelsOff() const = 0;
};

// Each protocol once, in the order auto prefers them.
struct GlyphProtocolRow {
    PixelMode mode;
    GlyphDrawing setting;
    // Whether the terminal's answers offer it.
    bool (*offered)(const GraphicsReplies& replies);
};
std::span<const GlyphProtocolRow> GlyphProtocols();

}  // namespace kobri::platform::host
