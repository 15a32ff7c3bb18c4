// The sequences that call every subsystem: the set-up of the environment and the
// reading of KOBRI.CFG at start-up and on SHIFT+F9, and the reset of the whole program's
// state. Each subsystem's own steps stay in its folder; only their order is here.
#pragma once

namespace kobri {

// Start-up's environment: the frame's lines, the configuration's directories and editor,
// the driver's work addresses, the pass state, the lyrics, the companion switches, the
// level-meter switch (off beside ZUNO), the part masks, the file table.
void SetUpEnvironment();
// The file table mapped and emptied, the cursor reset, then KOBRI.CFG read.
bool LoadConfiguration();
// SHIFT+F9: LoadConfiguration, then the list is rescanned and redrawn whether or not the
// load succeeded, so a failed reload never leaves the old names on screen over an empty
// table.
void ReloadConfiguration();
// Every subsystem's records back to their initial values, so a test starts clean.
void ResetProgramState();

}  // namespace kobri
