/*
 * Keeps the code and line bytes written to the ports and uses them to pick one pattern byte for
 * each read or write of the pattern port. User-definable codes go to a table shared with other
 * threads under a mutex; the rest go to a font loaded on demand.
 */
#include "platform/char_generator.h"

namespace kobri::platform {

void CharGenerator::Attach(PortBus& bus) {
    for (uint16_t port : Ports) bus.Claim(port, this);
}

void CharGenerator::Detach(PortBus& bus) {
    for (uint16_t port : Ports) bus.Release(port);
}

void CharGenerator::Reset() {
    flip_flops_ = code_low_ = code_high_ = line_ = 0;
    std::lock_guard lock(patterns_mutex_);
    patterns_ = {};
    generation_.fetch_add(1, std::memory_order_release);
}

uint8_t CharGenerator::In(uint16_t port) {
    if (port != PatternPort) return PortBus::OpenBus;  // the other ports are write-only
    return ReadSelected();
}

uint8_t CharGenerator::ReadSelected() const {
    const uint16_t code = SelectedCode();
    const int row = code >> 8, column = code & 0xFF;
    const bool left = Bits(line_, 5, 1) != 0;
    const int line = Bits(line_, 0, 4);
    int ank = -1;
    // Single-byte codes set ank and leave it at -1 otherwise; row 2Ah, column 21h becomes code
    // A1h.
    if (row == 0x20) ank = column;
    else if (row == 0x29 && column >= 0x21 && column <= 0x7E) ank = column;
    else if (row == 0x2A && column >= 0x21 && column <= 0x5F) ank = column + 0x80;
    if (ank >= 0) return left ? Font().Ank(static_cast<uint8_t>(ank))[line] : 0x00;
    return JisPattern(code)[SelectedByte()];
}

const CharFont& CharGenerator::Font() const {
    // The first read may come from either thread; call_once lets one load the files while the
    // other waits for the result.
    std::call_once(font_once_, [this] { font_ = std::make_unique<CharFont>(CharFont::Load(font_dir_)); });
    return *font_;
}

GlyphPattern CharGenerator::JisPattern(uint16_t jis) const {
    if (IsUserCode(jis)) {
        std::lock_guard lock(patterns_mutex_);
        return patterns_[Slot(jis)];
    }
    return Font().Jis(jis);
}

void CharGenerator::Out(uint16_t port, uint8_t value) {
    switch (port) {
    // 0Bh picks flip-flop 5 with value 1, which turns dot access on.
    case ModePort: SetFlipFlop(Bits(value, 1, 3), Bits(value, 0, 1) != 0); break;
    case CodeLowPort: code_low_ = value; break;
    case CodeHighPort: code_high_ = value; break;
    case LinePort: line_ = value; break;
    case PatternPort: {
        const uint16_t code = SelectedCode();
        // Must precede Slot, which maps only 7621h-777Eh into the table, as 0 to 187.
        if (!IsUserCode(code)) break;
        std::lock_guard lock(patterns_mutex_);
        patterns_[Slot(code)][SelectedByte()] = value;
        // Counted under the lock, after the byte is in place.
        generation_.fetch_add(1, std::memory_order_release);
        break;
    }
    default: break;
    }
}

std::optional<GlyphPattern> CharGenerator::Pattern(uint16_t jis) const {
    if (!IsUserCode(jis)) return std::nullopt;
    std::lock_guard lock(patterns_mutex_);
    return patterns_[Slot(jis)];
}

void CharGenerator::DefinePattern(uint16_t jis, const GlyphPattern& pattern) {
    if (!IsUserCode(jis)) return;
    std::lock_guard lock(patterns_mutex_);
    patterns_[Slot(jis)] = pattern;
    generation_.fetch_add(1, std::memory_order_release);
}

}  // namespace kobri::platform
