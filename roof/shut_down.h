// The program's last steps after the main loop: back to the start-up directory, the error
// file removed, the EMS pages given back, the mouse, glyphs and screen modes restored.
#pragma once

namespace kobri {

void ShutDown();

}  // namespace kobri
