// Stand-ins for the operations of other Parts that the browser calls but that are not in
// the program yet: the input polls and the mouse hand-over around the drive pop-up. Each follows its Part's
// contract closely enough for the browser's own tests; each goes when its Part lands and
// the calls switch to the real operation. Nothing here is used by interrupt-time code.
#pragma once

#include <cstdint>
#include <functional>

namespace kobri::pending {


// --- input (Part 1.2) ----------------------------------------------------------------------
struct InputPoll {
    bool key_available = false;
    uint8_t scan_code = 0;
    bool left_button = false;
    bool right_button = false;
    uint8_t mouse_column = 0;
    uint8_t mouse_row = 0;
};
// Where polls come from; without a source every poll reads as ESC, so no wait can hang.
inline std::function<InputPoll()> input_source;
InputPoll PollInput();
void FlushInput();
void InstallMouse();
void RemoveMouse();
char ScanToChar(uint8_t scan_code);

}  // namespace kobri::pending
