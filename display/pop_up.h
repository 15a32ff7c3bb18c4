// The pop-up sequence every box over the screen follows (the drive choice; the copy,
// rename and delete boxes, the user menu and the balance dialogs):
//
//     RunPopUp({.left = 13, .top = 7, .right = 54, .bottom = 10},
//              [] { PutText(14, 8, 7, 0x01, FirstLine); },    // what the box shows
//              [] { return ChoiceMade(); });                   // polled until true
//
// Opening flushes the input and saves the screen into the EMS screen copy with the mouse
// pointer off it (so the saved cells hold no pointer), then draws the box. Closing restores
// the screen the same way. The step polls the input itself (it yields at the idle point).
#pragma once

#include <cstdint>

namespace kobri {

struct PopUpBox {
    uint8_t left = 0;
    uint8_t top = 0;
    uint8_t right = 0;
    uint8_t bottom = 0;
};

// Input flushed, the screen saved with the pointer off it, the box's frame drawn.
void OpenPopUp(const PopUpBox& box);
// The screen as it was before OpenPopUp, restored with the pointer off it.
void ClosePopUp();

template <class Contents, class Step>
void RunPopUp(const PopUpBox& box, Contents&& contents, Step&& step) {
    OpenPopUp(box);
    contents();
    while (!step()) {
    }
    ClosePopUp();
}

}  // namespace kobri
