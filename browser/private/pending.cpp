// Stand-ins for other Parts' operations until they land (see pending.h).
#include "browser/private/pending.h"

#include "platform/pc98.h"

namespace kobri::pending {

InputPoll PollInput() {
    platform::Pc().Idle();
    if (input_source && !platform::Pc().HostQuitRequested()) return input_source();
    return InputPoll{.key_available = true, .scan_code = 0x00};
}

void FlushInput() {}
void InstallMouse() {}
void RemoveMouse() {}

char ScanToChar(uint8_t scan_code) {
    // The letter keys of the PC-98 keyboard by scan code.
    constexpr std::string_view row1 = "QWERTYUIOP";  // 10h-19h
    constexpr std::string_view row2 = "ASDFGHJKL";   // 1Dh-25h
    constexpr std::string_view row3 = "ZXCVBNM";     // 29h-2Fh
    if (scan_code >= 0x10 && scan_code < 0x10 + row1.size()) return row1[scan_code - 0x10];
    if (scan_code >= 0x1D && scan_code < 0x1D + row2.size()) return row2[scan_code - 0x1D];
    if (scan_code >= 0x29 && scan_code < 0x29 + row3.size()) return row3[scan_code - 0x29];
    return 0;
}

}  // namespace kobri::pending
