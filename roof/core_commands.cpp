/*
 * Quit and menu requests only raise flags in core_state; StopThenQuit calls the driver's Stop
 * first, then raises the same quit flag.
 */
#include "roof/core_commands.h"

#include "core/program_state.h"
#include "driver/driver_access.h"

namespace kobri::command {

void SetQuitRequest(const Invocation&) { core_state.quit_request = true; }
void SetMenuRequest(const Invocation&) { core_state.menu_request = true; }
void StopThenQuit(const Invocation&) {
    DriverCall(DriverFunction::Stop);
    core_state.quit_request = true;
}

}  // namespace kobri::command
