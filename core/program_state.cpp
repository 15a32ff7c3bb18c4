/*
 * Restores the core's defaults; EMS handles are zeroed here, not freed.
 */
#include "core/program_state.h"

namespace kobri {

void ResetCoreState() {
    core_state = {};
    ChangeFlags = 0;
}

}  // namespace kobri
