// The program's copy of the driver's state from the last poll.
#pragma once

#include <array>
#include <cstdint>

#include "platform/text.h"

namespace kobri {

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

}  // namespace kobri
