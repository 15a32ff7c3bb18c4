/*
 * Turns drawn pictures and mask rows into 16 by 16 character patterns and swaps them into the
 * character generator. The pictures become records at compile time, while the key glyphs are built
 * group by group during loading. `LoadGlyphs` reads each old pattern into `glyphSaveArea` before
 * defining the new one, and `RestoreGlyphs` writes that area back, so loading has to come first.
 */
#include "display/glyphs.h"

#include "display/glyph_pictures.h"
#include "platform/address_map.h"
#include "platform/pc98.h"

namespace kobri {

namespace {

// Packs 16 dots a row into two bytes, leftmost dot in bit 7: a '#' at row 2, x 11 sets 80h >> 3 =
// 10h in byte 2 * 2 + 1 = 5.
constexpr GlyphRecord FromPicture(const GlyphPicture& picture) {
    GlyphRecord record{picture.code, {}};
    for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 16; ++x)
            if (picture.rows[row][x] == '#')
                record.pattern[row * 2 + x / 8] = static_cast<uint8_t>(record.pattern[row * 2 + x / 8] | (0x80 >> (x % 8)));
    return record;
}

constexpr std::array<GlyphRecord, GlyphTableSize> BuildGlyphTable() {
    std::array<GlyphRecord, GlyphTableSize> table = {};
    for (size_t i = 0; i < table.size(); ++i) table[i] = FromPicture(GlyphPictures[i]);
    return table;
}

constexpr std::array<GlyphRecord, GlyphTableSize> Table = BuildGlyphTable();

// The key-glyph bases and their masks, one row per group p.
struct BytePair {
    uint8_t a, b;
};
struct KeyGlyphBase {
    uint16_t code;
    uint8_t upper;              // X: rows 1-10, the black keys' band
    uint8_t lower;              // Y: rows 11-15, white keys only
    BytePair first_upper;       // AND where the first key sounds
    BytePair first_lower;
    BytePair second;            // OR over rows 1-9 where the second key sounds
    BytePair third_upper;       // AND where the third key sounds
    BytePair third_lower;
};
// The codes must equal `FirstKeyGlyph` + 8 * p, because `LoadGlyphs` works out the codes it saves
// from that formula and not from this table.
constexpr std::array<KeyGlyphBase, KeyGlyphGroups> KeyGlyphBases = {{
    {0x7630, 0xE1, 0xF7, {0x5F, 0xBF}, {0x5F, 0xAF}, {0x08, 0x04}, {0xFF, 0xFE}, {0xFD, 0xFA}},  // group 0
    {0x7638, 0x87, 0xEF, {0xFF, 0x7F}, {0xBF, 0x5F}, {0x10, 0x20}, {0xFD, 0xFA}, {0xF5, 0xFA}},  // group 1
    {0x7640, 0x70, 0x7B, {0xDF, 0xAF}, {0xD7, 0xAF}, {0x02, 0x04}, {0xFF, 0xFF}, {0xFE, 0xFD}},  // group 2
    {0x7648, 0xC3, 0xF7, {0x7F, 0xBF}, {0x5F, 0xAF}, {0x08, 0x10}, {0xFD, 0xFE}, {0xFD, 0xFA}},  // group 3
    {0x7650, 0x0E, 0xDE, {0xFF, 0xFF}, {0xBF, 0x7F}, {0x20, 0x40}, {0xF5, 0xFB}, {0xF5, 0xEB}},  // group 4
}};

enum class MaskOp { And, Or };

// A pair acts on a band: its first row and every second one after take a on the left byte
// and b on the right; the rows between take them the other way round.
void ApplyPair(GlyphRecord& record, int first_row, int last_row, BytePair pair, MaskOp op) {
    // The alternation counts from the band's own first row, so rows 1 and 11 both take a on the
    // left.
    for (int row = first_row; row <= last_row; ++row) {
        const bool even = (row - first_row) % 2 == 0;
        const uint8_t left = even ? pair.a : pair.b, right = even ? pair.b : pair.a;
        uint8_t& l = record.pattern[row * 2];
        uint8_t& r = record.pattern[row * 2 + 1];
        if (op == MaskOp::And) {
            l &= left;
            r &= right;
        } else {
            l |= left;
            r |= right;
        }
    }
}

// The transfer record the CRT BIOS reads a definition from, in the program's segment.
constexpr FarPointer GlyphTransfer{address_map::ProgramSegment, address_map::GlyphTransferOffset};

}  // namespace

const std::array<GlyphRecord, GlyphTableSize>& GlyphTable() { return Table; }

