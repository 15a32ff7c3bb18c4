// The program's user-defined characters: 66 patterns loaded into row 76h of the
// character generator at start-up (the 26 pictures of glyph_pictures.h and 40 key
// glyphs built from five bases), the patterns they replaced kept in a save area, and
// put back at shutdown so the user's own definitions survive a run.
//
// A GlyphRecord is 34 bytes in the machine: the code as a little-endian word (JIS
// column byte, then row byte 76h), then the pattern, row 0 to 15, left byte then right
// byte, bit 7 the leftmost pixel.
#pragma once

#include <array>
#include <cstdint>

namespace kobri {

struct GlyphRecord {
    uint16_t code = 0;
    std::array<uint8_t, 32> pattern = {};
    friend constexpr bool operator==(const GlyphRecord&, const GlyphRecord&) = default;
};

inline constexpr int GlyphTableSize = 26;
inline constexpr int KeyGlyphGroups = 5;
inline constexpr int GlyphSaveSlots = GlyphTableSize + 8 * KeyGlyphGroups;
inline constexpr uint16_t FirstKeyGlyph = 0x7630;

// The fixed pictures as records, in table order.
const std::array<GlyphRecord, GlyphTableSize>& GlyphTable();

// The patterns the 66 codes had before LoadGlyphs, in the order of replacement.
inline std::array<GlyphRecord, GlyphSaveSlots> glyphSaveArea = {};

void LoadGlyphs();
void RestoreGlyphs();
// The eight key glyphs of group p (0-4): record k shows the keys of bits 0-2 of k sounding.
std::array<GlyphRecord, 8> BuildKeyGlyphs(int p);
GlyphRecord ReadGlyph(uint16_t code);
void DefineGlyph(const GlyphRecord& record);
void WaitVerticalRetrace();
void TextDisplayOff();
void TextDisplayOn();

void ResetGlyphs();

}  // namespace kobri
