// Driver state polling: the program's copy of the driver's state (`DriverMirror`) and the
// per-pass comparison that turns changes into `ChangeFlags` bits (core/change_flags.h).
#pragma once

#include <array>
#include <cstdint>

#include "core/change_flags.h"
#include "platform/text.h"

namespace kobri {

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

inline constexpr int ShownParts = 11;

// Compares the driver's state with the mirror, updates the mirror, returns the bits of
// what changed (a subset of 00FFh).
uint16_t PollDriver();
// On the host the main loop's idle point sleeps through the driver's ticks; these are the
// fields whose change wakes it: those PollDriver compares, and the position in the measure
// while `with_position` (the lyrics follow it), and of that only a move to `position_from`
// or beyond (the tick a line waits for). Set again only when the choice changes.
void WatchPolledFields(bool with_position, uint16_t position_from = 0);

// Start-up: the driver's work-area addresses, through which polling reads.
void TakeDriverWorkAddresses();
// Start-up: the part masks of the mirror cleared.
void ClearPartMasks();

void ResetPolling();

}  // namespace kobri
