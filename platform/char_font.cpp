// Loading: one pass over each hex file, keeping only the code points some code needs.
// Unifont draws some characters 8 wide that JIS draws 16 wide (box drawing, some symbols):
// those are stretched, so a line still meets its neighbour; a 16-wide glyph for a
// single-byte code is narrowed by taking either pixel of each pair.
#include "platform/char_font.h"

#include <fstream>
#include <unordered_map>

#include "platform/cp932.h"
#include "platform/lookalike.h"
#include "platform/sjis.h"

namespace kobri::platform {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A line "XXXX:<32 or 64 hex digits>": its code point and its bytes; false for anything else.
bool ParseLine(const std::string& line, char32_t& code, std::vector<uint8_t>& bytes) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 6) return false;
    code = 0;
    for (size_t i = 0; i < colon; ++i) {
        const int d = HexDigit(line[i]);
        if (d < 0) return false;
        code = code * 16 + static_cast<char32_t>(d);
    }
    size_t end = line.size();
    while (end > colon + 1 && (line[end - 1] == '\r' || line[end - 1] == ' ')) --end;
    const size_t digits = end - colon - 1;
    if (digits != 32 && digits != 64) return false;
    bytes.clear();
    for (size_t i = colon + 1; i + 1 < end; i += 2) {
        const int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

uint16_t Stretch(uint8_t b) {
    uint16_t out = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) out |= static_cast<uint16_t>(3u << (2 * i));
    return out;
}

uint8_t Narrow(uint8_t left, uint8_t right) {
    const unsigned w = static_cast<unsigned>(left) << 8 | right;
    uint8_t out = 0;
    for (int i = 0; i < 8; ++i)
        if (w & (3u << (2 * i))) out |= static_cast<uint8_t>(1u << i);
    return out;
}

GlyphPattern ToJis(const std::vector<uint8_t>& bytes) {
    GlyphPattern p{};
    for (int row = 0; row < 16; ++row) {
        if (bytes.size() == 32) {
            p[row * 2] = bytes[row * 2];
            p[row * 2 + 1] = bytes[row * 2 + 1];
        } else {
            const uint16_t wide = Stretch(bytes[row]);
            p[row * 2] = static_cast<uint8_t>(wide >> 8);
            p[row * 2 + 1] = static_cast<uint8_t>(wide);
        }
    }
    return p;
}

AnkPattern ToAnk(const std::vector<uint8_t>& bytes) {
    AnkPattern p{};
    for (int row = 0; row < 16; ++row)
        p[row] = bytes.size() == 16 ? bytes[row] : Narrow(bytes[row * 2], bytes[row * 2 + 1]);
    return p;
}

}  // namespace

int CharFont::Slot(uint16_t jis) {
    const int row = jis >> 8, column = jis & 0xFF;
    if (row < 0x21 || row > 0x7E || column < 0x21 || column > 0x7E) return -1;
    return (row - 0x21) * 94 + (column - 0x21);
}

const GlyphPattern& CharFont::Jis(uint16_t jis) const {
    const int slot = Slot(jis);
    return slot < 0 ? JisBox : jis_[slot];
}

bool CharFont::HasJis(uint16_t jis) const {
    const int slot = Slot(jis);
    return slot >= 0 && jis_found_[slot];
}

CharFont CharFont::Load(const std::string& dir) {
    CharFont font;
    font.ank_.fill(AnkBox);
    // Which codes want each code point: JIS slots, and single-byte codes (as -1 - code).
    std::unordered_map<char32_t, std::vector<int>> wanted;
    for (int slot = 0; slot < Slots; ++slot) {
        const auto jis = static_cast<uint16_t>((0x21 + slot / 94) << 8 | (0x21 + slot % 94));
        if (const char32_t c = SjisToUnicode(shift_jis::FromJis(jis))) wanted[c].push_back(slot);
    }
    for (int code = 0; code < 256; ++code) {
        const char32_t c = SingleByteLookalike(static_cast<uint8_t>(code));
        // The look-alike table shows codes the ROM leaves empty as a blank.
        wanted[c].push_back(-1 - code);
    }
    std::vector<uint8_t> bytes;
    std::string line;
    struct HexFile {
        const char* name;
        bool japanese;  // its Latin letters and graphic characters are not the PC-98's
    };
    for (const HexFile& file : {HexFile{"/unifont_jp.hex", true}, HexFile{"/unifont.hex", false}}) {
        const bool japanese = file.japanese;
        std::ifstream in(dir + file.name);
        if (!in) continue;
        font.loaded_ = true;
        char32_t code = 0;
        while (std::getline(in, line)) {
            if (!ParseLine(line, code, bytes)) continue;
            auto it = wanted.find(code);
            if (it == wanted.end()) continue;
            for (int who : it->second) {
                if (who >= 0) {
                    if (font.jis_found_[who]) continue;
                    font.jis_[who] = ToJis(bytes);
                    font.jis_found_[who] = true;
                } else if (!japanese) {
                    const int ank = -1 - who;
                    if (font.ank_found_[ank]) continue;
                    font.ank_[ank] = ToAnk(bytes);
                    font.ank_found_[ank] = true;
                }
            }
        }
    }
    return font;
}

}  // namespace kobri::platform
