// A rendered tune as a VGM file (format 1.71): one YM2608 at 7 987 200 Hz, the register
// writes the chip took in the render with the waits between them, the ADPCM memory as a
// data block, the loop, and a GD3 tag. `pmp --vgm` writes it.
//
// Layout: a 100h-byte header (version 1.71; the YM2608's clock at 48h, its SSG flags at 7Bh
// the format's default 01h), the data block (67h 66h 81h: the YM2608's delta-T memory, its
// size 256 KB and the byte address of the data) when the tune has samples, the writes
// (56h aa dd first bank, 57h aa dd second) and waits (7nh for 1-16 samples, 61h nnnn for
// more), 66h, then the GD3 tag.
//
// Choices of ours:
// - The stream's time is the file's (chip_stream.h): a write's sample is its place in the
//   file, so the waits are the differences of the samples, nothing rounded.
// - The loop starts at its first sample, before its first write (writes of the same sample
//   before that one, such as the driver's reset at the start, stay out of it): a wait that
//   spans that sample is cut in two there. The loop's length is the file's from there on.
// - GD3 (UTF-16LE): the title in both track names, the composer in both authors, the system
//   "NEC PC-98", converted by "KOBRI pmp", and in the notes "Arranger: " and the arranger's
//   name, then the memo lines, a line each (the format has no arranger). Texts are the
//   tune's Shift-JIS as CP932 reads it (platform/cp932.h); a control byte becomes a blank,
//   a code CP932 does not know the geta mark U+3013.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "standin/sound/chip_stream.h"

namespace kobri::standin::sound {

inline constexpr uint32_t VgmVersion = 0x171;
inline constexpr uint32_t Ym2608ClockHz = 7987200;
inline constexpr uint32_t VgmHeaderBytes = 0x100;

// The tune's texts, Shift-JIS as the file holds them.
struct VgmTags {
    std::string title, composer, arranger;
    std::vector<std::string> memos;
};

struct VgmTune {
    std::span<const TimedWrite> writes;  // in order of their samples
    uint64_t samples = 0;                 // the file's length; at least the last write's sample
    std::optional<uint64_t> loop_sample;
    size_t loop_write = 0;                // writes before this index come before the loop
    uint32_t adpcm_base = 0;
    std::span<const uint8_t> adpcm;       // none: no data block
    VgmTags tags;
};

std::vector<uint8_t> BuildVgm(const VgmTune& tune);

// A Shift-JIS text as the GD3 tag holds it (UTF-16, no terminator).
std::u16string Gd3Text(std::string_view sjis);

}  // namespace kobri::standin::sound
