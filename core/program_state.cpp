#include "core/program_state.h"

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "config/configuration.h"
#include "config/rules.h"
#include "display/glyphs.h"
#include "display/status_panel.h"

namespace kobri {

void ResetProgramState() {
    ResetStatusPanel();
    ResetGlyphs();
    ResetRuleTables();
    ResetFileTable();
    ResetListCursor();
    ResetConfiguration();
}

}  // namespace kobri
