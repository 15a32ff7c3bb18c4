// Driver access as the display reads it: PDR's presence, the music file name and the
// memo strings of the music the driver holds.
#pragma once

#include "platform/text.h"

namespace kobri {

// True when PDR is resident (vector 63h's handler shows "PDR" at +2); asked afresh.
bool DetectPdr();
// The current music file's name, at most 12 characters, empty when the driver gives none.
Text<12> GetMusicFileName();
// Memo n (1 title, 2 composer, 3 arranger, 4 memo), with its fallback when there is none.
Text<255> GetMemo(int n);

}  // namespace kobri
