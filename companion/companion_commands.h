// The companion's commands as dispatch descriptors (core/command.h). Not bound yet: each
// does nothing until its routine is written into its descriptor here.
#pragma once

#include "core/command.h"

namespace kobri::command {

inline constexpr Command RecordVolumeBalance{.name = "RecordVolumeBalance"};

}  // namespace kobri::command
