// The directories the program works with.
#pragma once

#include "platform/text.h"

namespace kobri {

// The directory the file browser shows, as a DOS path.
inline Text<255> browserDirectory;

}  // namespace kobri
