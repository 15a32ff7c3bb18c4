// The display refresh that opens every pass of the main loop: the driver polled into
// `ChangeFlags`, then every field whose bit is set drawn again, then the flags cleared.
#pragma once

namespace kobri {

void RefreshDisplay();

}  // namespace kobri
