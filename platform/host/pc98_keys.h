// The PC-98 keyboard as the terminal decoder sees it: scan codes of the keys KOBRI's
// world knows, and the layout table that turns a printable character into the PC-98 key
// (and the SHIFT state) that types it.
#pragma once

#include <cstdint>
#include <optional>

namespace kobri::platform::host {

namespace scan {
inline constexpr uint8_t Esc = 0x00;
inline constexpr uint8_t Backspace = 0x0E;
inline constexpr uint8_t Tab = 0x0F;
inline constexpr uint8_t Return = 0x1C;
inline constexpr uint8_t Space = 0x34;
inline constexpr uint8_t RollUp = 0x36;    // Page Down
inline constexpr uint8_t RollDown = 0x37;  // Page Up
inline constexpr uint8_t Ins = 0x38;
inline constexpr uint8_t Del = 0x39;
inline constexpr uint8_t Up = 0x3A;
inline constexpr uint8_t Left = 0x3B;
inline constexpr uint8_t Right = 0x3C;
inline constexpr uint8_t Down = 0x3D;
inline constexpr uint8_t HomeClr = 0x3E;
inline constexpr uint8_t Help = 0x3F;
inline constexpr uint8_t KeypadMinus = 0x40;
inline constexpr uint8_t KeypadSlash = 0x41;
inline constexpr uint8_t Keypad7 = 0x42;
inline constexpr uint8_t Keypad8 = 0x43;
inline constexpr uint8_t Keypad9 = 0x44;
inline constexpr uint8_t KeypadStar = 0x45;
inline constexpr uint8_t Keypad4 = 0x46;
inline constexpr uint8_t Keypad5 = 0x47;
inline constexpr uint8_t Keypad6 = 0x48;
inline constexpr uint8_t KeypadPlus = 0x49;
inline constexpr uint8_t Keypad1 = 0x4A;
inline constexpr uint8_t Keypad2 = 0x4B;
inline constexpr uint8_t Keypad3 = 0x4C;
inline constexpr uint8_t KeypadEqual = 0x4D;
inline constexpr uint8_t Keypad0 = 0x4E;
inline constexpr uint8_t KeypadComma = 0x4F;
inline constexpr uint8_t KeypadPoint = 0x50;
inline constexpr uint8_t Copy = 0x61;       // the host takes it: a picture of the screen
inline constexpr uint8_t F1 = 0x62;         // F1-F10 are 62h-6Bh
inline constexpr uint8_t ShiftedF1 = 0x82;  // with SHIFT, 82h-8Bh
}  // namespace scan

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
