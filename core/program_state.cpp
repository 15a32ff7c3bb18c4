#include "core/program_state.h"

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "config/configuration.h"
#include "config/rules.h"
#include "display/glyphs.h"
#include "display/status_panel.h"
#include "driver/driver_access.h"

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
    ResetRuleTables();
    ResetFileTable();
    ResetListCursor();
    ResetConfiguration();
}

}  // namespace kobri
