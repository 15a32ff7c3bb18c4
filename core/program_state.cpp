// Every owner's reset, in one place.
#include "core/program_state.h"

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "config/configuration.h"
#include "config/rules.h"

namespace kobri {

void ResetProgramState() {
    ResetRuleTables();
    ResetFileTable();
    ResetListCursor();
    ResetConfiguration();
}

}  // namespace kobri
