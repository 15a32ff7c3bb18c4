// Host input events as one line of text each, so tests and the terminal probe show and
// compare what reached the input devices.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/host_input.h"

namespace kobri::testing {

inline std::string DescribeKey(const platform::HostKey& k) {
    char b[32];
    std::snprintf(b, sizeof b, "key %02X %02X %02X", k.scan_code, k.character, k.shift_state);
    return b;
}
inline std::string DescribeShift(uint8_t state) {
    char b[16];
    std::snprintf(b, sizeof b, "shift %02X", state);
    return b;
}
inline std::string DescribeMouse(const platform::HostMouse& m) {
    char b[32];
    std::snprintf(b, sizeof b, "mouse %d,%d %s%s", m.column, m.row, m.left ? "L" : "-", m.right ? "R" : "-");
    return b;
}
inline std::string DescribePaste(std::string_view text) {
    std::string out = "paste ";
    for (unsigned char c : text) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

}  // namespace kobri::testing
