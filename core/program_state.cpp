#include "core/program_state.h"

#include "driver/driver_access.h"

namespace kobri {

void ResetCoreState() {
    core_state = {};
    ChangeFlags = 0;
}

void ResetProgramState() {
    ResetCoreState();
    ResetDriverAccess();
}

}  // namespace kobri
