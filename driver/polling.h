// Driver state polling: the program's copy of the driver's state (`DriverMirror`), the
// per-pass comparison that turns changes into `ChangeFlags` bits, and `ChangeFlags`
// itself, which other subsystems also set.
#pragma once

#include <array>
#include <cstdint>

#include "platform/text.h"

namespace kobri {

// `ChangeFlags` bits.
namespace change {
inline constexpr uint16_t SourceVolume = 0x0001;
inline constexpr uint16_t OverallVolume = 0x0002;
inline constexpr uint16_t Measure = 0x0004;
inline constexpr uint16_t MusicName = 0x0008;   // always with NewMusic
inline constexpr uint16_t PartMask = 0x0010;
inline constexpr uint16_t PlayState = 0x0020;
inline constexpr uint16_t Directory = 0x0040;
inline constexpr uint16_t NewMusic = 0x0080;
inline constexpr uint16_t Companion = 0x0100;
inline constexpr uint16_t Everything = 0x7FFF;  // after a child program
inline constexpr uint16_t StartUp = 0xFFFF;     // everything, and the first pass skips the poll
}  // namespace change

// What must be redrawn in this pass; cleared at its end.
inline uint16_t ChangeFlags = 0;

// The program's copy of the driver's state from the last poll.
struct DriverMirror {
    bool playing = false;
    bool paused = false;
    std::array<bool, 15> partMasked = {};  // parts 0-14; 0-10 used
    Text<12> musicName;
    uint16_t measure = 0;
    uint8_t measurePosition = 0;
    uint8_t overallVolume = 0;
    std::array<uint8_t, 4> sourceVolume = {};  // sources 1-4: FM, SSG, PCM, RHY
};

inline DriverMirror driverMirror = {};

// The `DriverWork` fields polling reads.
namespace driver_field {
inline constexpr uint16_t VolumeDown = 0x1E;      // + source 1-4
inline constexpr uint16_t PlayState = 0x26;       // FFh: nothing plays
inline constexpr uint16_t MeasurePosition = 0x2C;
inline constexpr uint16_t Pause = 0x51;           // bit 0
inline constexpr uint16_t Measure = 0x6F;         // u16
inline constexpr uint16_t VolumeDownCopy = 0x77;  // + source 1-4
inline constexpr uint16_t PartMask = 0x3B;        // in `PartWork`, bit 0
}  // namespace driver_field

inline constexpr int ShownParts = 11;

// Compares the driver's state with the mirror, updates the mirror, returns the bits of
// what changed (a subset of 00FFh).
uint16_t PollDriver();

// Start-up: the driver's work-area addresses, through which polling reads.
void TakeDriverWorkAddresses();
// Start-up: the part masks of the mirror cleared.
void ClearPartMasks();

void ResetPolling();

}  // namespace kobri
