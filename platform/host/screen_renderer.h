// The renderer: a mirror of what the host terminal shows, and the bytes that bring it to
// the PC-98 text screen of a snapshot, differences only, in one string per frame.
//
// The terminal runs with autowrap off. Cells map as the PC-98 shows them: single-byte
// characters through the look-alike table, JIS characters at double width (a lead cell and
// a padding cell, as the planes hold a left and a right half), user-defined characters as
// the best-matching terminal character for each half. Wherever the terminal may judge a
// character's width differently from the PC-98 (box drawing, symbols of ambiguous width),
// the cursor is placed explicitly after it, so one wrong guess never shifts a line.
// Colours are the eight PC-98 colours (bits: 1 blue, 2 red, 4 green), always given
// explicitly on black; reverse, underline and blink are SGR attributes; a cell whose
// visible bit is clear shows as a blank.
//
// Where the terminal draws pixels (SetPixelMode), each user-defined half is a blank cell
// under its picture instead (pixel_glyphs.h), drawn, taken off and written over through
// the chosen protocol's interface alone (glyph_protocol.h). Nothing else changes: a picture
// cell is compared, moved to and written like any other, and unchanged ones are never
// written again.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/host/glyph_match.h"
#include "platform/host/pixel_glyphs.h"
#include "platform/screen_size.h"

namespace kobri::platform {
class Memory;
}

namespace kobri::platform::host {

struct ScreenSnapshot {
    static constexpr int Columns = screen::Columns;
    static constexpr int MaxRows = screen::MaxRows;
    int rows = 25;
    std::array<uint16_t, Columns* MaxRows> chars = {};
    std::array<uint16_t, Columns* MaxRows> attrs = {};
    bool cursor_visible = false;
    int cursor_column = 0;
    int cursor_row = 0;
};

// Copies the character and attribute planes (A000h, A200h) of `rows` rows.
void TakeSnapshot(const Memory& memory, int rows, ScreenSnapshot& out);
// The same of the shown planes, what the program presented (interrupts off).
void TakeShownSnapshot(const Memory& memory, int rows, ScreenSnapshot& out);

// Where the renderer finds the patterns of user-defined characters: the character
// generator, through a call that is safe from the renderer's thread.
class GlyphSource {
public:
    virtual ~GlyphSource() = default;
    // The 16 x 16 pattern of JIS code `jis`; false when there is none.
    virtual bool ReadGlyph(uint16_t jis, GlyphPattern& pattern) const = 0;
    // Changes whenever a pattern changes, so the screen is drawn again even when the
    // planes did not change.
    virtual uint64_t Generation() const { return 0; }
    // For a picture of the screen, the pattern of any code: a JIS code's 16 x 16 (a
    // user-defined one as defined now), a single-byte code's 8 x 16. Blank without a font.
    virtual GlyphPattern JisPattern(uint16_t jis) const {
        GlyphPattern p{};
        ReadGlyph(jis, p);
        return p;
    }
    virtual std::array<uint8_t, 16> AnkPattern(uint8_t /*code*/) const { return {}; }
};

class ScreenRenderer final : private CellCursor {
public:
    explicit ScreenRenderer(const GlyphSource* glyphs = nullptr) : glyphs_(glyphs) {}

    // The bytes that make the terminal show `screen`; empty when it already does.
    std::string Frame(const ScreenSnapshot& screen);
    // The terminal's contents are unknown (start, resize, after a hand-back): the next
    // frame clears it and draws every cell.
    void Invalidate() {
        valid_ = false;
        last_valid_ = false;
    }

    // How user-defined glyphs are drawn, and the terminal's cell in pixels; a change draws
    // everything again. The terminal's rows tell which row is its last (0: unknown, every
    // row is taken for the last).
    void SetPixelMode(PixelMode mode, CellSize cell);
    PixelMode pixel_mode() const { return pixels_.mode(); }
    // The same with a protocol of someone else's (pixel_glyphs.h).
    void SetPixelProtocol(std::unique_ptr<GlyphProtocol> protocol, CellSize cell);
    void SetTerminalRows(int rows) { terminal_rows_ = rows; }
    // What takes every picture off before anyone else draws on the screen (the console, a
    // hand-over, the end), freeing kitty's images; the next frame starts anew.
    std::string ReleasePixels();
    // The same for a way out that cannot wait (a signal): what the terminal must be sent.
    std::string_view PixelsOff() const { return pixels_.PixelsOff(); }
    const PixelGlyphs& pixel_glyphs() const { return pixels_; }

