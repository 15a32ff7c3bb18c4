// The main loop's steps that belong to input, dispatch and polling: the poll that opens
// the display refresh, and the dispatch of one click and one key with the flush and the
// quit test that close a pass; `MainLoopPass` is one whole pass, `MainLoop` repeats it.
#pragma once

#include "core/input.h"

namespace kobri {

// `RefreshDisplay`'s first step: the driver's changes into `ChangeFlags`, unless it is
// FFFFh (the first pass after start-up redraws everything without asking the driver).
void PollDriverIntoChangeFlags();

// `MainLoop`'s steps after the refresh, on what the pass's own polls read (`pass`, taken
// before the refresh): nothing when neither the left button is down nor a key arrived,
// or CTRL is held; else the click (shifted when SHIFT counts as held), then the key, then
// `FlushInput`. True when the quit request is set.
bool DispatchPassInput(const InputState& pass);

// Passes until one ends with the quit request set.
void MainLoop();

// One pass: `PollKeyboard`, `PollMouse`, `RefreshDisplay`, `DispatchPassInput`. True when
// the quit request is set at its end.
bool MainLoopPass();

// Start-up (`SetUpEnvironment`'s sixth step, less the lyrics reset that the lyrics
// subsystem owns and `SetUpEnvironment` calls next): the per-pass state cleared (buttons and key of the input, the quit and
// menu requests, the mirrored music name) and `ChangeFlags` set so that the first pass
// redraws everything without polling.
void ClearPassState();

}  // namespace kobri
