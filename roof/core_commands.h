// The commands the program's roof performs itself, as dispatch descriptors
// (core/command.h): the quit and menu requests, the stop before quitting, and the reload
// of KOBRI.CFG.
#pragma once

#include "core/command.h"
#include "roof/set_up.h"

namespace kobri::command {

void SetQuitRequest(const Invocation&);
void SetMenuRequest(const Invocation&);
void StopThenQuit(const Invocation&);

inline constexpr Command Quit{.name = "quit", .exec = SetQuitRequest};  // the music keeps playing
inline constexpr Command Menu{.name = "menu", .exec = SetMenuRequest};  // opens in the next pass
inline constexpr Command StopAndQuit{.name = "stop and quit", .exec = StopThenQuit};
// SHIFT+F9 rescans and redraws the list even after a failed load (the table is empty
// then, and the old names must not stay on screen).
inline constexpr Command Reload{.name = "reload", .exec = Call<ReloadConfiguration>};

}  // namespace kobri::command
