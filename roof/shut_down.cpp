#include "roof/shut_down.h"

#include <string_view>

#include "config/configuration.h"
#include "core/ems_store.h"
#include "core/input.h"
#include "core/program_state.h"
#include "core/zuno.h"
#include "display/glyphs.h"
#include "display/meters.h"
#include "display/status_panel.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dos_files.h"

namespace kobri {

namespace {

constexpr std::string_view ShutDownEscapes = "\x1b" "1" "\x1b" "3" "\x1b[>1l" "\x1b[>5l" "\x1b[2J" "\r\n";

// Back to the drive and directory the program started in; a directory that is gone is
// passed over.
void ReturnToStartUpDirectory() {
    const Text<255>& directory = start_up_environment.start_up_directory;
    if (directory.size() < 2 || directory[1] != ':') return;
    platform::dos::Files().SelectDisk(static_cast<uint8_t>(directory[0] - 'A'));
    platform::dos::Files().ChangeDirectory(directory.view());
}

// "KOBRI.ERR" in the program directory, as an ordinary file, deleted when it is there; a
// deletion that fails is passed over.
void RemoveErrorFile() {
    if (start_up_environment.program_directory.empty()) return;  // on no drive: nothing of ours
    if (start_up_environment.program_directory_shared) return;   // what is there is not ours
    Text<255> name = start_up_environment.program_directory;
    name.Append("KOBRI.ERR");
    platform::dos::FindData found;
    if (platform::dos::Files().FindFirst(name.view(), 0, found) == platform::dos::DosError::None)
        platform::dos::Files().Erase(name.view());
}

}  // namespace

void ShutDown() {
    ReturnToStartUpDirectory();
    RemoveErrorFile();
    EmsFree(core_state.screen_handle);
    EmsFree(core_state.file_table_handle);
    if (meter_state.installed) PauseMeters();
    if (IsZunoResident()) RestoreGraphicsArea();
    RemoveMouse();
    const bool hook_lost = meter_state.installed && RemoveMeterHook() != 0;
    RestoreGlyphs();
    platform::WriteStandardOutput(ShutDownEscapes);
    if (hook_lost) {
        platform::WriteStandardOutput(MeterHookLostWarning);
        platform::WriteStandardOutput("\r\n");
    }
    RestoreMasterMask();
}

}  // namespace kobri
