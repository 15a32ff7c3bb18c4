#include "core/program_state.h"

#include "core/input.h"
#include "core/program_requests.h"
#include "display/glyphs.h"
#include "display/status_panel.h"
#include "driver/driver_access.h"
#include "driver/playback.h"
#include "driver/polling.h"

namespace kobri {

void ResetProgramState() {
    ResetStatusPanel();
    ResetGlyphs();
    ResetInput();
    ResetProgramRequests();
    ResetPolling();
    ResetPlayback();
    driver_work_addresses = {};
}

}  // namespace kobri
