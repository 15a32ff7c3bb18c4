#include "platform/host/pixel_glyphs.h"

#include "platform/host/screen_picture.h"
#include "platform/host/sixel.h"
#include "platform/host/terminal_decoder.h"
#include "platform/screen_size.h"

namespace kobri::platform::host {

namespace {

constexpr int BandRows = 6;

// Register of each PC-98 colour in a sixel image, and the palette that defines them.
constexpr uint8_t RegisterOf(uint8_t colour) { return static_cast<uint8_t>(colour + 1); }

const std::array<sixel::Rgb, sixel::Registers>& SixelPalette() {
    static const std::array<sixel::Rgb, sixel::Registers> palette = [] {
        std::array<sixel::Rgb, sixel::Registers> p = {};
        for (uint8_t c = 0; c < 8; ++c) p[RegisterOf(c)] = PictureColour(c);
        return p;
    }();
    return palette;
}

// The pattern's lines (of `size`) that pixel line t of `n` shows: larger, the nearest;
// smaller, every line whose nearest pixel line t is, so each line has one (first..last).
struct Lines {
    int first, last;
};
constexpr Lines SourceLines(int t, int n, int size) {
    if (n >= size) return {t * size / n, t * size / n};
    return {(t * size + n - 1) / n, ((t + 1) * size + n - 1) / n - 1};
}

bool Lit(const CellPicture& p, int x, int y, int width, int height) {
    const auto& dots = x < width ? p.dots : p.right;
    return ScaledDot(dots, x % width, y, width, height);
}

// No pictures: every user-defined half is its look-alike character.
class TextGlyphs final : public GlyphProtocol {
public:
    bool Pictures() const override { return false; }
    void Draw(std::string&, CellCursor&, int, int, uint16_t) override {}
    void TakeAllOff(std::string&) const override {}
    std::string_view PixelsOff() const override { return {}; }
};

// kitty: each picture sent once and placed by reference where the cursor is (the blank
// under it follows); a placement taken off the cell it was put on.
class KittyGlyphs final : public GlyphProtocol {
public:
    explicit KittyGlyphs(PixelGlyphs& table) : table_(table) {}
    bool WholeGlyphs() const override { return true; }
    // The clear leaves placements behind.
    void Clearing(std::string& out) override { out += KittyPixelsOff; }
    void TakeOff(std::string& out, CellCursor& cursor, int column, int row, uint16_t was) override {
        if (was & RightCell) return;  // it goes with its left cell
        cursor.MoveTo(out, column, row);
        PixelGlyphs::Unplace(out);
    }
    void Draw(std::string& out, CellCursor&, int, int, uint16_t number) override { table_.Place(out, number); }
    void TakeAllOff(std::string& out) const override { table_.DeleteSent(out); }
    std::string_view PixelsOff() const override { return KittyPixelsOff; }

private:
    PixelGlyphs& table_;
};

// sixel: the changed picture cells of a row side by side drawn as one image when the run
// ends; text over a picture erases the cells first (an image stays under text).
class SixelGlyphs final : public GlyphProtocol {
public:
    explicit SixelGlyphs(const PixelGlyphs& table) : table_(table) {}
    // The clear takes the images away; the cursor mode is set again in case it was lost.
    void Clearing(std::string& out) override { out += SixelModesOn; }
    void Changing(std::string& out, CellCursor& cursor, int column, int row, uint16_t picture) override {
        if (picture == 0 || column != run_column_ + run_length_) Flush(out, cursor, row);
    }
    void Overwrite(std::string& out, CellCursor& cursor, int column, int row, int span) override {
        cursor.MoveTo(out, column, row);
        out += span == 2 ? "\x1b[2X" : "\x1b[X";
    }
    void Draw(std::string&, CellCursor&, int column, int, uint16_t number) override {
        if (run_length_ == 0) run_column_ = column;
        run_[static_cast<size_t>(run_length_++)] = number;
    }
    void EndRow(std::string& out, CellCursor& cursor, int row) override { Flush(out, cursor, row); }
    void TakeAllOff(std::string& out) const override { out += SixelPixelsOff; }
    std::string_view PixelsOff() const override { return SixelPixelsOff; }

private:
    void Flush(std::string& out, CellCursor& cursor, int row) {
        if (run_length_ == 0) return;
        cursor.MoveTo(out, run_column_, row);
        table_.DrawRun(out, run_.data(), run_length_, cursor.LastRow(row));
        run_length_ = 0;
        // Where an image leaves the cursor differs between terminals.
        cursor.Lost();
    }
    const PixelGlyphs& table_;
    std::array<uint16_t, screen::Columns> run_ = {};
    int run_column_ = 0;
    int run_length_ = 0;
};

std::unique_ptr<GlyphProtocol> ProtocolOf(PixelMode mode, PixelGlyphs& table) {
    switch (mode) {
        case PixelMode::Kitty: return std::make_unique<KittyGlyphs>(table);
        case PixelMode::Sixel: return std::make_unique<SixelGlyphs>(table);
        case PixelMode::Text: break;
    }
    return std::make_unique<TextGlyphs>();
}

// Kitty's images are placed by reference: fewer bytes where a terminal offers both.
constexpr GlyphProtocolRow Rows[] = {
    {PixelMode::Kitty, GlyphDrawing::Kitty, [](const GraphicsReplies& r) { return r.kitty_graphics == 1; }},
    {PixelMode::Sixel, GlyphDrawing::Sixel, [](const GraphicsReplies& r) { return r.sixel; }},
};

}  // namespace

std::span<const GlyphProtocolRow> GlyphProtocols() { return Rows; }

PixelGlyphs::PixelGlyphs() : protocol_(ProtocolOf(PixelMode::Text, *this)) {}

bool ScaledDot(const std::array<uint8_t, 16>& dots, int x, int y, int width, int height) {
    const Lines rows = SourceLines(y, height, 16), columns = SourceLines(x, width, 8);
    for (int line = rows.first; line <= rows.last; ++line)
        for (int dot = columns.first; dot <= columns.last; ++dot)
            if (dots[static_cast<size_t>(line)] & (0x80 >> dot)) return true;
    return false;
}

size_t PixelGlyphs::KeyHash::operator()(const CellPicture& p) const {
    size_t h = p.colour * 3u + p.cells;
    for (uint8_t d : p.dots) h = h * 131 + d;
    for (uint8_t d : p.right) h = h * 131 + d;
    return h;
}

void PixelGlyphs::SetMode(PixelMode mode, CellSize cell) {
    if (mode == mode_ && cell == cell_) return;
    mode_ = mode;
    cell_ = cell;
    protocol_ = ProtocolOf(mode, *this);
    Forget();  // images of another size or protocol
}

void PixelGlyphs::SetProtocol(std::unique_ptr<GlyphProtocol> protocol, CellSize cell) {
    mode_ = PixelMode::Text;
    cell_ = cell;
    protocol_ = std::move(protocol);
    Forget();
}

uint16_t PixelGlyphs::Intern(const CellPicture& picture) {
    if (auto it = numbers_.find(picture); it != numbers_.end()) return it->second;
    // Only a new picture is refused when the table is full; one already known was found above.
    if (pictures_.size() >= MaxPictures) return 0;
    pictures_.push_back({picture, false});
    const auto number = static_cast<uint16_t>(pictures_.size());
    numbers_.emplace(picture, number);
    return number;
}

std::vector<uint8_t> PixelGlyphs::KittyPixels(const CellPicture& picture, int& width, int& height) const {
    width = (cell_.known() ? cell_.width : 8) * picture.cells;
    height = cell_.known() ? cell_.height : 16;
    // Back to one cell's width, where Lit switches to the right half: with no known cell size a
    // two-cell picture is 16 x 16 pixels, split at 8.
    const int cell_width = width / picture.cells;
    const std::array<uint8_t, 3> lit = PictureColour(picture.colour), unlit = PictureColour(0);
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(width * height * 3));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto& c = Lit(picture, x, y, cell_width, height) ? lit : unlit;
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    return rgb;
}

