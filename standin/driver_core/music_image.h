// A compiled PMD music file (.M, format 0) as bytes: the header's part offsets, the rhythm
// pattern table, the tail with the loop lengths and the memo table, and the argument
// lengths of every command byte. `ValidateMusicImage` is the loader's check: size within
// the music buffer, the format byte, and every offset the file holds (header, loop
// targets, extension parts, rhythm patterns, memo table) inside the file. Reads through
// `MusicImage` are bounds-checked whatever the check said: past the end reads as 80h,
// the end of a part. Files made for OPM or OPL machines (format byte 1 or 2) are refused
// with a message that says so, rather than played in part; any other format byte is not
// taken for a compiled music file at all.
//
// Choices of ours: the check refuses only what would lead the driver outside the file (an
// offset whose bytes lie beyond it, a stream that runs past the end without its end byte);
// the sequencer bounds the rest (commands per tick, reads through `MusicImage`). So a loop
// whose offsets do not meet their partner command is played as the offsets say, not
// refused: PMD's own driver follows them so, and the compiler's files must load as they are.
// A byte no command has (81h-B0h) ends its part as in PMD; the walk stops there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kobri::standin {

// Parts A-K in the header; K (10) is the rhythm part.
inline constexpr int HeaderParts = 11;
inline constexpr int RhythmHeaderPart = 10;
inline constexpr uint32_t HeaderBytes = 1 + 0x18;  // format byte, 11 part words, R table word

// Argument bytes of command `b` (B1h-FFh) whose first argument byte is `first`; FCh and C0h
// take one more when their first argument asks for it. 0 for bytes below B1h.
constexpr int CommandArgBytes(uint8_t b, uint8_t first) {
    constexpr uint8_t Table[0x4F] = {
        // B1 B2 B3 B4  B5 B6 B7 B8  B9 BA BB BC  BD BE BF
        1, 1, 1, 16, 2, 1, 1, 2, 1, 1, 1, 1, 2, 1, 4,
        // C0 C1 C2 C3  C4 C5 C6 C7  C8 C9 CA CB  CC CD CE CF
        1, 0, 1, 2, 1, 1, 6, 3, 3, 1, 1, 1, 1, 5, 6, 1,
        // D0 D1 D2 D3  D4 D5 D6 D7  D8 D9 DA DB  DC DD DE DF
        1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 3, 1, 1, 1, 1, 1,
        // E0 E1 E2 E3  E4 E5 E6 E7  E8 E9 EA EB  EC ED EE EF
        1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2,
        // F0 F1 F2 F3  F4 F5 F6 F7  F8 F9 FA FB  FC FD FE FF
        4, 1, 4, 0, 0, 1, 0, 2, 4, 2, 2, 0, 1, 1, 1, 1,
    };
    if (b < 0xB1) return 0;
    int n = Table[b - 0xB1];
    if (b == 0xFC && first >= 0xFB) n = 2;  // FC FF t, FC FE d, FC FD d ...
    if (b == 0xC0 && first >= 2) n = 2;     // C0 xx yy
    return n;
}

// The loop lengths MC writes before the memo pointer (MC 4.8a and later).
struct TuneLengths {
    uint32_t longest_part = 0;
    uint32_t longest_loop = 0;
};

class MusicImage {
public:
    MusicImage() = default;
    explicit MusicImage(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    std::span<const uint8_t> bytes() const { return bytes_; }
    bool Inside(uint32_t offset) const { return offset < bytes_.size(); }
    uint8_t At(uint32_t offset) const { return offset < bytes_.size() ? bytes_[offset] : 0x80; }
    uint16_t Word(uint32_t offset) const { return static_cast<uint16_t>(At(offset) | (At(offset + 1) << 8)); }
    // A stored offset as a file offset (stored values are relative to file byte 1).
    static uint32_t FileOffset(uint16_t stored) { return uint32_t{stored} + 1; }

    // File offset of part `part`'s stream (A = 0 ... K = 10); nullopt when the part is
    // absent (offset outside, or its first byte is 80h).
    std::optional<uint32_t> PartStart(int part) const;
    uint32_t RhythmTable() const { return FileOffset(Word(1 + 0x16)); }
    // File offset of rhythm pattern n's body, if its table entry lies inside.
    std::optional<uint32_t> RhythmPattern(uint8_t n) const;
    // The voice data offset V; only files whose first part word is not 18h have one.
    std::optional<uint32_t> VoiceData() const;
    std::optional<TuneLengths> Lengths() const;
    // File offset of memo string `index` (PMD's numbering: -2 PPZ file, -1 PPS file,
    // 0 PCM file, 1 title, 2 composer, 3 arranger, 4... memo lines), if the file has it.
    std::optional<uint32_t> MemoString(int index) const;

private:
    std::span<const uint8_t> bytes_;
};

struct ImageCheck {
    bool ok = false;
    bool too_large = false;
    std::string message;  // why it was refused, fit for the user
};

inline constexpr uint32_t MaxMusicBytes = 0xEFFF;  // the music buffer (layout::MusicCapacity)

ImageCheck ValidateMusicImage(std::span<const uint8_t> file, uint32_t capacity = MaxMusicBytes);

}  // namespace kobri::standin
