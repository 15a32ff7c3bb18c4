// The PC-98 keyboard's scan codes, by the label on the key: the codes INT 18h hands the
// program and the terminal decoder feeds the keyboard, so the program's key tables and the
// host's decoder name a key the same way. F1-F10 are 62h-6Bh, with SHIFT 82h-8Bh.
#pragma once

#include <cstdint>

namespace kobri::platform::scan {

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
inline constexpr uint8_t Copy = 0x61;  // the host takes it: a picture of the screen
inline constexpr uint8_t F1 = 0x62;
inline constexpr uint8_t F2 = 0x63;
inline constexpr uint8_t F3 = 0x64;
inline constexpr uint8_t F4 = 0x65;
inline constexpr uint8_t F5 = 0x66;
inline constexpr uint8_t F6 = 0x67;
inline constexpr uint8_t F7 = 0x68;
inline constexpr uint8_t F8 = 0x69;
inline constexpr uint8_t F9 = 0x6A;
inline constexpr uint8_t F10 = 0x6B;
inline constexpr uint8_t ShiftedF1 = 0x82;
inline constexpr uint8_t ShiftedF2 = 0x83;
inline constexpr uint8_t ShiftedF3 = 0x84;
inline constexpr uint8_t ShiftedF4 = 0x85;
inline constexpr uint8_t ShiftedF5 = 0x86;
inline constexpr uint8_t ShiftedF6 = 0x87;
inline constexpr uint8_t ShiftedF7 = 0x88;
inline constexpr uint8_t ShiftedF8 = 0x89;
inline constexpr uint8_t ShiftedF9 = 0x8A;
inline constexpr uint8_t ShiftedF10 = 0x8B;

}  // namespace kobri::platform::scan