void PixelGlyphs::Place(std::string& out, uint16_t number) {
    Entry& e = pictures_[number - 1];
    const uint32_t id = FirstImageId + number;
    if (!e.sent) {
        int w = 0, h = 0;
        const std::vector<uint8_t> rgb = KittyPixels(e.picture, w, h);
        out += kitty::Transmit(id, w, h, kitty::PixelFormat::Rgb, rgb, kitty::Compression::Zlib);
        e.sent = true;
    }
    out += cell_.known() ? kitty::Place(id) : kitty::Place(id, e.picture.cells, 1);
}

void PixelGlyphs::DrawRun(std::string& out, const uint16_t* numbers, int count, bool bottom) const {
    const CellSize cell = cell_.known() ? cell_ : SafeCell;
    int height = cell.height;
    // Rounded down to whole bands, so 20 becomes 18, and never below one band; Lit then spreads
    // the 16 lines over the reduced height.
    if (bottom || !cell_.known()) height = std::max(BandRows, height / BandRows * BandRows);
    const int width = cell.width;
    sixel::Image image{width * count, height, std::vector<uint8_t>(static_cast<size_t>(width * count * height))};
    for (int k = 0; k < count; ++k) {
        const CellPicture& p = pictures_[numbers[k] - 1].picture;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.pixels[static_cast<size_t>(y * width * count + k * width + x)] =
                    RegisterOf(Lit(p, x, y, width, height) ? p.colour : 0);
    }
    out += sixel::Encode(image, SixelPalette());
}

void PixelGlyphs::Forget() {
    for (Entry& e : pictures_) e.sent = false;
    // A table grown full (patterns defined again and again) starts anew here, where no
    // cell on the screen can still refer to it.
    if (pictures_.size() >= MaxPictures) {
        // Emptied together: a number left in the map would point past the end of the vector.
        pictures_.clear();
        numbers_.clear();
    }
}

void PixelGlyphs::DeleteSent(std::string& out) const {
    out += kitty::DeleteAll;
    for (size_t i = 0; i < pictures_.size(); ++i)
        if (pictures_[i].sent) out += kitty::DeleteImage(FirstImageId + static_cast<uint32_t>(i + 1));
}

std::string PixelGlyphs::Release() {
    std::string out;
    protocol_->TakeAllOff(out);
    Forget();
    return out;
}

std::string_view PixelGlyphs::PixelsOff() const { return protocol_->PixelsOff(); }

}  // namespace kobri::platform::host
