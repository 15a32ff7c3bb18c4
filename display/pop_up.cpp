/*
 * Keeps the mouse pointer removed around the screen's save and restore, and draws the box only
 * after the save.
 */
#include "display/pop_up.h"

#include "core/ems_store.h"
#include "core/input.h"
#include "display/text_screen.h"

namespace kobri {

void OpenPopUp(const PopUpBox& box) {
    FlushInput();
    RemoveMouse();
    SaveScreen();
    InstallMouse();
    DrawBox(box.left, box.top, box.right, box.bottom);
}

void ClosePopUp() {
    RemoveMouse();
    RestoreScreen();
    InstallMouse();
}

}  // namespace kobri
