// The configuration's commands as dispatch descriptors (core/command.h).
#pragma once

#include "config/configuration.h"
#include "core/command.h"

namespace kobri::command {

// SHIFT+F9 rescans and redraws the list even after a failed load (the table is empty
// then, and the old names must not stay on screen).
inline constexpr Command Reload{.name = "reload", .exec = Call<ReloadConfiguration>};

}  // namespace kobri::command
