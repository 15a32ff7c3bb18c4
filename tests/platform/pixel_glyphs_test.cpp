// User-defined glyph cells as pixels: what a cell's picture is (its half of the pattern
// with the attributes applied), and the bytes the renderer writes for them with kitty
// graphics (sent once, placed and taken off by reference) and with sixel (runs of
// changed cells drawn again, text written over an erased cell).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "platform/host/pixel_glyphs.h"
#include "platform/host/screen_renderer.h"
#include "platform/host/terminal_graphics.h"
#include "platform/settings.h"
#include "screen_snapshots.h"

namespace kobri::platform::host {
namespace {

using kobri::testing::Blank;
using kobri::testing::Put;
using kobri::testing::PutJis;
using kobri::testing::White;

// 7621h: left half lit, right half dark. 7622h: the other way round. 7623h: 3Ch in every
// line of the left half.
struct Patterns : GlyphSource {
    Patterns() {
        for (int y = 0; y < 16; ++y) {
            map[0x7621][2 * y] = 0xFF;
            map[0x7622][2 * y + 1] = 0xFF;
            map[0x7623][2 * y] = 0x3C;
        }
    }
    bool ReadGlyph(uint16_t jis, GlyphPattern& p) const override {
        auto it = map.find(jis);
        if (it == map.end()) return false;
        p = it->second;
        return true;
    }
    std::map<uint16_t, GlyphPattern> map;
};

std::vector<uint8_t> Base64Decode(std::string_view text) {
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int have = 0;
    for (char c : text) {
        int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
              : c == '+' ? 62 : c == '/' ? 63 : -1;
        if (v < 0) continue;
        bits = bits << 6 | static_cast<uint32_t>(v);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out.push_back(static_cast<uint8_t>(bits >> have));
        }
    }
    return out;
}

// The frame with each image's payload (zlib, base64) shown as one digit a pixel, the
// PC-98 colour of its RGB (bits: 1 blue, 2 red, 4 green), so frames compare as text.
std::string Readable(const std::string& frame) {
    std::string out = frame;
    for (size_t at = out.find("\x1b_Ga=t,"); at != std::string::npos; at = out.find("\x1b_Ga=t,", at + 1)) {
        const size_t semicolon = out.find(';', at), end = out.find("\x1b\\", at);
        const std::vector<uint8_t> packed = Base64Decode(std::string_view(out).substr(semicolon + 1, end - semicolon - 1));
        std::vector<uint8_t> rgb(1 << 16);
        uLongf size = rgb.size();
        if (uncompress(rgb.data(), &size, packed.data(), packed.size()) != Z_OK) return out + " (not zlib)";
        std::string digits;
        for (size_t i = 0; i + 2 < size; i += 3)
            digits += static_cast<char>('0' + (rgb[i] ? 2 : 0) + (rgb[i + 1] ? 4 : 0) + (rgb[i + 2] ? 1 : 0));
        out.replace(semicolon + 1, end - semicolon - 1, digits);
    }
    return out;
}

size_t Occurrences(const std::string& haystack, std::string_view needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

TEST(PixelGlyphs, ACellsPictureIsItsHalfWithItsAttributes) {
    struct Case {
        const char* name;
        uint8_t attribute;
        bool right;
        uint8_t line0, line15, colour;
    };
    const Case cases[] = {
        {"white", 0xE1, false, 0x3C, 0x3C, 7},
        {"blue", 0x21, false, 0x3C, 0x3C, 1},
        {"reverse", 0xE5, false, 0xC3, 0xC3, 7},
        {"underline", 0xE9, false, 0x3C, 0xFF, 7},
        {"underline reversed", 0xED, false, 0xC3, 0x00, 7},
        {"vertical line", 0xF1, false, 0xBC, 0xBC, 7},
        {"blink is shown lit", 0xE3, false, 0x3C, 0x3C, 7},
        {"a dark half is black in any colour", 0x41, true, 0x00, 0x00, 0},
        {"a dark half reversed is lit", 0x45, true, 0xFF, 0xFF, 2},
    };
    Patterns source;
    for (const Case& c : cases) {
        ScreenRenderer r(&source);
        r.SetPixelMode(PixelMode::Sixel, {8, 16});
        ScreenSnapshot s = Blank();
        PutJis(s, 10, 2, 0x7623, c.attribute);
        std::array<ScreenRenderer::TermCell, 80> row;
        r.BuildRow(s, 2, row);
        const ScreenRenderer::TermCell& cell = row[c.right ? 11 : 10];
        ASSERT_NE(cell.picture, 0) << c.name;
        EXPECT_EQ(cell.ch, U' ') << c.name;
        const CellPicture& p = r.pixel_glyphs().Picture(cell.picture);
        EXPECT_EQ(p.dots[0], c.line0) << c.name;
        EXPECT_EQ(p.dots[15], c.line15) << c.name;
        EXPECT_EQ(p.colour, c.colour) << c.name;
    }
    // The secret bit: a blank, no picture; and in text mode no picture at all.
    ScreenRenderer r(&source);
    r.SetPixelMode(PixelMode::Sixel, {8, 16});
    ScreenSnapshot s = Blank();
    PutJis(s, 10, 2, 0x7623, 0xE0);
    Put(s, 20, 2, 0x2356);  // 7623h's left half alone is drawn alone
    std::array<ScreenRenderer::TermCell, 80> row;
    r.BuildRow(s, 2, row);
    EXPECT_EQ(row[10], (ScreenRenderer::TermCell{U' ', 0, ScreenRenderer::Narrow, 0}));
    EXPECT_EQ(row[11], (ScreenRenderer::TermCell{U' ', 0, ScreenRenderer::Narrow, 0}));
    EXPECT_NE(row[20].picture, 0);
    EXPECT_EQ(row[21].picture, 0);
    // With kitty a glyph of one attribute is one picture over both cells.
    r.SetPixelMode(PixelMode::Kitty, {8, 16});
    PutJis(s, 10, 2, 0x7623, 0x45);
    r.BuildRow(s, 2, row);
    ASSERT_NE(row[10].picture, 0);
    EXPECT_EQ(row[11].picture, row[10].picture | RightCell);
    const CellPicture& both = r.pixel_glyphs().Picture(row[10].picture);
    EXPECT_EQ(both.cells, 2);
    EXPECT_EQ(both.dots[3], 0xC3);
    EXPECT_EQ(both.right[3], 0xFF);
    EXPECT_EQ(both.colour, 2);
    s.attrs[2 * 80 + 11] = 0x41;  // halves of two attributes: a picture each
    r.BuildRow(s, 2, row);
    EXPECT_EQ(r.pixel_glyphs().Picture(row[10].picture).cells, 1);
    EXPECT_EQ(r.pixel_glyphs().Picture(row[11].picture).cells, 1);
    r.SetPixelMode(PixelMode::Text, {});
    r.BuildRow(s, 2, row);
    EXPECT_EQ(row[20].picture, 0);
    EXPECT_NE(row[20].ch, U' ');  // the character fallback
}

TEST(PixelGlyphs, KittySendsEachPictureOnceAndPlacesItByReference) {
    Patterns source;
    ScreenRenderer r(&source);
    r.SetPixelMode(PixelMode::Kitty, {2, 4});
    ScreenSnapshot s = Blank();
    const std::string first = r.Frame(s);
    EXPECT_NE(first.find(kitty::DeleteAll), std::string::npos);  // whatever was there before, off
    // A glyph is one image over its two cells: 4 x 4 pixels, each row two white, two black
    // (7621h) or the other way round (7622h).
    const std::string lit = "7700770077007700", dark = "0077007700770077";
    const std::string off = "\x1b_Ga=d,d=c\x1b\\";
    PutJis(s, 0, 3, 0x7621);
    EXPECT_EQ(Readable(r.Frame(s)),
              "\x1b[4;1H\x1b_Ga=t,f=24,s=4,v=4,i=101,o=z,q=2;" + lit + "\x1b\\\x1b_Ga=p,i=101,C=1,q=2\x1b\\  ");
    PutJis(s, 0, 3, 0x7622);
    EXPECT_EQ(Readable(r.Frame(s)),
              "\b\b" + off + "\x1b_Ga=t,f=24,s=4,v=4,i=102,o=z,q=2;" + dark + "\x1b\\\x1b_Ga=p,i=102,C=1,q=2\x1b\\  ");
    // Back to the first: placed by reference, nothing sent again.
    PutJis(s, 0, 3, 0x7621);
    EXPECT_EQ(r.Frame(s), "\b\b" + off + "\x1b_Ga=p,i=101,C=1,q=2\x1b\\  ");
    // Text in its place: the picture off first.
    Put(s, 0, 3, 'A');
    Put(s, 1, 3, 'B');
    EXPECT_EQ(r.Frame(s), "\b\b" + off + "AB");
    // A double-width character over a glyph's left cell takes the picture off; the right
    // half left alone is a blank.
    PutJis(s, 4, 3, 0x7621);
    r.Frame(s);
    PutJis(s, 3, 3, 0x2422);  // HIRAGANA A over column 3 and the glyph's left half
    EXPECT_EQ(r.Frame(s), "\b\b" + off + "\b\xe3\x81\x82 ");
    // Two halves of different colours: a picture each, each taken off at its own cell.
    PutJis(s, 10, 3, 0x7621);
    s.attrs[3 * 80 + 11] = 0x0441;
    const std::string halves = r.Frame(s);
    EXPECT_NE(Readable(halves).find("s=2,v=4,i=103,o=z,q=2;77777777"), std::string::npos) << Readable(halves);
    EXPECT_NE(Readable(halves).find("s=2,v=4,i=104,o=z,q=2;00000000"), std::string::npos) << Readable(halves);
    PutJis(s, 10, 3, 0x7622);  // one colour again: both half pictures off, one placed
    const std::string joined = r.Frame(s);
    EXPECT_EQ(Occurrences(joined, off), 2u) << joined;
    EXPECT_EQ(Occurrences(joined, "a=p,"), 1u) << joined;
    PutJis(s, 10, 3, 0x7621);
    EXPECT_EQ(Occurrences(r.Frame(s), off), 1u) << "a two-cell picture is taken off once";
    // The end: every placement off, every image sent freed.
    const std::string freed =
        std::string(kitty::DeleteAll) + "\x1b_Ga=d,d=I,i=101,q=2\x1b\\" + "\x1b_Ga=d,d=I,i=102,q=2\x1b\\";
    const std::string released = r.ReleasePixels();
    EXPECT_EQ(released.substr(0, freed.size()), freed);
    EXPECT_EQ(Occurrences(released, "d=I,"), r.pixel_glyphs().pictures());
}

// A cell of unknown size: the image at the pattern's own 8 x 16, scaled into the cell.
TEST(PixelGlyphs, KittyScalesIntoACellOfUnknownSize) {
    Patterns source;
    ScreenRenderer r(&source);
    r.SetPixelMode(PixelMode::Kitty, {});
    ScreenSnapshot s = Blank();
    r.Frame(s);
    Put(s, 0, 0, 0x2156);  // 7621h's left half alone: lit
    const std::string frame = r.Frame(s);
    EXPECT_EQ(Readable(frame), "\x1b[1;1H\x1b_Ga=t,f=24,s=8,v=16,i=101,o=z,q=2;" + std::string(128, '7') +
                                   "\x1b\\\x1b_Ga=p,i=101,c=1,r=1,C=1,q=2\x1b\\ ");
}

TEST(PixelGlyphs, KittyFacesChangingEveryTickSendNoImageAgain) {
    Patterns source;
    ScreenRenderer r(&source);
    r.SetPixelMode(PixelMode::Kitty, {9, 18});
    ScreenSnapshot s = Blank();
    r.Frame(s);
    std::string all;
    for (int tick = 0; tick < 200; ++tick) {
        PutJis(s, 30, 1, tick % 2 ? 0x7621 : 0x7622);
        PutJis(s, 40, 1, tick % 3 ? 0x7623 : 0x7621);
        all += r.Frame(s);
    }
    const size_t sent = Occurrences(all, "a=t,"), placed = Occurrences(all, "a=p,"), removed = Occurrences(all, "a=d,");
    EXPECT_EQ(sent, r.pixel_glyphs().pictures());  // the lit, the dark and the 3Ch halves
    EXPECT_EQ(sent, 3u);
    EXPECT_EQ(placed, removed + 2);  // two glyphs show a picture at the end
}

TEST(PixelGlyphs, SixelDrawsARunOfChangedCellsAsOneImage) {
    Patterns source;
    ScreenRenderer r(&source);
    r.SetPixelMode(PixelMode::Sixel, {2, 6});
    r.SetTerminalRows(25);
    ScreenSnapshot s = Blank();
    const std::string first = r.Frame(s);
    EXPECT_NE(first.find(SixelModesOn), std::string::npos);
    PutJis(s, 0, 3, 0x7621);
    // The blanks, then one image over both: lit white (register 8), dark (register 1).
    EXPECT_EQ(r.Frame(s), "\x1b[4;1H  \b\b\x1bP9;1q\"1;1;4;6#1;2;0;0;0#8;2;100;100;100#1??~~$#8~~\x1b\\");
    // Text over a picture: the cell erased, then written; the right half, alone now, is a
    // blank.
    Put(s, 0, 3, 'A');
    EXPECT_EQ(r.Frame(s), "\x1b[4;1H\x1b[XA\x1b[X ");
    // Two glyphs side by side in red: one image of four cells (the two blanks before them
    // written again are cheaper than a move).
    PutJis(s, 4, 3, 0x7621, 0x0441);
    PutJis(s, 6, 3, 0x7621, 0x0441);
    EXPECT_EQ(r.Frame(s),
              "  \x1b[0;31;40m    \x1b[5G\x1bP9;1q\"1;1;8;6#1;2;0;0;0#3;2;100;0;0#1??~~??~~$#3~~??~~\x1b\\");
    // Only the cells that change are drawn again.
    PutJis(s, 6, 3, 0x7622, 0x0441);
    const std::string one = r.Frame(s);
    EXPECT_EQ(one, "\x1b[4;7H  \b\b\x1bP9;1q\"1;1;4;6#1;2;0;0;0#3;2;100;0;0#1~~$#3??~~\x1b\\");
}

TEST(PixelGlyphs, SixelImagesStayInsideTheirRow) {
    PixelGlyphs p;
    CellPicture lit;
    lit.dots.fill(0xFF);
    const uint16_t n = p.Intern(lit);
    auto raster = [&](CellSize cell, bool bottom) {
        p.SetMode(PixelMode::Sixel, cell);
        std::string out;
        p.DrawRun(out, &n, 1, bottom);
        const size_t at = out.find('"');
        return out.substr(at, out.find('#') - at);
    };
    EXPECT_EQ(raster({7, 17}, false), "\"1;1;7;17");
    EXPECT_EQ(raster({7, 17}, true), "\"1;1;7;12");  // whole bands on the last row: no scroll
    EXPECT_EQ(raster({10, 20}, true), "\"1;1;10;18");
    EXPECT_EQ(raster({}, false), "\"1;1;6;12");  // unknown: the safe cell
}

TEST(PixelGlyphs, ChangingTheModeTakesTheOldPicturesOff) {
    Patterns source;
    ScreenRenderer r(&source);
    r.SetPixelMode(PixelMode::Kitty, {2, 4});
    ScreenSnapshot s = Blank();
    PutJis(s, 0, 0, 0x7621);
    r.Frame(s);
    r.SetPixelMode(PixelMode::Text, {});
    const std::string frame = r.Frame(s);
    EXPECT_EQ(frame.find(kitty::DeleteAll), 0u);
    EXPECT_NE(frame.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(frame.find("\u2588"), std::string::npos);  // the fallback character
    EXPECT_EQ(frame.find("\x1b_Ga=p"), std::string::npos);
}

// The scaler at every cell size from 4 x 8 to 16 x 32, against patterns of one-pixel lines:
// each single row and column, a frame, rows one apart. No lit line of the pattern is lost
// (some pixel line of the cell shows it), every lit pixel comes from a lit dot its line
// stands for, and at 8 x 16 and 16 x 32 every dot is drawn exactly.
TEST(PixelGlyphs, ScaledGlyphsLoseNoLitLine) {
    using Dots = std::array<uint8_t, 16>;
    std::vector<std::pair<std::string, Dots>> patterns;
    for (int r = 0; r < 16; ++r) {
        Dots d = {};
        d[static_cast<size_t>(r)] = 0xFF;
        patterns.emplace_back("row " + std::to_string(r), d);
    }
    for (int c = 0; c < 8; ++c) {
        Dots d;
        d.fill(static_cast<uint8_t>(0x80 >> c));
        patterns.emplace_back("column " + std::to_string(c), d);
    }
    Dots frame;
    frame.fill(0x81);
    frame[0] = frame[15] = 0xFF;
    patterns.emplace_back("a frame", frame);
    Dots stripes = {};
    for (size_t r = 0; r < 16; r += 2) stripes[r] = 0x55;
    patterns.emplace_back("rows and dots one apart", stripes);

    auto dot = [](const Dots& d, int x, int y) { return (d[static_cast<size_t>(y)] & (0x80 >> x)) != 0; };
    for (int width = 4; width <= 16; ++width)
        for (int height = 8; height <= 32; ++height)
            for (const auto& [what, d] : patterns) {
                SCOPED_TRACE(what + " at " + std::to_string(width) + " x " + std::to_string(height));
                std::array<bool, 16> row_shown = {};
                std::array<bool, 8> column_shown = {};
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        if (!ScaledDot(d, x, y, width, height)) continue;
                        // From a lit dot within the pixel's own area.
                        bool from_lit = false;
                        for (int py = y * 16 / height; py <= ((y + 1) * 16 - 1) / height; ++py)
                            for (int px = x * 8 / width; px <= ((x + 1) * 8 - 1) / width; ++px)
                                if (dot(d, px, py)) {
                                    from_lit = true;
                                    row_shown[static_cast<size_t>(py)] = true;
                                    column_shown[static_cast<size_t>(px)] = true;
                                }
                        ASSERT_TRUE(from_lit) << "pixel " << x << "," << y;
                    }
                for (int r = 0; r < 16; ++r) {
                    if (d[static_cast<size_t>(r)] != 0) {
                        EXPECT_TRUE(row_shown[static_cast<size_t>(r)]) << "row " << r;
                    }
                }
                for (int c = 0; c < 8; ++c) {
                    bool lit = false;
                    for (int r = 0; r < 16; ++r) lit = lit || dot(d, c, r);
                    if (lit) {
                        EXPECT_TRUE(column_shown[static_cast<size_t>(c)]) << "column " << c;
                    }
                }
                if (width % 8 != 0 || height % 16 != 0) continue;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        ASSERT_EQ(ScaledDot(d, x, y, width, height), dot(d, x * 8 / width, y * 16 / height));
            }
}

TEST(TerminalGraphics, TheSettingAndTheTerminalsAnswersChoose) {
    struct Case {
        const char* name;
        GlyphDrawing setting;
        GraphicsReplies replies;
        PixelMode before, after;
    };
    GraphicsReplies none, kitty_ok, kitty_refused, sixel, both;
    kitty_ok.kitty_graphics = 1;
    kitty_refused.kitty_graphics = 0;
    sixel.sixel = true;
    both.kitty_graphics = 1;
    both.sixel = true;
    const Case cases[] = {
        {"auto, no answer", GlyphDrawing::Auto, none, PixelMode::Text, PixelMode::Text},
        {"auto, kitty", GlyphDrawing::Auto, kitty_ok, PixelMode::Text, PixelMode::Kitty},
        {"auto, kitty refused", GlyphDrawing::Auto, kitty_refused, PixelMode::Text, PixelMode::Text},
        {"auto, sixel", GlyphDrawing::Auto, sixel, PixelMode::Text, PixelMode::Sixel},
        {"auto, both: kitty", GlyphDrawing::Auto, both, PixelMode::Text, PixelMode::Kitty},
        {"text whatever is said", GlyphDrawing::Text, both, PixelMode::Text, PixelMode::Text},
        {"sixel at once", GlyphDrawing::Sixel, none, PixelMode::Sixel, PixelMode::Sixel},
        {"kitty at once", GlyphDrawing::Kitty, sixel, PixelMode::Kitty, PixelMode::Kitty},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PixelModeBeforeAnswers(c.setting), c.before) << c.name;
        EXPECT_EQ(PixelModeFromAnswers(c.setting, c.replies), c.after) << c.name;
    }
    // Auto asks only where an answer can come back.
    struct Env {
        const char *term, *tmux, *sty;
        bool asks;
    };
    for (const Env& e : {Env{"xterm-256color", nullptr, nullptr, true}, Env{"xterm-kitty", nullptr, nullptr, true},
                         Env{"foot", "", "", true}, Env{"xterm-256color", "/tmp/tmux-1000/default,1,0", nullptr, false},
                         Env{"tmux-256color", nullptr, nullptr, false}, Env{"screen.xterm-256color", nullptr, nullptr, false},
                         Env{"xterm", nullptr, "1234.pts-0", false}, Env{"linux", nullptr, nullptr, false},
                         Env{"dumb", nullptr, nullptr, false}, Env{nullptr, nullptr, nullptr, false}})
        EXPECT_EQ(MayAskForPixels(e.term, e.tmux, e.sty), e.asks) << (e.term ? e.term : "(no TERM)");
    EXPECT_EQ(FirstQueries(GlyphDrawing::Auto, true), PixelQueries);
    EXPECT_EQ(FirstQueries(GlyphDrawing::Auto, false), "");
    EXPECT_EQ(FirstQueries(GlyphDrawing::Sixel, false), SizeQueries);
    EXPECT_EQ(FirstQueries(GlyphDrawing::Text, true), "");
    // The cell: its own report first, then the text area, then the window's pixels.
    GraphicsReplies sizes;
    EXPECT_EQ(CellSizeOf(sizes, 80, 25, 0, 0), CellSize{});
    EXPECT_EQ(CellSizeOf(sizes, 80, 25, 800, 500), (CellSize{10, 20}));
    sizes.area_width = 720;
    sizes.area_height = 450;
    EXPECT_EQ(CellSizeOf(sizes, 80, 25, 800, 500), (CellSize{9, 18}));
    sizes.cell_width = 7;
    sizes.cell_height = 14;
    EXPECT_EQ(CellSizeOf(sizes, 80, 25, 800, 500), (CellSize{7, 14}));
}

TEST(TerminalGraphics, KobriGlyphsSetting) {
    struct Case {
        const char* value;
        GlyphDrawing drawing;
        bool error;
    };
    for (const Case& c : {Case{nullptr, GlyphDrawing::Auto, false}, Case{"auto", GlyphDrawing::Auto, false},
                          Case{"kitty", GlyphDrawing::Kitty, false}, Case{"sixel", GlyphDrawing::Sixel, false},
                          Case{"text", GlyphDrawing::Text, false}, Case{"pixels", GlyphDrawing::Auto, true}}) {
        if (c.value) setenv("KOBRI_GLYPHS", c.value, 1);
        else unsetenv("KOBRI_GLYPHS");
        std::string error;
        const Settings s = SettingsFromEnvironment(&error);
        EXPECT_EQ(s.glyphs, c.drawing) << (c.value ? c.value : "unset");
        EXPECT_EQ(error.find("KOBRI_GLYPHS") != std::string::npos, c.error) << error;
    }
    unsetenv("KOBRI_GLYPHS");
}

}  // namespace
}  // namespace kobri::platform::host
