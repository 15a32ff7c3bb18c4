#include "core/refresh_display.h"

#include "core/input.h"
#include "core/main_loop.h"
#include "core/program_state.h"
#include "display/play_state.h"
#include "display/status_panel.h"
#include "driver/polling.h"

namespace kobri {

void RefreshDisplay() {
    PollDriverIntoChangeFlags();
    if (ChangeFlags & change::MusicName) DrawMemoLines();
    // 3. ResetLyrics: with the lyrics.
    if (ChangeFlags != 0) UpdatePlayState(ChangeFlags);
    // 5-6. LocateLyrics, PumpLyrics: with the lyrics.
    DrawFunctionKeyLabels(input_state.shift_held);
    // 8. ShowUserMenu: with the user menu.
    ChangeFlags = 0;
}

}  // namespace kobri
