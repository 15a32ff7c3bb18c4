// Whether a resident program whose memory block begins with "zuno" is present.
#pragma once

namespace kobri {

// Asked afresh at every call, over the DOS memory chain with the upper-memory link on.
bool IsZunoResident();

}  // namespace kobri
