// The main loop's passes: input, the display refresh, dispatch of one click and one key,
// the flush and the quit test. The refresh holds the poll of the driver and the clearing
// of `ChangeFlags`; the redraw steps between them belong to the display, lyrics and
// menu subsystems.
#pragma once

namespace kobri {

// Returns when a command has set the quit request.
void MainLoop();
// One pass; true when the loop must end.
bool MainLoopPass();
void RefreshDisplay();

// Start-up (`SetUpEnvironment`'s sixth step, less the lyrics reset that the lyrics
// subsystem owns): the per-pass state cleared (buttons and key of the input, the quit and
// menu requests, the mirrored music name) and `ChangeFlags` set so that the first pass
// redraws everything without polling.
void ClearPassState();

}  // namespace kobri
