// The user menu: the five configured commands of the MENU: block in a box over the panel,
// one chosen by its letter. Held open while GRPH is held alone, or opened by request (F1,
// the "Menu" label) until a key or a button.
#pragma once

namespace kobri {

// Shows the menu, waits, and runs the chosen slot's command; clears the menu request.
void ShowUserMenu();

}  // namespace kobri
