// The renderer's view of the character generator: the patterns of user-defined codes,
// read through the generator's thread-safe call.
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

private:
    const CharGenerator& generator_;
};

}  // namespace kobri::platform::host
