// One call that puts every Part's program-wide records back to their initial values, so
// that each test starts clean.
#pragma once

namespace kobri {

void ResetProgramState();

}  // namespace kobri
