#include "roof/refresh_display.h"

#include "commands/user_menu.h"
#include "companion/lyrics.h"
#include "core/change_flags.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/play_state.h"
#include "display/status_panel.h"
#include "driver/polling.h"
#include "roof/main_loop.h"

namespace kobri {

void RefreshDisplay() {
    PollDriverIntoChangeFlags();
    if (ChangeFlags & change::MusicName) DrawMemoLines();
    if (ChangeFlags & change::NewMusic) ResetLyrics();
    if (ChangeFlags != 0) UpdatePlayState(ChangeFlags);
    if (!lyrics.open && driverMirror.playing && (ChangeFlags & change::NewMusic)) LocateLyrics();
    if (lyrics.open) PumpLyrics();
    WatchPolledFields(LyricsFollowPosition(), LyricsPositionFrom());
    DrawFunctionKeyLabels(input_state.shift_held);
    // Cleared before the menu runs, not after: the redraw its command asks for (7FFFh, the
    // cells its key prompt covered) belongs to the next pass.
    ChangeFlags = 0;
    // It runs to its end before the pass goes on.
    if (input_state.grph_alone || core_state.menu_request) ShowUserMenu();
}

}  // namespace kobri
