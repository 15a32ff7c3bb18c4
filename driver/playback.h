// The two companion switches' states, shown on the status panel.
#pragma once

namespace kobri {

inline bool pdrDouble = false;  // PDR is in its double mode
inline bool ppsOn = false;      // PMD's PPS flag is on

}  // namespace kobri
