// What must be redrawn in this pass: `ChangeFlags` and every one of its bits. Whoever
// changes something the screen shows sets its bit; `RefreshDisplay` draws what the bits
// ask for and clears them at the end of the pass.
#pragma once

#include <cstdint>

namespace kobri {

inline uint16_t ChangeFlags = 0;

// `ChangeFlags` bits.
namespace change {
inline constexpr uint16_t SourceVolume = 0x0001;   // polling
inline constexpr uint16_t OverallVolume = 0x0002;  // polling
inline constexpr uint16_t Measure = 0x0004;        // polling
inline constexpr uint16_t MusicName = 0x0008;      // polling; always with NewMusic
inline constexpr uint16_t PartMask = 0x0010;       // polling
inline constexpr uint16_t PlayState = 0x0020;      // polling
inline constexpr uint16_t Directory = 0x0040;      // the browser's moves: the directory line
inline constexpr uint16_t NewMusic = 0x0080;       // polling
inline constexpr uint16_t Companion = 0x0100;      // PDR's mode, PMD's PPS flag (polling does not watch them)
}  // namespace change

// 7FFFh redraws everything; FFFFh (set at start-up) also skips one poll of the driver.
inline constexpr uint16_t RedrawEverything = 0x7FFF;
inline constexpr uint16_t StartUpFlags = 0xFFFF;

}  // namespace kobri
