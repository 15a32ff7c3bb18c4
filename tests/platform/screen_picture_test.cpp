// The picture of the screen: each cell drawn from the patterns in its colour, with its
// attributes, at the pitch of 25 or 20 rows; the PNG read back as it was written; where
// pictures go.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/screen_picture.h"

namespace kobri {
namespace {

namespace fs = std::filesystem;
using platform::host::ScreenPicture;
using platform::host::ScreenSnapshot;

// Patterns that tell their codes apart: an ANK code's rows are the code itself, a JIS
// code's left byte is its row, the right byte its column.
class CodedGlyphs final : public platform::host::GlyphSource {
public:
    bool ReadGlyph(uint16_t, platform::host::GlyphPattern&) const override { return false; }
    platform::host::GlyphPattern JisPattern(uint16_t jis) const override {
        platform::host::GlyphPattern p{};
        for (int r = 0; r < 16; ++r) {
            p[r * 2] = static_cast<uint8_t>(jis >> 8);
            p[r * 2 + 1] = static_cast<uint8_t>(jis);
        }
        return p;
    }
    std::array<uint8_t, 16> AnkPattern(uint8_t code) const override {
        std::array<uint8_t, 16> p{};
        p.fill(code);
        return p;
    }
};

// The 8 dots of cell (x, row y), pixel line `line`, as 1 where the pixel is `colour`; -1
// when a pixel has yet another colour.
int Dots(const ScreenPicture& p, int x, int y, int line, int pitch, uint8_t colour) {
    int dots = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const uint8_t c = p.At(x * 8 + bit, y * pitch + line);
        if (c != 0 && c != colour) return -1;
        if (c == colour && colour != 0) dots |= 0x80 >> bit;
    }
    return dots;
}

TEST(ScreenPicture, CellsTakeTheirPatternColourAndAttributes) {
    struct Case {
        const char* what;
        uint16_t word;
        uint8_t attribute;
        uint8_t colour;  // the index the dots take
        int line;
        int dots;
    };
    // Attribute: bits 5-7 colour (1 blue, 2 red, 4 green), 0 visible, 1 blink, 2 reverse,
    // 3 underline, 4 vertical line.
    const Case cases[] = {
        {"ANK code in white", 0x0041, 0xE1, 7, 3, 0x41},
        {"blue", 0x0041, 0x21, 1, 3, 0x41},
        {"red", 0x0041, 0x41, 2, 3, 0x41},
        {"green", 0x0041, 0x81, 4, 3, 0x41},
        {"reverse", 0x0041, 0xE5, 7, 3, 0xBE},
        {"underline on the last line", 0x0041, 0xE9, 7, 15, 0xFF},
        {"underline leaves other lines", 0x0041, 0xE9, 7, 14, 0x41},
        {"vertical line on the left", 0x0001, 0xF1, 7, 0, 0x81},
        {"secret: nothing", 0x0041, 0xE0, 7, 3, 0x00},
        {"secret and reverse: still nothing", 0x0041, 0xE4, 7, 3, 0x00},
        {"blink shown lit", 0x0041, 0xE3, 7, 3, 0x41},
        {"kanji 3441h, left half", 0x4114, 0xE1, 7, 5, 0x34},
        {"kanji 3441h, right half", 0x4194, 0xE1, 7, 5, 0x41},
        {"user-defined 7621h, right half", 0x21D6, 0xC1, 6, 0, 0x21},
        {"half-width row 29h: ANK 41h", 0x4109, 0xE1, 7, 2, 0x41},
        {"half-width katakana row 2Ah: ANK B1h", 0x310A, 0xE1, 7, 2, 0xB1},
        {"a half-width code's right half is blank", 0x318A, 0xE1, 7, 2, 0x00},
    };
    const CodedGlyphs glyphs;
    for (int rows : {25, 20}) {
        const int pitch = 400 / rows;
        for (const Case& c : cases) {
            ScreenSnapshot screen;
            screen.rows = rows;
            const int x = 7, y = rows - 1;  // the last row: a wrong pitch misses it
            screen.chars[y * 80 + x] = c.word;
            screen.attrs[y * 80 + x] = c.attribute;
            ScreenPicture picture;
            DrawScreenPicture(screen, glyphs, picture);
            EXPECT_EQ(Dots(picture, x, y, c.line, pitch, c.colour), c.dots) << c.what << ", " << rows << " rows";
            // Nothing outside the cell.
            int outside = 0;
            for (int py = 0; py < 400; ++py)
                for (int px = 0; px < 640; ++px)
                    if ((px / 8 != x || py / pitch != y) && picture.At(px, py) != 0) ++outside;
            EXPECT_EQ(outside, 0) << c.what;
            // With 20 rows the 4 lines under the pattern are blank (reverse and the vertical line fill them).
            if (pitch == 20 && !(c.attribute & 0x14)) {
                for (int line = 16; line < 20; ++line) EXPECT_EQ(Dots(picture, x, y, line, pitch, c.colour), 0);
            }
        }
    }
}

class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kobri-picture-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(PictureFiles, APictureReadsBackAsWrittenAndIsNeverReplaced) {
    ScreenPicture picture;
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<uint8_t>((i * 7 + i / 640) % 8);
    const std::string path = (dir_ / "a.png").string();
    std::string error;
    ASSERT_TRUE(WriteScreenPicture(path, picture, error)) << error;
    ScreenPicture back;
    ASSERT_TRUE(ReadScreenPicture(path, back, error)) << error;
    EXPECT_EQ(back.pixels, picture.pixels);
    EXPECT_FALSE(WriteScreenPicture(path, ScreenPicture{}, error));
    ASSERT_TRUE(ReadScreenPicture(path, back, error)) << error;
    EXPECT_EQ(back.pixels, picture.pixels);
    std::ofstream(dir_ / "not.png") << "not a picture";
    EXPECT_FALSE(ReadScreenPicture((dir_ / "not.png").string(), back, error));
}

TEST_F(PictureFiles, PicturesGoToTheDesktopsPicturesDirectoryElseHome) {
    const char* old_home = std::getenv("HOME");
    const char* old_config = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_home = old_home ? old_home : "", saved_config = old_config ? old_config : "";
    const fs::path home = dir_ / "home", config = dir_ / "config";
    fs::create_directories(home / "Pics");
    fs::create_directories(config);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    struct Case {
        const char* what;
        std::string file;  // user-dirs.dirs, or empty for none
        std::string want;
    };
    const Case cases[] = {
        {"no user-dirs.dirs", "", home.string()},
        {"relative to $HOME", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Pics\"\n",
         (home / "Pics").string()},
        {"absolute", "XDG_PICTURES_DIR=\"" + (home / "Pics").string() + "\"\n", (home / "Pics").string()},
        {"a directory that is not there", "XDG_PICTURES_DIR=\"$HOME/Gone\"\n", home.string()},
    };
    for (const Case& c : cases) {
        fs::remove(config / "user-dirs.dirs");
        if (!c.file.empty()) std::ofstream(config / "user-dirs.dirs") << c.file;
        EXPECT_EQ(platform::host::PicturesDirectory(), c.want) << c.what;
    }
    if (old_home) {
        setenv("HOME", saved_home.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    if (old_config) {
        setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    // The name carries the date and time.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 20;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    t.tm_isdst = -1;
    EXPECT_EQ(platform::host::PictureFileName(std::mktime(&t)), "kobri-20261220-090507.png");
}

}  // namespace
}  // namespace kobri
