// Puts every program-wide record back to its initial value, so a test starts clean.
#pragma once

namespace kobri {

void ResetProgramState();

}  // namespace kobri
