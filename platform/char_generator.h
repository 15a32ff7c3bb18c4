// The kanji character generator as the program reaches it: the mode flip-flop that puts
// it into dot access, the dot-access ports, and the patterns of the user-definable rows.
//
//   68h  out  mode flip-flop 1: bits 3-1 pick a flip-flop, bit 0 is its new value
//               flip-flop 4 (08h/09h)  graphics line mode (0: every line, 1: odd lines off)
//               flip-flop 5 (0Ah/0Bh)  KAC mode (0: code access, 1: dot access)
//               the others are stored and have no effect here
//   A1h  out  character code, second byte (the JIS column byte)
//   A3h  out  character code, first byte minus 20h (JIS row - 20h)
//   A5h  out  line counter: bits 3-0 the pattern row, bit 5 set for the left half
//   A9h  in   the pattern byte that A1h, A3h and A5h select
//        out  the same byte, for codes of the user-definable rows
//
// The user-definable rows 76h and 77h (columns 21h-7Eh) hold what was stored into them;
// every other code reads the font (char_font.h), loaded on the first read of one, so a
// program that never reads a pattern never loads it. The single-byte (ANK) patterns sit
// at A3h = 00h with the code in A1h, and again at JIS rows 29h (codes 21h-7Eh) and 2Ah
// (codes A1h-DFh, column = code - 80h), in the left half; their right half reads 00h.
// The patterns are read by the renderer from its own thread, so they sit behind a mutex
// with a generation counter that changes on every store.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/char_font.h"

#include "platform/bits.h"
#include "platform/port_bus.h"

namespace kobri::platform {

class CharGenerator final : public PortDevice {
public:
    static constexpr uint16_t ModePort = 0x68;
    static constexpr uint16_t CodeLowPort = 0xA1;
    static constexpr uint16_t CodeHighPort = 0xA3;
    static constexpr uint16_t LinePort = 0xA5;
    static constexpr uint16_t PatternPort = 0xA9;
    static constexpr std::array<uint16_t, 5> Ports = {ModePort, CodeLowPort, CodeHighPort, LinePort, PatternPort};

    void Attach(PortBus& bus);
    void Detach(PortBus& bus);

    void Reset() override;
    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

    // The mode flip-flops as the last writes left them, and the KAC mode that the CRT
    // BIOS's function 1Bh sets as well.
    bool FlipFlop(int index) const { return Bits(flip_flops_, index, 1) != 0; }
    bool DotAccess() const { return FlipFlop(5); }
    void SetDotAccess(bool on) { SetFlipFlop(5, on); }

    // Whether `jis` (row byte high, column byte low) is a user-definable code.
    static constexpr bool IsUserCode(uint16_t jis) {
        const int row = jis >> 8, column = jis & 0xFF;
        return (row == 0x76 || row == 0x77) && column >= 0x21 && column <= 0x7E;
    }
    // Safe from any thread. The stored pattern of a user-definable code; empty for others.
    std::optional<GlyphPattern> Pattern(uint16_t jis) const;
    // Safe from any thread. Any code as the ports read it: a user-definable code's stored
    // pattern, else the font's (the box where it has none).
    GlyphPattern JisPattern(uint16_t jis) const;
    // The single-byte code's 8 x 16 pattern from the font.
    AnkPattern AnkPatternOf(uint8_t code) const { return Font().Ank(code); }
    // Where the font's files are; read on the first pattern asked for.
    void SetFontDirectory(std::string dir) { font_dir_ = std::move(dir); }
    // Defines a user-definable code; other codes are ignored, as the ROM ignores them.
    void DefinePattern(uint16_t jis, const GlyphPattern& pattern);
    // Changes with every store into a pattern, so a reader can tell its copy is stale.
    uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }

private:
    static constexpr int Slot(uint16_t jis) { return ((jis >> 8) - 0x76) * 94 + ((jis & 0xFF) - 0x21); }
    void SetFlipFlop(int index, bool on) {
        flip_flops_ = static_cast<uint8_t>(on ? (flip_flops_ | (1u << index)) : (flip_flops_ & ~(1u << index)));
    }
    const CharFont& Font() const;
    uint8_t ReadSelected() const;
    uint16_t SelectedCode() const { return static_cast<uint16_t>(((code_high_ + 0x20) & 0xFF) << 8 | code_low_); }
    int SelectedByte() const { return Bits(line_, 0, 4) * 2 + (Bits(line_, 5, 1) ? 0 : 1); }

    uint8_t flip_flops_ = 0;  // bit n = flip-flop n
    uint8_t code_low_ = 0;    // port A1h
    uint8_t code_high_ = 0;   // port A3h
    uint8_t line_ = 0;        // port A5h

    mutable std::mutex patterns_mutex_;
    std::array<GlyphPattern, 2 * 94> patterns_ = {};
    std::atomic<uint64_t> generation_ = 0;

    std::string font_dir_ = "/usr/share/unifont";
    mutable std::once_flag font_once_;
    mutable std::unique_ptr<CharFont> font_;
};

}  // namespace kobri::platform
