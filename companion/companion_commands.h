// The companion's commands as dispatch descriptors (core/command.h).
#pragma once

#include "companion/volume_balance.h"
#include "core/command.h"

namespace kobri::command {

inline constexpr Command RecordVolumeBalance{.name = "RecordVolumeBalance", .exec = Call<kobri::RecordVolumeBalance>};

}  // namespace kobri::command
