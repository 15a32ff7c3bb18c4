// The program's standard output as the display uses it (cursor placement, memo lines):
// the console's line behind DOS handle 1. What a test wants of it, it reads from the
// console (Console::KeepRawIn).
#pragma once

#include "platform/console.h"

namespace kobri {

using platform::WriteStandardOutput;

}  // namespace kobri
