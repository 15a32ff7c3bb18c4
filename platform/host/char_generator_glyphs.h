// The renderer's view of the character generator: the patterns of user-defined codes,
// read through the generator's thread-safe call, and every code's pattern for a picture.
#pragma once

#include "platform/char_generator.h"
#include "platform/host/screen_renderer.h"

namespace kobri::platform::host {

class CharGeneratorGlyphs final : public GlyphSource {
public:
    explicit CharGeneratorGlyphs(const CharGenerator& generator) : generator_(generator) {}
    bool ReadGlyph(uint16_t jis, GlyphPattern& pattern) const override {
        std::optional<platform::GlyphPattern> p = generator_.Pattern(jis);
        if (!p) return false;
        pattern = *p;
        return true;
    }
    uint64_t Generation() const override { return generator_.Generation(); }
    GlyphPattern JisPattern(uint16_t jis) const override { return generator_.JisPattern(jis); }
    std::array<uint8_t, 16> AnkPattern(uint8_t code) const override { return generator_.AnkPatternOf(code); }

private:
    const CharGenerator& generator_;
};

}  // namespace kobri::platform::host
