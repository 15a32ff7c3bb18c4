// The program core's own state.
//
// Each subsystem keeps its program-wide records as inline globals in its own folder's
// header and gives a Reset...() that puts them back to their initial values;
// `ResetProgramState()` (roof/set_up.h) calls all of them, so a test starts clean.
#pragma once

#include <cstdint>

#include "core/change_flags.h"  // ChangeFlags, kept here for those that took it from here
#include "platform/text.h"

namespace kobri {

struct CoreState {
    // COMSPEC, read once at start-up; every child program runs through it.
    Text<255> command_interpreter;
    uint16_t screen_handle = 0;      // 2 pages, "KOBRI   "
    uint16_t file_table_handle = 0;  // 4 pages, "KOBRI_F "
    // Set by the quit commands; the main loop returns at the end of that pass.
    bool quit_request = false;
    // Set by F1 and a click on its label; the user menu clears it.
    bool menu_request = false;
};

inline CoreState core_state = {};

void ResetCoreState();

}  // namespace kobri
