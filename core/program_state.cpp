/*
 * Assigns defaults to the core record and the change flags, then hands the rest to the reset
 * functions of the subsystems that own their state.
 */
#include "core/program_state.h"

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "companion/lyrics.h"
#include "config/configuration.h"
#include "config/rules.h"
#include "core/input.h"
#include "display/glyphs.h"
#include "display/meters.h"
#include "display/status_panel.h"
#include "driver/driver_access.h"
#include "driver/playback.h"
#include "driver/polling.h"

namespace kobri {

void ResetCoreState() {
    core_state = {};
    // Zero is not `StartUpFlags`, so the next pass polls the driver unless `ClearPassState` runs
    // first.
    ChangeFlags = 0;
}

void ResetProgramState() {
    ResetCoreState();
    ResetDriverAccess();
    ResetStatusPanel();
    ResetGlyphs();
    ResetMeters();
    ResetInput();
    ResetPolling();
    ResetPlayback();
    ResetRuleTables();
    ResetFileTable();
    ResetListCursor();
    ResetConfiguration();
    ResetLyricsState();
}

}  // namespace kobri
