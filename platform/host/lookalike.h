// The look-alike table lives with the machine, whose character generator draws the same
// graphic characters from the font; the renderer reaches it under its own namespace.
#pragma once

#include "platform/lookalike.h"

namespace kobri::platform::host {
using platform::SingleByteLookalike;
using platform::SurelyNarrow;
using platform::SurelyWide;
}  // namespace kobri::platform::host