    // Whether the terminal draws characters of ambiguous width (block elements, box
    // drawing) in one column, as its answer to the probe of the first frame says: then no
    // cursor placement follows them. Unknown (the default), every one is followed by one.
    void SetAmbiguousNarrow(bool narrow) { ambiguous_narrow_ = narrow; }
    // The first frame asks where a lower block element left the cursor (CSI 6 n, the
    // answer is CSI 2 ; column R): column 2 says one column, 3 two.
    static constexpr int ProbeNarrowColumn = 2;
    bool probe_sent() const { return probe_sent_; }

    // The bytes of the characters of the cells written so far (their UTF-8, without the
    // cursor moves and attributes around them): what a frame must carry at the least.
    uint64_t cell_bytes() const { return cell_bytes_; }

    // One cell as the terminal shows it (public for tests).
    struct TermCell {
        char32_t ch = 0;
        uint8_t style = 0;  // bits 0-2 ANSI colour, 3 reverse, 4 underline, 5 blink
        uint8_t kind = 0;   // Kind below
        uint16_t picture = 0;  // a pixel glyph's picture number (PixelGlyphs), 0 for text; with
                               // RightCell, the right cell of a two-cell picture
        bool operator==(const TermCell&) const = default;
    };
    enum Kind : uint8_t { Narrow = 0, NarrowAmbiguous, Wide, WideAmbiguous, Padding };
    void BuildRow(const ScreenSnapshot& screen, int row, std::array<TermCell, ScreenSnapshot::Columns>& out);

private:
    struct CachedGlyph {
        GlyphPattern pattern = {};
        GlyphLook look;
    };
    const CachedGlyph* GlyphOf(uint16_t jis);
    GlyphLook LookOf(uint16_t jis);
    // The picture of one user-defined half (`right` the right one) in a cell's attribute.
    uint16_t PictureOf(const GlyphPattern& pattern, bool right, uint8_t attribute);
    // The picture of a whole glyph over two cells of one attribute (WholeGlyphs).
    uint16_t PictureOf(const GlyphPattern& pattern, uint8_t attribute);
    void MoveTo(std::string& out, int column, int row) override;
    void Lost() override { cursor_column_ = cursor_row_ = -1; }
    bool LastRow(int row) const override { return terminal_rows_ <= 0 || row >= terminal_rows_ - 1; }
    void SetStyle(std::string& out, uint8_t style);
    void WriteCell(std::string& out, int column, int row, const TermCell& cell);
    void BridgeTo(std::string& out, int column, int row, const TermCell* shown);

    const GlyphSource* glyphs_;
    bool valid_ = false;
    int rows_ = 0;
    std::array<TermCell, ScreenSnapshot::Columns * ScreenSnapshot::MaxRows> shown_ = {};
    int cursor_column_ = -1;  // -1: unknown (after a character of uncertain width)
    int cursor_row_ = -1;
    int style_ = -1;
    bool cursor_shown_ = false;
    std::unordered_map<uint16_t, CachedGlyph> glyph_cache_;
    // The glyph source's generation the cache was last checked against: while it stays,
    // a cached look stands without reading the pattern again.
    uint64_t glyph_generation_ = 0;
    bool glyph_generation_known_ = false;
    bool use_cached_looks_ = false;
    // The planes of the last frame: a row whose cells are all as they were is not decoded
    // again (the meters change four rows of twenty-five).
    ScreenSnapshot last_;
    bool last_valid_ = false;
    uint64_t cell_bytes_ = 0;
    bool ambiguous_narrow_ = false;
    bool probe_sent_ = false;
    PixelGlyphs pixels_;
    std::string pending_;  // bytes the next frame starts with (a mode's images taken off)
    int terminal_rows_ = 0;
};

}  // namespace kobri::platform::host
