// The directory the file browser shows (moving it is browser/directories.h).
#pragma once

#include "platform/text.h"

namespace kobri {

// The directory the file browser shows, as a DOS path.
inline Text<255> browserDirectory;

}  // namespace kobri
