// Frame building: decode each row of the snapshot into terminal cells, compare with the
// mirror, and write the changed cells with the cheapest cursor move (none, column only,
// or row and column).
#include "platform/host/screen_renderer.h"
#include "platform/sjis.h"

#include <algorithm>
#include <bit>

#include "platform/address_map.h"
#include "platform/cp932.h"
#include "platform/host/lookalike.h"
#include "platform/host/screen_picture.h"
#include "platform/memory.h"

namespace kobri::platform::host {

namespace {

constexpr char32_t Geta = 0x3013;
constexpr int Columns = ScreenSnapshot::Columns;

uint8_t StyleOf(uint8_t attribute) {
    uint8_t style = shift_jis::AnsiFromPc98Colour(attribute >> 5);
    if (attribute & 0x04) style |= 0x08;
    if (attribute & 0x08) style |= 0x10;
    if (attribute & 0x02) style |= 0x20;
    return style;
}

}  // namespace

namespace {

template <typename ReadWord>
void Snapshot(int rows, ScreenSnapshot& out, ReadWord read) {
    out.rows = rows;
    for (int i = 0; i < Columns * rows; ++i) {
        auto offset = static_cast<uint16_t>(i * 2);
        out.chars[i] = read(address_map::TextCharSegment, offset);
        out.attrs[i] = read(address_map::TextAttrSegment, offset);
    }
}

}  // namespace

void TakeSnapshot(const Memory& memory, int rows, ScreenSnapshot& out) {
    Snapshot(rows, out, [&](uint16_t segment, uint16_t offset) { return memory.ReadWord(segment, offset); });
}

// Taken at every frame of the meters: a plain copy of the words (the planes are
// little-endian words, as this host's are).
void TakeShownSnapshot(const Memory& memory, int rows, ScreenSnapshot& out) {
    static_assert(std::endian::native == std::endian::little);
    out.rows = rows;
    const auto bytes = static_cast<uint32_t>(ScreenSnapshot::Columns * rows * 2);
    memory.CopyShown(Memory::Linear(address_map::TextCharSegment, 0), out.chars.data(), bytes);
    memory.CopyShown(Memory::Linear(address_map::TextAttrSegment, 0), out.attrs.data(), bytes);
}

const ScreenRenderer::CachedGlyph* ScreenRenderer::GlyphOf(uint16_t jis) {
    if (!glyphs_) return nullptr;
    auto it = glyph_cache_.find(jis);
    if (it != glyph_cache_.end() && use_cached_looks_) return &it->second;
    GlyphPattern pattern{};
    if (!glyphs_->ReadGlyph(jis, pattern)) return nullptr;
    if (it != glyph_cache_.end() && it->second.pattern == pattern) return &it->second;
    CachedGlyph& cached = glyph_cache_[jis];
    cached = {pattern, MatchGlyph(pattern)};
    return &cached;
}

GlyphLook ScreenRenderer::LookOf(uint16_t jis) {
    const CachedGlyph* g = GlyphOf(jis);
    return g ? g->look : GlyphLook{};
}

namespace {

CellPicture HalfPicture(const GlyphPattern& pattern, bool right, uint8_t attribute) {
    CellPicture picture;
    picture.colour = static_cast<uint8_t>(attribute >> 5);
    for (int line = 0; line < 16; ++line)
        picture.dots[static_cast<size_t>(line)] =
            CellLineDots(pattern[static_cast<size_t>(line * 2 + (right ? 1 : 0))], line, attribute);
    return picture;
}

}  // namespace

uint16_t ScreenRenderer::PictureOf(const GlyphPattern& pattern, bool right, uint8_t attribute) {
    CellPicture picture = HalfPicture(pattern, right, attribute);
    // A half with no dot lit is black in any colour: one picture for all of them.
    if (picture.dots == std::array<uint8_t, 16>{}) picture.colour = 0;
    return pixels_.Intern(picture);
}

uint16_t ScreenRenderer::PictureOf(const GlyphPattern& pattern, uint8_t attribute) {
    CellPicture picture = HalfPicture(pattern, false, attribute);
    picture.right = HalfPicture(pattern, true, attribute).dots;
    picture.cells = 2;
    if (picture.dots == std::array<uint8_t, 16>{} && picture.right == picture.dots) picture.colour = 0;
    return pixels_.Intern(picture);
}

void ScreenRenderer::SetPixelMode(PixelMode mode, CellSize cell) {
    if (mode == pixels_.mode() && cell == pixels_.cell()) return;
    pending_ += pixels_.Release();  // the old images, before the new mode's first frame
    pixels_.SetMode(mode, cell);
    Invalidate();
}

void ScreenRenderer::SetPixelProtocol(std::unique_ptr<GlyphProtocol> protocol, CellSize cell) {
    pending_ += pixels_.Release();
    pixels_.SetProtocol(std::move(protocol), cell);
    Invalidate();
}

std::string ScreenRenderer::ReleasePixels() {
    Invalidate();
    return pixels_.Release();
}

void ScreenRenderer::BuildRow(const ScreenSnapshot& screen, int row, std::array<TermCell, Columns>& out) {
    const int base = row * Columns;
    for (int x = 0; x < Columns; ++x) {
        uint16_t word = screen.chars[base + x];
        auto attribute = static_cast<uint8_t>(screen.attrs[base + x] & 0xFF);
        TermCell cell{U' ', StyleOf(attribute), Narrow};
        uint8_t low = word & 0xFF, high = word >> 8;
        if (high == 0) {
            cell.ch = SingleByteLookalike(low);
        } else if (shift_jis::IsRightHalf(word)) {
            cell.ch = U' ';  // a right half whose left half is not beside it
        } else {
            auto jis = static_cast<uint16_t>((low + 0x20) << 8 | high);
            uint8_t jis_row = static_cast<uint8_t>(low + 0x20);
            bool paired = x + 1 < Columns && screen.chars[base + x + 1] == (word | 0x80);
            if (jis_row == 0x29) {  // NEC's half-width row: ASCII in one cell
                cell.ch = (high >= 0x21 && high <= 0x7E) ? high : U' ';
            } else if (jis_row == 0x2A) {  // and half-width katakana
                cell.ch = (high >= 0x21 && high <= 0x5F) ? 0xFF61 + (high - 0x21) : U' ';
            } else if (jis_row == 0x76 || jis_row == 0x77) {  // user-defined: each half alone
                const CachedGlyph* glyph = GlyphOf(jis);
                const GlyphLook look = glyph ? glyph->look : GlyphLook{};
                const bool pixels = glyph && pixels_.protocol().Pictures();
                // A half drawn as pixels is a blank cell in the colours under its picture.
                auto as_picture = [](TermCell& c, uint16_t number) {
                    if (number == 0) return;
                    c = {U' ', static_cast<uint8_t>(c.style & 0x0F), Narrow, number};
                };
                cell.ch = look.left;
                if (paired) {
                    const auto right_attribute = static_cast<uint8_t>(screen.attrs[base + x + 1]);
                    TermCell right{look.right, StyleOf(right_attribute), Narrow};
                    right.kind = SurelyNarrow(right.ch) ? Narrow : NarrowAmbiguous;
                    cell.kind = SurelyNarrow(cell.ch) ? Narrow : NarrowAmbiguous;
                    if (pixels && pixels_.protocol().WholeGlyphs() && attribute == right_attribute) {
                        // One picture over both cells: one placement to change.
                        const uint16_t both = PictureOf(glyph->pattern, attribute);
                        as_picture(cell, both);
                        if (both != 0) as_picture(right, static_cast<uint16_t>(both | RightCell));
                    } else if (pixels) {
                        as_picture(cell, PictureOf(glyph->pattern, false, attribute));
                        as_picture(right, PictureOf(glyph->pattern, true, right_attribute));
                    }
                    if (!(attribute & 0x01)) cell = {U' ', 0, Narrow};
                    if (!(right_attribute & 0x01)) right = {U' ', 0, Narrow};
                    out[x] = cell;
                    out[++x] = right;
                    continue;
                }
                if (pixels && (attribute & 0x01)) {
                    as_picture(cell, PictureOf(glyph->pattern, false, attribute));
                    if (cell.picture) {
                        out[x] = cell;
                        continue;
                    }
                }
            } else if (paired) {
                char32_t c = SjisToUnicode(shift_jis::FromJis(jis));
                cell.ch = c ? c : Geta;
                cell.kind = SurelyWide(cell.ch) ? Wide : WideAmbiguous;
                if (!(attribute & 0x01)) cell = {U' ', 0, Narrow};
                out[x] = cell;
                out[++x] = cell.kind == Narrow ? TermCell{U' ', 0, Narrow} : TermCell{0, cell.style, Padding};
                continue;
            }
        }
        if (!(attribute & 0x01)) cell = {U' ', 0, Narrow};
        if (cell.kind == Narrow && !SurelyNarrow(cell.ch)) cell.kind = NarrowAmbiguous;
        out[x] = cell;
    }
}

void ScreenRenderer::MoveTo(std::string& out, int column, int row) {
    if (row == cursor_row_ && column == cursor_column_) return;
    auto number = [](int n) { return std::to_string(n); };
    // The cheapest of: the absolute position; the column alone on the same row; a few
    // backspaces; down a row or a few, then the column (tmux's way of choosing). A cursor
    // past the last column is where the terminal keeps it, not where we would count it.
    std::string best = "\x1b[" + number(row + 1) + ";" + number(column + 1) + "H";
    auto consider = [&](std::string candidate) {
        if (candidate.size() < best.size()) best = std::move(candidate);
    };
    auto horizontal = [&]() -> std::string {
        if (cursor_column_ == column) return "";
        if (cursor_column_ >= 0 && cursor_column_ < Columns && column < cursor_column_ && cursor_column_ - column <= 3)
            return std::string(static_cast<size_t>(cursor_column_ - column), '\b');
        return "\x1b[" + number(column + 1) + "G";
    };
    if (row == cursor_row_) {
        consider(horizontal());
    } else if (cursor_row_ >= 0 && row > cursor_row_ && cursor_column_ >= 0 && cursor_column_ < Columns) {
        const int down = row - cursor_row_;
        consider((down == 1 ? std::string("\x1b[B") : "\x1b[" + number(down) + "B") + horizontal());
    }
    out += best;
    cursor_row_ = row;
    cursor_column_ = column;
}

void ScreenRenderer::SetStyle(std::string& out, uint8_t style) {
    if (style == style_) return;
    out += "\x1b[0;3";
    out += static_cast<char>('0' + (style & 7));
    out += ";40";
    if (style & 0x08) out += ";7";
    if (style & 0x10) out += ";4";
    if (style & 0x20) out += ";5";
    out += 'm';
    style_ = style;
}

void ScreenRenderer::BridgeTo(std::string& out, int column, int row, const TermCell* shown) {
    // A short run of unchanged cells between the cursor and the next changed cell costs
    // fewer bytes written again than a cursor move over it (the gaps between meters).
    if (row != cursor_row_ || cursor_column_ < 0 || cursor_column_ >= column || column - cursor_column_ > 4) return;
    std::string run;
    for (int x = cursor_column_; x < column; ++x) {
        const TermCell& c = shown[x];
        const bool narrow = c.kind == Narrow || (c.kind == NarrowAmbiguous && ambiguous_narrow_);
        if (!narrow || c.style != style_ || c.picture != 0) return;  // a blank under a picture is no bridge
        AppendUtf8(run, c.ch);
    }
    const size_t move = 3 + std::to_string(column + 1).size();  // ESC [ n G
    if (run.size() >= move) return;
    out += run;
    cursor_column_ = column;
}

void ScreenRenderer::WriteCell(std::string& out, int column, int row, const TermCell& cell) {
    MoveTo(out, column, row);
    SetStyle(out, cell.style);
    // A picture is drawn from its left cell where the cursor is; the blank under it follows.
    if (cell.picture != 0 && !(cell.picture & RightCell)) pixels_.protocol().Draw(out, *this, column, row, cell.picture);
    std::string character;
    AppendUtf8(character, cell.ch);
    cell_bytes_ += character.size();
    switch (cell.kind) {
        case Narrow:
            AppendUtf8(out, cell.ch);
            cursor_column_ = column + 1;
            break;
        case NarrowAmbiguous:
            AppendUtf8(out, cell.ch);
            cursor_column_ = ambiguous_narrow_ ? column + 1 : -1;
            break;
        case Wide:
            AppendUtf8(out, cell.ch);
            cursor_column_ = column + 2;
            break;
        case WideAmbiguous:
            // Blank both cells first: a terminal that draws it narrow leaves no stale half.
            out += "  ";
            cursor_column_ = column + 2;
            MoveTo(out, column, row);
            AppendUtf8(out, cell.ch);
            cursor_column_ = -1;
            break;
        default: break;
    }
}

std::string ScreenRenderer::Frame(const ScreenSnapshot& screen) {
    std::string out = std::move(pending_);
    pending_.clear();
    if (!valid_ || rows_ != screen.rows) {
        if (!probe_sent_) {
            out += "\x1b[2;1H\u2581\x1b[6n";  // cleared again at once, below
            probe_sent_ = true;
        }
        // Pictures of before go with the clear, or are taken off before it.
        pixels_.protocol().Clearing(out);
        pixels_.Forget();
        out += "\x1b[0;37;40m\x1b[H\x1b[2J";
        style_ = 0x07;
        cursor_row_ = 0;
        cursor_column_ = 0;
        for (TermCell& c : shown_) c = {U'\xFFFFFFFF', 0xFF, Narrow};
        valid_ = true;
        rows_ = screen.rows;
        cursor_shown_ = true;  // unknown: set explicitly below
        out += "\x1b[?25l";
        cursor_shown_ = false;
    }
    // New patterns: every cached look is checked again, and every row decoded.
    const uint64_t generation = glyphs_ ? glyphs_->Generation() : 0;
    // A source that keeps no generation (always 0) is asked for every pattern each time.
    const bool tracked = !glyphs_ || generation != 0;
    use_cached_looks_ = tracked && glyph_generation_known_ && generation == glyph_generation_;
    const bool rows_comparable = last_valid_ && use_cached_looks_ && last_.rows == screen.rows;
    std::array<TermCell, Columns> row_cells;
    for (int y = 0; y < screen.rows; ++y) {
        const size_t at = static_cast<size_t>(y) * Columns;
        if (rows_comparable &&
            std::equal(screen.chars.begin() + at, screen.chars.begin() + at + Columns, last_.chars.begin() + at) &&
            std::equal(screen.attrs.begin() + at, screen.attrs.begin() + at + Columns, last_.attrs.begin() + at))
            continue;
        BuildRow(screen, y, row_cells);
        TermCell* shown = &shown_[y * Columns];
        GlyphProtocol& protocol = pixels_.protocol();
        for (int x = 0; x < Columns; ++x) {
            const TermCell& want = row_cells[x];
            bool wide = want.kind == Wide || want.kind == WideAmbiguous;
            bool changed = want != shown[x] || (wide && row_cells[x + 1] != shown[x + 1]);
            if (want.kind == Padding) continue;
            if (!changed) continue;
            // A two-cell picture is placed from its left cell: whatever was over either cell
            // is taken off before it.
            const bool two_cells = want.picture != 0 && !(want.picture & RightCell) &&
                                   pixels_.Picture(want.picture).cells == 2;
            const int span = wide || two_cells ? 2 : 1;
            protocol.Changing(out, *this, x, y, want.picture);
            BridgeTo(out, x, y, shown);
            bool overwrite = false;  // text where a picture was
            for (int k = x; k < x + span; ++k) {
                const uint16_t was = shown[k].picture;
                if (was == 0 || was == row_cells[k].picture) continue;
                protocol.TakeOff(out, *this, k, y, was);
                if (k > x) shown[k].picture = 0;  // taken off here, not again at its own turn
                if (row_cells[k].picture == 0) overwrite = true;
            }
            if (overwrite) protocol.Overwrite(out, *this, x, y, span);
            WriteCell(out, x, y, want);
            shown[x] = want;
            if (wide) shown[x + 1] = row_cells[x + 1];
        }
        protocol.EndRow(out, *this, y);
    }
    bool want_cursor = screen.cursor_visible && screen.cursor_row >= 0 && screen.cursor_row < screen.rows &&
                       screen.cursor_column >= 0 && screen.cursor_column < Columns;
    if (want_cursor) {
        MoveTo(out, screen.cursor_column, screen.cursor_row);
        if (!cursor_shown_) out += "\x1b[?25h";
    } else if (cursor_shown_) {
        out += "\x1b[?25l";
    }
    cursor_shown_ = want_cursor;
    glyph_generation_ = generation;
    glyph_generation_known_ = true;
    last_ = screen;
    last_valid_ = true;
    return out;
}

}  // namespace kobri::platform::host
