// The program's start: the banner, the start-up checks and set-up, then the main loop and
// shutdown (main_loop.h, shut_down.h).
//
// Failure at start-up: after the banner, each check that fails writes its message with a
// line end and ends the program with exit code 1 before anything is taken. Our own rule
// for an expanded-memory manager that refuses an allocation after the free-page check
// passed (another program took the pages, or it is out of handles): the message
// "ＥＭＳを確保できませんでした" (could not allocate EMS), every page already taken
// given back, exit code 1. A manager that cannot name handles is no failure: nothing
// depends on the names.
#pragma once

namespace kobri {

// Runs the whole program on the current machine; returns its exit code (0 after a
// normal shutdown, 1 after a start-up failure).
int StartUp();

}  // namespace kobri
