// The character generator's font: the ANK (single-byte, 8 x 16) and JIS (16 x 16) patterns,
// read from the Unifont hex files of one directory. JIS codes go through CP932 to Unicode
// and are looked up in unifont_jp.hex (Japanese forms of the kanji), then unifont.hex;
// single-byte codes take the character the PC-98 shows for them (the look-alike table, so
// the graphic characters too) from unifont.hex. A code with no glyph, or every code when
// the files are missing, gets a box: a user sees at once that the font lacks it.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace kobri::platform {

// A 16 x 16 pattern, row 0 to row 15 from the top, for each row the left byte then the
// right byte; bit 7 is the leftmost pixel.
using GlyphPattern = std::array<uint8_t, 32>;
// An 8 x 16 pattern, row 0 to row 15 from the top; bit 7 is the leftmost pixel.
using AnkPattern = std::array<uint8_t, 16>;

class CharFont {
public:
    // Reads the hex files of `dir` (a few tens of milliseconds; call it once).
    static CharFont Load(const std::string& dir);

    const AnkPattern& Ank(uint8_t code) const { return ank_[code]; }
    // `jis`: row byte high, column byte low, both 21h-7Eh; the box for anything else.
    const GlyphPattern& Jis(uint16_t jis) const;
    bool HasAnk(uint8_t code) const { return ank_found_[code]; }
    bool HasJis(uint16_t jis) const;
    // Whether the hex files were there at all.
    bool loaded() const { return loaded_; }

    static constexpr AnkPattern AnkBox = {0x00, 0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x42,
                                          0x42, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00, 0x00};
    static constexpr GlyphPattern JisBox = {0x00, 0x00, 0x7F, 0xFE, 0x40, 0x02, 0x40, 0x02, 0x40, 0x02, 0x40,
                                            0x02, 0x40, 0x02, 0x40, 0x02, 0x40, 0x02, 0x40, 0x02, 0x40, 0x02,
                                            0x40, 0x02, 0x40, 0x02, 0x7F, 0xFE, 0x00, 0x00};

private:
    static constexpr int Slots = 94 * 94;
    static int Slot(uint16_t jis);

    std::array<AnkPattern, 256> ank_ = {};
    std::bitset<256> ank_found_;
    std::vector<GlyphPattern> jis_ = std::vector<GlyphPattern>(Slots, JisBox);
    std::vector<bool> jis_found_ = std::vector<bool>(Slots, false);
    bool loaded_ = false;
};

}  // namespace kobri::platform
