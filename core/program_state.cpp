#include "core/program_state.h"

#include "display/glyphs.h"
#include "display/status_panel.h"

namespace kobri {

void ResetProgramState() {
    ResetStatusPanel();
    ResetGlyphs();
}

}  // namespace kobri