std::array<GlyphRecord, 8> BuildKeyGlyphs(int p) {
    const KeyGlyphBase& base = KeyGlyphBases[p];
    GlyphRecord b{base.code, {}};
    // Row 0 stays blank in every key glyph.
    for (int row = 1; row <= 10; ++row) b.pattern[row * 2] = b.pattern[row * 2 + 1] = base.upper;
    for (int row = 11; row <= 15; ++row) b.pattern[row * 2] = b.pattern[row * 2 + 1] = base.lower;
    std::array<GlyphRecord, 8> records = {};
    for (int k = 0; k < 8; ++k) {
        GlyphRecord& r = records[k];
        r = b;
        r.code = static_cast<uint16_t>(base.code + k);
        // Group 0 with k = 1: row 1 becomes E1h & 5Fh = 41h and E1h & BFh = A1h, and row 2 has the
        // two swapped. AND takes dots out of a lit key.
        if (k & 1) {
            ApplyPair(r, 1, 10, base.first_upper, MaskOp::And);
            ApplyPair(r, 11, 15, base.first_lower, MaskOp::And);
        }
        // OR adds dots to the unlit gap between the white keys, and stops at row 9 so that row 10
        // keeps its base dots there.
        if (k & 2) ApplyPair(r, 1, 9, base.second, MaskOp::Or);
        if (k & 4) {
            ApplyPair(r, 1, 10, base.third_upper, MaskOp::And);
            ApplyPair(r, 11, 15, base.third_lower, MaskOp::And);
        }
    }
    return records;
}

GlyphRecord ReadGlyph(uint16_t code) {
    GlyphRecord record{code, {}};
    platform::Out(0x68, 0x0B);  // dot access
    platform::Out(0xA1, static_cast<uint8_t>(code & 0xFF));
    // The row byte goes out less 20h: 76h is sent as 56h.
    platform::Out(0xA3, static_cast<uint8_t>((code >> 8) - 0x20));
    for (uint8_t r = 0; r < 16; ++r) {
        // Bit 5 of the line number selects the left half; without it the right half is read.
        platform::Out(0xA5, r | 0x20);
        record.pattern[r * 2] = platform::In(0xA9);
        platform::Out(0xA5, r);
        record.pattern[r * 2 + 1] = platform::In(0xA9);
    }
    // Dot access must not outlast the read, so the mode goes back on the way out.
    platform::Out(0x68, 0x0A);  // code access
    return record;
}

// Every call reuses the one transfer record in program memory: the code word, then 32 pattern
// bytes from offset 2. Calls must therefore not overlap.
void DefineGlyph(const GlyphRecord& record) {
    platform::PokeWord(GlyphTransfer.segment, GlyphTransfer.offset, record.code);
    for (uint16_t i = 0; i < record.pattern.size(); ++i)
        platform::PokeByte(GlyphTransfer.segment, static_cast<uint16_t>(GlyphTransfer.offset + 2 + i), record.pattern[i]);
    // 1B01h switches the generator to dot access for the definition, and 1B00h below returns it to
    // code access.
    RegisterBlock r;
    r.ax = 0x1B01;
    platform::Intr(0x18, r);
    r = {};
    r.set_ah(0x1A);
    r.dx = record.code;
    r.bx = GlyphTransfer.segment;
    r.cx = GlyphTransfer.offset;
    platform::Intr(0x18, r);
    r = {};
    r.ax = 0x1B00;
    platform::Intr(0x18, r);
}

void WaitVerticalRetrace() {
    // Returns at once when the retrace is already running, and has no time limit otherwise.
    while ((platform::In(0x60) & 0x20) == 0) {
    }
}

void TextDisplayOff() {
    WaitVerticalRetrace();
    RegisterBlock r;
    r.set_ah(0x0D);
    platform::Intr(0x18, r);
}

void TextDisplayOn() {
    WaitVerticalRetrace();
    RegisterBlock r;
    r.set_ah(0x0C);
    platform::Intr(0x18, r);
}

void LoadGlyphs() {
    TextDisplayOff();
    size_t slot = 0;
    for (const GlyphRecord& record : Table) {
        // Read before define, or the save area would hold the program's own pattern. A second load
        // without a restore between them would lose the user's patterns the same way.
        glyphSaveArea[slot++] = ReadGlyph(record.code);
        DefineGlyph(record);
    }
    for (int p = 0; p < KeyGlyphGroups; ++p) {
        const std::array<GlyphRecord, 8> keys = BuildKeyGlyphs(p);
        for (int k = 0; k < 8; ++k) {
            glyphSaveArea[slot++] = ReadGlyph(static_cast<uint16_t>(FirstKeyGlyph + 8 * p + k));
            DefineGlyph(keys[k]);
        }
    }
    TextDisplayOn();
}

void RestoreGlyphs() {
    // Each saved record carries its own code, so no table is needed to put it back.
    for (const GlyphRecord& record : glyphSaveArea) DefineGlyph(record);
}

void ResetGlyphs() { glyphSaveArea = {}; }

}  // namespace kobri
