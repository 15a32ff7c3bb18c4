// What the terminal back end hands to the machine's input devices, already decoded from
// the host terminal's bytes: PC-98 keys with the shift state they were pressed with,
// changes of the held modifiers, the mouse as a text cell with its buttons, and pasted
// text. The keyboard BIOS and the bus mouse implement the sink; the decoder calls it from
// the host I/O thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace kobri::platform {

// Bits of the BIOS shift-state byte at 0000:053Ah.
inline constexpr uint8_t ShiftBit = 0x01;
inline constexpr uint8_t CapsBit = 0x02;
inline constexpr uint8_t KanaBit = 0x04;
inline constexpr uint8_t GrphBit = 0x08;
inline constexpr uint8_t CtrlBit = 0x10;

struct HostKey {
    uint8_t scan_code = 0;    // PC-98 scan code (what INT 18h 05h returns in AH)
    uint8_t character = 0;    // what it returns in AL (the character code, 0 for none)
    uint8_t shift_state = 0;  // the shift-state byte the key was pressed with
    // The terminal read that brought the key (numbered from 1; 0: a read of its own). Keys
    // of one read arrived together and count as typed one after another.
    uint32_t arrival = 0;
};

struct HostMouse {
    int column = 0;  // text cell the pointer is on, 0-79
    int row = 0;     // 0 to the last text row
    bool left = false;
    bool right = false;
};

class HostInputSink {
public:
    virtual ~HostInputSink() = default;
    virtual void OnKey(const HostKey&) {}
    // The held modifiers changed between keys (kitty protocol, Alt+letter, focus-out).
    virtual void OnShiftState(uint8_t /*shift_state*/) {}
    virtual void OnMouse(const HostMouse&) {}
    // Text with no PC-98 key (a paste): goes only to the console's line input.
    virtual void OnPaste(std::string_view /*sjis_text*/) {}
    // Focus-out, resize, hang-up, end of input: every key and button is released.
    virtual void OnReleaseAll() {}
};

}  // namespace kobri::platform
