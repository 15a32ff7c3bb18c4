// The commands the core performs itself, as dispatch descriptors (core/command.h): the
// quit and menu requests, and the stop before quitting.
#pragma once

#include "core/command.h"

namespace kobri::command {

void SetQuitRequest(const Invocation&);
void SetMenuRequest(const Invocation&);
void StopThenQuit(const Invocation&);

inline constexpr Command Quit{.name = "quit", .exec = SetQuitRequest};  // the music keeps playing
inline constexpr Command Menu{.name = "menu", .exec = SetMenuRequest};  // opens in the next pass
inline constexpr Command StopAndQuit{.name = "stop and quit", .exec = StopThenQuit};

}  // namespace kobri::command
