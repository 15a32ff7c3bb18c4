// INTERIM (input branch): the list's last row within the page, owned by the status panel
// (display/status_panel.h); this stands in until that lands and goes at the merge.
#pragma once

#include <cstdint>

namespace kobri {
inline uint8_t pageLastRow = 10;
}  // namespace kobri
