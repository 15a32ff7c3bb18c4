// The machine's settings, read from the environment once at start-up. The names are
// fixed: other tooling sets them.
//
//   KOBRI_MACHINE  directory of this machine's shared state (driver socket, segment, lock)
//   KOBRI_DRIVES   drive letters onto host directories, "A=/srv/music;C=/" (default C=/)
//   KOBRI_EMS      free EMS pages (default 64), or "none" for no manager at all
//   KOBRI_DOS      DOS version reported by INT 21h 30h, "6.20" or "6.2" (default 6.20)
//   KOBRI_ZUNO     any value but "0": a memory block whose contents begin with "zuno" is resident
//   KOBRI_ROWS     text rows, 20 or 25 (default 25)
//   KOBRI_FONT_DIR directory of the Unifont hex files the character generator reads
//                  (default /usr/share/unifont)
//   KOBRI_GLYPHS   how user-defined glyphs are drawn: auto (pixels where the terminal's
//                  answers offer them), kitty, sixel, text (default auto)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kobri::platform {

struct DriveMapping {
    char letter = 'C';     // upper case A-Z
    std::string host_root; // absolute host directory, no trailing slash except "/"
};

enum class GlyphDrawing : uint8_t { Auto, Kitty, Sixel, Text };

struct Settings {
    std::string machine_dir;
    std::vector<DriveMapping> drives;
    bool ems_present = true;
    uint16_t ems_free_pages = 64;
    uint8_t dos_major = 6;
    uint8_t dos_minor = 20;
    bool zuno_resident = false;
    uint8_t text_rows = 25;
    std::string font_dir = "/usr/share/unifont";
    GlyphDrawing glyphs = GlyphDrawing::Auto;
};

// Defaults for a deterministic test: no environment is read.
Settings DefaultSettings();

// From the process environment. Bad values fall back to the defaults; `error` (when given)
// receives a message for each bad value, a line each. A drive onto a missing directory or
// onto a file is left out and said.
Settings SettingsFromEnvironment(std::string* error = nullptr);

}  // namespace kobri::platform
