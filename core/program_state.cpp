#include "core/program_state.h"

#include "core/input.h"
#include "display/glyphs.h"
#include "display/status_panel.h"
#include "driver/driver_access.h"
#include "driver/playback.h"
#include "driver/polling.h"

namespace kobri {

void ResetCoreState() {
    core_state = {};
    ChangeFlags = 0;
}

void ResetProgramState() {
    ResetCoreState();
    ResetDriverAccess();
    ResetStatusPanel();
    ResetGlyphs();
    ResetInput();
    ResetPolling();
    ResetPlayback();
}

}  // namespace kobri
