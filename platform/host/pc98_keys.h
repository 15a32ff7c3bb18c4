// The PC-98 keyboard as the terminal decoder sees it: the layout table that turns a
// printable character into the PC-98 key (and the SHIFT state) that types it. The scan
// codes' names are the machine's (platform/scan_codes.h).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/scan_codes.h"

namespace kobri::platform::host {

struct Pc98Key {
    uint8_t scan_code = 0;
    bool shift = false;  // the PC-98 SHIFT key is needed to type the character
};

// The PC-98 key that types an ASCII character (20h-7Eh), or none.
std::optional<Pc98Key> LayoutKeyFor(char32_t c);

// The character a US PC keyboard types with SHIFT on the key whose unshifted character is
// `c`: kitty reports key codes unshifted, and a terminal that leaves out the shifted key
// (its alternate-keys flag) tells no more than this.
char32_t UsShifted(char32_t c);

}  // namespace kobri::platform::host
