// The program's spine: start-up checks and set-up, the main loop, and shutdown.
#pragma once

namespace kobri {

// Runs the whole program on the current machine; returns its exit code (0 after a
// normal shutdown, 1 after a start-up failure).
int StartUp();

// Whether a resident program whose memory block begins with "zuno" is present; asked
// afresh at every call.
bool IsZunoResident();

}  // namespace kobri
