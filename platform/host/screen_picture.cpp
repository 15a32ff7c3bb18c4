// Drawing is cell by cell, with each cell's own word and attribute, so a kanji's two
// halves need no pairing and a half whose partner was overwritten still shows its half.
#include "platform/host/screen_picture.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kobri::platform::host {

namespace {

// Attribute bits of the text plane.
constexpr uint8_t Visible = 0x01, Reverse = 0x04, Underline = 0x08, VerticalLine = 0x10;

// The 8-dot rows of one cell: a single-byte code's ANK pattern, NEC's half-width rows'
// too (their right-half word blank), otherwise this cell's half of the 16 x 16 pattern.
std::array<uint8_t, 16> CellRows(uint16_t word, const GlyphSource& glyphs) {
    std::array<uint8_t, 16> rows{};
    // The low byte is the JIS row less 0x20, with bit 7 set on a right half; the high byte is the
    // second JIS byte. 0x2110 is the left half of JIS 0x3021 and 0x2190 its right half.
    const uint8_t first = word & 0xFF, second = word >> 8;
    if (second == 0) return glyphs.AnkPattern(first);
    const bool right = (first & 0x80) != 0;
    const int jis_row = (first & 0x7F) + 0x20;
    if (jis_row == 0x29 || jis_row == 0x2A) {
        // Row 0x2A holds its codes 0x80 below the single-byte ones: 0x21 reads pattern 0xA1. A
        // right half keeps the blank rows.
        if (!right) rows = glyphs.AnkPattern(static_cast<uint8_t>(jis_row == 0x29 ? second : second + 0x80));
        return rows;
    }
    const GlyphPattern jis = glyphs.JisPattern(static_cast<uint16_t>(jis_row << 8 | second));
    for (int line = 0; line < 16; ++line) rows[line] = jis[line * 2 + (right ? 1 : 0)];
    return rows;
}

// Closes the file on every return path, and skips a null one from a failed open. It drops fclose's
// result, so WriteScreenPicture flushes beforehand to catch write errors.
struct FileCloser {
    FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

}  // namespace

// The order matters: the underline replaces the pattern's line, the vertical line adds to it, and
// reverse then inverts both. An empty line with vertical line and reverse goes 0x00, 0x80, 0x7F.
uint8_t CellLineDots(uint8_t pattern_line, int line, uint8_t attribute) {
    uint8_t dots = pattern_line;
    if ((attribute & Underline) && line == 15) dots = 0xFF;
    if (attribute & VerticalLine) dots |= 0x80;
    if (attribute & Reverse) dots = static_cast<uint8_t>(~dots);
    return dots;
}

std::array<uint8_t, 3> PictureColour(uint8_t index) {
    return {static_cast<uint8_t>((index & 2) ? 0xFF : 0), static_cast<uint8_t>((index & 4) ? 0xFF : 0),
            static_cast<uint8_t>((index & 1) ? 0xFF : 0)};
}

void DrawScreenPicture(const ScreenSnapshot& screen, const GlyphSource& glyphs, ScreenPicture& out) {
    // Needed because cells without the Visible bit are skipped below and would keep whatever `out`
    // held before.
    std::fill(out.pixels.begin(), out.pixels.end(), 0);
    const int pitch = ScreenPicture::Height / screen.rows;  // 16 dots, or 20 with 20 rows
    for (int y = 0; y < screen.rows; ++y) {
        for (int x = 0; x < ScreenSnapshot::Columns; ++x) {
            const size_t at = static_cast<size_t>(y) * ScreenSnapshot::Columns + x;
            const uint16_t word = screen.chars[at];
            const auto attribute = static_cast<uint8_t>(screen.attrs[at] & 0xFF);
            if (!(attribute & Visible)) continue;  // the secret bit: a black cell
            // Blinking cells are shown lit: the Blink bit changes nothing here.
            const uint8_t colour = attribute >> 5;
            const std::array<uint8_t, 16> rows = CellRows(word, glyphs);
            for (int line = 0; line < pitch; ++line) {
                const uint8_t dots = CellLineDots(line < 16 ? rows[line] : 0, line, attribute);
                uint8_t* p = &out.pixels[static_cast<size_t>(y * pitch + line) * ScreenPicture::Width + x * 8];
                for (int bit = 0; bit < 8; ++bit) p[bit] = (dots & (0x80 >> bit)) ? colour : 0;
            }
        }
    }
}

namespace {

// libpng reports a failure by a long jump back to its setjmp: the functions that set one
// hold no C++ object, so nothing is skipped over. Each gives null, or what went wrong.
const char* EncodePng(FILE* file, const uint8_t* pixels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return "out of memory";
    }
    // setjmp gives 0 when first called; a libpng error in the calls below comes back here with
    // another value, and the structs are freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "writing failed";
    }
    png_init_io(png, file);
    // The screen is mostly black runs: the fastest level is small enough.
    png_set_compression_level(png, 1);
    // Eight bits per palette index, though there are only eight colours, lets the picture's bytes
    // go to libpng as rows without packing.
    png_set_IHDR(png, info, ScreenPicture::Width, ScreenPicture::Height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[8];
    for (uint8_t i = 0; i < 8; ++i) {
        const auto rgb = PictureColour(i);
        palette[i] = {rgb[0], rgb[1], rgb[2]};
    }
    png_set_PLTE(png, info, palette, 8);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < ScreenPicture::Height; ++y)
        png_write_row(png, pixels + static_cast<size_t>(y) * ScreenPicture::Width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return nullptr;
}

// Into `rgba` (640 x 400 x 4 bytes), whatever the PNG's own form.
const char* DecodePng(FILE* file, uint8_t* rgba) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        return "out of memory";
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return "not a readable PNG";
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Checked before any row is read: the caller's buffer has room for exactly this size.
    if (png_get_image_width(png, info) != ScreenPicture::Width ||
        png_get_image_height(png, info) != ScreenPicture::Height) {
        png_destroy_read_struct(&png, &info, nullptr);
        return "not 640 x 400";
    }
    // These four calls bring the PNG's own form to 8-bit RGBA: palettes and low-bit greys are
    // expanded, 16-bit samples cut to 8, grey tripled, and alpha added where there is none.
    // png_read_update_info must follow them so that a row comes out at 4 bytes a pixel.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    png_bytep rows[ScreenPicture::Height];
    for (int y = 0; y < ScreenPicture::Height; ++y) rows[y] = rgba + static_cast<size_t>(y) * ScreenPicture::Width * 4;
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
}

}  // namespace

