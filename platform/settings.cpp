/*
 * Builds the program's settings by starting from defaults and letting KOBRI_ environment variables
 * override them one at a time. An unset or empty variable counts as not given. A value that fails
 * its check adds a message to the caller's error string and leaves the setting as it was, so
 * reading carries on and one run can report several mistakes. The caller gets a Settings back
 * either way and learns of bad values only through that string.
 */
#include "platform/settings.h"

#include "platform/machine_dir.h"
#include "platform/split.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kobri::platform {

namespace {

// Appends to what the string already holds, one message per line. With a null pointer the message
// is dropped, yet the bad value is still ignored.
void Fail(std::string* error, std::string message) {
    if (!error) return;
    if (!error->empty()) *error += '\n';
    *error += message;
}

// "6.2" is 6.20 and "3.3" is 3.30, as DOS versions are written: the digits after the dot
// are hundredths, the minor number INT 21h 30h reports.
bool ParseDosVersion(std::string_view text, uint8_t& major, uint8_t& minor) {
    // With no dot, find gives npos and substr takes the whole text, so "6" parses as 6.00.
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    const auto digits = [](std::string_view t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (whole.size() != 1 || !digits(whole) || fraction.size() > 2 || !digits(fraction)) return false;
    // Rejects a trailing dot, as in "6.", which would otherwise look the same as "6" here.
    if (dot != std::string_view::npos && fraction.empty()) return false;
    const unsigned m = static_cast<unsigned>(whole[0] - '0');
    if (m < 2) return false;
    unsigned n = 0;
    for (char c : fraction) n = n * 10 + static_cast<unsigned>(c - '0');
    // A single digit counts tens of hundredths: "6.2" gives 2, then 20, while "3.05" has two
    // digits and stays 5.
    if (fraction.size() == 1) n *= 10;
    // The outputs are written only after every check has passed, so a failed parse leaves the
    // caller's version untouched.
    major = static_cast<uint8_t>(m);
    minor = static_cast<uint8_t>(n);
    return true;
}

}  // namespace

Settings DefaultSettings() {
    Settings s;
    s.drives = {{'C', "/"}};
    return s;
}

Settings SettingsFromEnvironment(std::string* error) {
    Settings s = DefaultSettings();
    const char* machine = std::getenv("KOBRI_MACHINE");
    s.machine_dir = (machine && *machine) ? machine : DefaultMachineDirPath();

    if (const char* drives = std::getenv("KOBRI_DRIVES"); drives && *drives) {
        std::vector<DriveMapping> parsed;
        ForEachPiece(drives, ';', [&](std::string_view piece) {
            const std::string item(piece);
            if (item.empty()) return;
            char letter = item[0];
            if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
            // The length test comes first because the later tests index up to item[2].
            if (item.size() < 3 || letter < 'A' || letter > 'Z' || item[1] != '=' || item[2] != '/') {
                Fail(error, "KOBRI_DRIVES: cannot read \"" + item + "\" (want LETTER=/absolute/path)");
                return;
            }
            // The path keeps its leading slash, and the loop stops at one character so that "C=/"
            // still means the root directory.
            std::string root = item.substr(2);
            while (root.size() > 1 && root.back() == '/') root.pop_back();
            struct stat st{};
            if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                Fail(error, "KOBRI_DRIVES: " + std::string(1, letter) + "=" + root +
                                " is not a directory (missing, or a file): there is no drive " + std::string(1, letter) + ":");
                return;
            }
            parsed.push_back({letter, root});
        });
        // The parsed list replaces the default drive instead of adding to it; if no piece was
        // valid, the default stays.
        if (!parsed.empty()) s.drives = parsed;
    }

    if (const char* ems = std::getenv("KOBRI_EMS"); ems && *ems) {
        std::string v = ems;
        if (v == "none") {
            s.ems_present = false;
        } else {
            char* end = nullptr;
            const long pages = std::strtol(ems, &end, 10);
            // Trailing characters such as "64k" fail the end test, and the range test makes the
            // narrowing cast lossless. Unlike "none", 0 keeps the manager present with no free
            // pages.
            if (*end == 0 && pages >= 0 && pages <= 2048) s.ems_free_pages = static_cast<uint16_t>(pages);
            else Fail(error, "KOBRI_EMS: want a number of free pages (0-2048) or \"none\"");
        }
    }

    if (const char* dos = std::getenv("KOBRI_DOS"); dos && *dos) {
        if (!ParseDosVersion(dos, s.dos_major, s.dos_minor))
            Fail(error, "KOBRI_DOS: want a DOS version such as 6.20");
    }

    // Only the exact text "0" turns this off; any other non-empty value turns it on.
    if (const char* zuno = std::getenv("KOBRI_ZUNO"); zuno && *zuno) s.zuno_resident = std::string(zuno) != "0";

    if (const char* rows = std::getenv("KOBRI_ROWS"); rows && *rows) {
        std::string v = rows;
        if (v == "20") s.text_rows = 20;
        else if (v == "25") s.text_rows = 25;
        else Fail(error, "KOBRI_ROWS=" + v + ": only 20 and 25 text rows are offered; the screen has 25");
    }

    if (const char* font = std::getenv("KOBRI_FONT_DIR"); font && *font) s.font_dir = font;

    if (const char* glyphs = std::getenv("KOBRI_GLYPHS"); glyphs && *glyphs) {
        const std::string v = glyphs;
        if (v == "auto") s.glyphs = GlyphDrawing::Auto;
        else if (v == "kitty") s.glyphs = GlyphDrawing::Kitty;
        else if (v == "sixel") s.glyphs = GlyphDrawing::Sixel;
        else if (v == "text") s.glyphs = GlyphDrawing::Text;
        else Fail(error, "KOBRI_GLYPHS=" + v + ": want auto, kitty, sixel or text; glyphs are drawn as auto finds");
    }
    return s;
}

}  // namespace kobri::platform
