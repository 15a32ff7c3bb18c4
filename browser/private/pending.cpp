// Stand-ins for other Parts' operations until they land (see pending.h).
#include "browser/private/pending.h"

#include <array>

#include "platform/address_map.h"
#include "platform/dos.h"
#include "platform/pc98.h"

namespace kobri::pending {

namespace {

using platform::Pc;

std::array<uint8_t, address_map::TextVramBytes> saved_screen = {};

}  // namespace

bool GetEnvironment(std::string_view name, Text<255>& value) {
    for (const auto& [key, v] : environment) {
        if (key == name) {
            value = v;
            return true;
        }
    }
    value.Clear();
    return false;
}

void EmsMap(uint16_t handle, uint16_t logical_page, uint8_t physical_page) {
    RegisterBlock regs;
    regs.ax = static_cast<uint16_t>(0x4400 | physical_page);
    regs.bx = logical_page;
    regs.dx = handle;
    platform::Intr(0x67, regs);
}

uint16_t EmsFrameSegment() {
    RegisterBlock regs;
    regs.ax = 0x4100;
    regs.bx = address_map::EmsFrameSegment;
    platform::Intr(0x67, regs);
    return regs.bx;
}

void SaveScreen() { Pc().memory().Read(address_map::TextVramLinear, saved_screen.data(), address_map::TextVramBytes); }
void RestoreScreen() { Pc().memory().Write(address_map::TextVramLinear, saved_screen.data(), address_map::TextVramBytes); }

InputPoll PollInput() {
    Pc().Idle();
    if (input_source && !Pc().HostQuitRequested()) return input_source();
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