bool WriteScreenPicture(const std::string& path, const ScreenPicture& picture, std::string& error) {
    // O_EXCL joins the existence check and the creation in one step. Names from PictureFileName
    // differ only by the second, so another picture in the same directory within the same second
    // fails here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": cannot create it";
        return false;
    }
    // From here the stream owns the descriptor; only when fdopen fails must it be closed by hand.
    FileCloser file{fdopen(fd, "wb")};
    if (!file.f) {
        ::close(fd);
        error = path + ": cannot write it";
        return false;
    }
    const char* failure = EncodePng(file.f, picture.pixels.data());
    // Pushes out the buffered bytes, so that a full disk is reported instead of passing as
    // success.
    if (!failure && std::fflush(file.f) != 0) failure = "writing failed";
    if (failure) {
        error = path + ": " + failure;
        return false;
    }
    return true;
}

bool ReadScreenPicture(const std::string& path, ScreenPicture& picture, std::string& error) {
    FileCloser file{std::fopen(path.c_str(), "rb")};
    if (!file.f) {
        error = path + ": cannot open it";
        return false;
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(ScreenPicture::Width) * ScreenPicture::Height * 4);
    if (const char* failure = DecodePng(file.f, rgba.data())) {
        error = path + ": " + failure;
        return false;
    }
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint8_t* p = &rgba[i * 4];
        auto level = [](uint8_t v) { return v == 0xFF ? 1 : v == 0 ? 0 : -1; };
        const int r = level(p[0]), g = level(p[1]), b = level(p[2]);
        // An in-between level, such as 0x80 from smoothing, is refused. Pixels before it are
        // already stored, so `picture` counts only when the result is true. Alpha is ignored.
        if (r < 0 || g < 0 || b < 0) {
            error = path + ": a colour other than the eight";
            return false;
        }
        // The reverse of PictureColour: yellow, FF FF 00, gives 0 | 2 | 4 = 6.
        picture.pixels[i] = static_cast<uint8_t>(b | r << 1 | g << 2);
    }
    return true;
}

std::string PicturesDirectory() {
    const char* home_env = std::getenv("HOME");
    const std::string home = home_env && *home_env ? home_env : "";
    auto is_dir = [](const std::string& d) {
        struct stat st {};
        return !d.empty() && ::stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    const char* config_env = std::getenv("XDG_CONFIG_HOME");
    const std::string config = config_env && *config_env ? config_env : home.empty() ? "" : home + "/.config";
    if (!config.empty()) {
        std::ifstream dirs(config + "/user-dirs.dirs");
        std::string line;
        while (std::getline(dirs, line)) {
            // XDG_PICTURES_DIR="$HOME/Pictures", or an absolute path.
            const std::string key = "XDG_PICTURES_DIR=\"";
            if (line.rfind(key, 0) != 0) continue;
            const size_t end = line.find('"', key.size());
            if (end == std::string::npos) break;
            std::string dir = line.substr(key.size(), end - key.size());
            // With HOME as /home/user, "$HOME/Pictures" loses its first 5 characters and becomes
            // /home/user/Pictures. Without HOME it is empty and the fallback below applies.
            if (dir.rfind("$HOME", 0) == 0) dir = home.empty() ? "" : home + dir.substr(5);
            if (!dir.empty() && dir[0] == '/' && is_dir(dir)) return dir;
            // The first matching line decides, even when its directory is unusable.
            break;
        }
    }
    if (is_dir(home)) return home;
    return ".";
}

std::string PictureFileName(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char name[64];
    // Fixed-width fields, largest first, make the names sort by local time; the 25 characters fit
    // easily in the buffer.
    std::strftime(name, sizeof name, "kobri-%Y%m%d-%H%M%S.png", &local);
    return name;
}

}  // namespace kobri::platform::host
