// The program's spine: start-up checks and set-up, the main loop, and shutdown.
#pragma once

namespace kobri {

// Runs the whole program on the current machine; returns its exit code (0 after a
// normal shutdown, 1 after a start-up failure).
int StartUp();

}  // namespace kobri
