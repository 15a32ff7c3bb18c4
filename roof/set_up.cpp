#include "roof/set_up.h"

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "commands/child_programs.h"
#include "companion/lyrics.h"
#include "config/configuration.h"
#include "config/rules.h"
#include "core/change_flags.h"
#include "core/input.h"
#include "core/program_state.h"
#include "core/zuno.h"
#include "display/glyphs.h"
#include "display/meters.h"
#include "display/status_panel.h"
#include "display/text_screen.h"
#include "driver/driver_access.h"
#include "driver/playback.h"
#include "driver/polling.h"
#include "roof/main_loop.h"

namespace kobri {

void SetUpEnvironment() {
    BuildFrameLines();
    ReadStartUpEnvironment();
    TakeDriverWorkAddresses();
    ClearPassState();
    ResetLyrics();
    ReadCompanionSwitches();
    configuration.level_meters = !IsZunoResident();
    ClearPartMasks();
    BuildFileTable();
}

bool LoadConfiguration() {
    MapFileTable();
    ClearFileTable();
    ResetListCursor();
    return ReadConfigurationFile();
}

// The messages of a reload go over the program's screen (and may scroll it away): once
// they are written, a key is awaited so they can be read, and then the whole screen is
// drawn again, frame and panel (the next pass fills every field) and the list.
void ReloadConfiguration() {
    ClearConfigurationMessages();
    LoadConfiguration();
    if (ConfigurationMessagesWritten() > 0) {
        WaitAnyKey();
        FlushInput();
        ClearArea(0, 0, LastScreenColumn, LastTextRow());
        DrawStatusPanel();
        ChangeFlags = RedrawEverything;
    }
    RescanAndRedrawList();
}

void ResetProgramState() {
    ResetCoreState();
    ResetDriverAccess();
    ResetStatusPanel();
    ResetGlyphs();
    ResetMeters();
    ResetInput();
    ResetPolling();
    ResetPlayback();
    ResetRuleTables();
    ResetFileTable();
    ResetListCursor();
    ResetConfiguration();
    ResetLyricsState();
}

}  // namespace kobri
