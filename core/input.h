// Keyboard and mouse input: the per-pass `InputState`, the keyboard BIOS reads, the
// bus-mouse handler with its shared state, the button edge detection, flushing after a
// command, the master interrupt mask saved around the run, and `ScanToChar`.
//
// The mouse state lives in the program's own memory as the handler's data (layout in
// `mouse_data`), because `MouseHandler` runs at interrupt time, on another thread in
// host mode: the main program and the handler meet only there. The busy byte and the
// pointer state are the handshake: the main program publishes a new pointer state with
// release order and reads the handler's acknowledgement (bit 7) with acquire order.
#pragma once

#include <cstdint>

#include "platform/address_map.h"
#include "platform/register_block.h"

namespace kobri {

struct InputState {
    bool key_available = false;
    uint8_t scan_code = 0;
    bool shift_held = false;    // SHIFT key, or the right button (`PollMouse`)
    bool ctrl_held = false;
    bool grph_alone = false;    // GRPH held while CTRL is not
    bool left_button = false;
    bool right_button = false;
    uint8_t mouse_column = 0;
    uint8_t mouse_row = 0;
};

inline InputState input_state = {};
// The master controller's mask as `SaveMasterMask` found it.
inline uint8_t saved_master_mask = 0;

// The handler's data in the program segment.
namespace mouse_data {
inline constexpr uint16_t Segment = address_map::ProgramSegment;
inline constexpr uint16_t Base = address_map::MouseDataOffset;
inline constexpr uint16_t X = Base + 0x00;             // s16 dots
inline constexpr uint16_t Y = Base + 0x02;
inline constexpr uint16_t MinX = Base + 0x04;
inline constexpr uint16_t MinY = Base + 0x06;
inline constexpr uint16_t MaxX = Base + 0x08;
inline constexpr uint16_t MaxY = Base + 0x0A;
inline constexpr uint16_t Column = Base + 0x0C;        // u16, x / 8
inline constexpr uint16_t Row = Base + 0x0E;           // u16, y / 16
inline constexpr uint16_t RawButtons = Base + 0x10;    // last port A byte, 0 = pressed
inline constexpr uint16_t PreviousButtons = Base + 0x11;
inline constexpr uint16_t PointerState = Base + 0x12;
inline constexpr uint16_t PointerCell = Base + 0x14;   // u16, offset in A200h
inline constexpr uint16_t SavedAttribute = Base + 0x16;
inline constexpr uint16_t PointerAttribute = Base + 0x17;
inline constexpr uint16_t Busy = Base + 0x18;
inline constexpr uint16_t SavedVector = Base + 0x1A;   // far pointer, offset then segment
inline constexpr uint16_t SavedSlaveMask = Base + 0x1E;
// Buttons the handler saw go down since `MouseButtons` last read them (1 = pressed,
// port A's bit places): a press and its release both taken between two polls of the
// program still count as a click.
inline constexpr uint16_t PressedButtons = Base + 0x1F;
// The handler's own stack. Native code runs on its host thread's stack; the block is kept
// so the data keeps its size and nothing else is placed there.
inline constexpr uint16_t Stack = Base + 0x20;
inline constexpr uint16_t StackBytes = 512;
inline constexpr uint16_t End = Stack + StackBytes;
static_assert(End <= address_map::MouseHandlerOffset);
// Where `MouseHandler` is placed as a routine (the program's code for vector 15h).
inline constexpr FarPointer HandlerEntry{Segment, address_map::MouseHandlerOffset};
}  // namespace mouse_data

// Pointer states.
inline constexpr uint8_t PointerIdle = 0x82;
inline constexpr uint8_t PointerStart = 0x01;
inline constexpr uint8_t PointerShowing = 0x81;
inline constexpr uint8_t PointerTakeOff = 0x02;
inline constexpr uint8_t PointerServiced = 0x80;  // set by the handler after every service
inline constexpr uint8_t BusyBeforeFirstInstall = 0xDE;

// `MouseButtons` bits.
inline constexpr uint8_t LeftDown = 0x80;
inline constexpr uint8_t RightDown = 0x20;
inline constexpr uint8_t LeftReleased = 0x08;
inline constexpr uint8_t RightReleased = 0x02;

bool PollKeyboard();
void PollMouse();
void FlushInput();
uint8_t ScanToChar(uint8_t scan_code);
uint8_t MouseButtons();
void InstallMouse();
void RemoveMouse();
void SetMouseBottom(uint8_t last_row);
uint8_t SaveMasterMask();
void RestoreMasterMask();
// Interrupt routine of vector 15h.
void MouseHandler(RegisterBlock& regs);

// Puts `input_state`, the saved mask and the handler's data (on the current machine,
// when there is one) back to their state at program load.
void ResetInput();

}  // namespace kobri
