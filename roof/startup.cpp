#include "roof/startup.h"

#include <string_view>

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "commands/child_programs.h"
#include "config/configuration.h"
#include "core/ems_store.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/glyphs.h"
#include "display/meters.h"
#include "display/play_state.h"
#include "display/status_panel.h"
#include "driver/driver_access.h"
#include "driver/playback.h"
#include "driver/polling.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/host_services.h"
#include "platform/pc98.h"
#include "roof/main_loop.h"
#include "roof/set_up.h"
#include "roof/shut_down.h"

namespace kobri {

namespace {

using platform::WriteStandardOutput;

constexpr std::string_view LineEnd = "\r\n";

// The banner's title and credits lines.
constexpr std::string_view TitleLine =
    "KOBRI  "
    "\x82\x6f\x82\x6c\x82\x63\x97\x70\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x75\x83\x89\x83\x45\x83\x55"  // ＰＭＤ用ファイルブラウザ
    "  ver2.02";
constexpr std::string_view CreditsLine = "            for Linux terminals, by the KOBRI team   2026/12/20";

// The start-up failures.
constexpr std::string_view PmdNotResident =
    "\x82\x6f\x82\x6c\x82\x63\x82\xaa\x8f\xed\x92\x93\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1";  // ＰＭＤが常駐していません
constexpr std::string_view PmdTooOld =
    "\x82\x6f\x82\x6c\x82\x63\x82\xcd\x76\x65\x72\x34\x2e\x37\x88\xc8\x8d\x7e\x82\xf0\x82\xa8\x8e\x67\x82\xa2"
    "\x82\xad\x82\xbe\x82\xb3\x82\xa2";  // ＰＭＤはver4.7以降をお使いください
constexpr std::string_view ComspecMissing =
    "\x8a\xc2\x8b\xab\x95\xcf\x90\x94\x20\x43\x4f\x4d\x53\x50\x45\x43\x20\x82\xf0\x90\xdd\x92\xe8\x82\xb5\x82\xc4"
    "\x89\xba\x82\xb3\x82\xa2";  // 環境変数 COMSPEC を設定して下さい
constexpr std::string_view NoEmm = "\x82\x64\x82\x6c\x82\x6c\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";  // ＥＭＭがありません
constexpr std::string_view EmsTooSmall =
    "\x82\x64\x82\x6c\x82\x72\x82\xcc\x8b\xf3\x82\xab\x97\x65\x97\xca\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9"
    "\x82\xf1";  // ＥＭＳの空き容量が足りません
constexpr std::string_view EmsRefused =
    "\x82\x64\x82\x6c\x82\x72\x82\xf0\x8a\x6d\x95\xdb\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
    "\x82\xbd";  // ＥＭＳを確保できませんでした
// Not a message of the PC-98 program: here standard input or output may be no terminal.
constexpr std::string_view NoTerminal = "\x92\x5b\x96\x96\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";  // 端末がありません

constexpr uint8_t MinimumPmdVersion = 0x47;
constexpr uint16_t ScreenPages = 2;
constexpr uint16_t FileTablePages = 4;
constexpr EmsName ScreenHandleName = {'K', 'O', 'B', 'R', 'I', ' ', ' ', ' '};
constexpr EmsName FileTableHandleName = {'K', 'O', 'B', 'R', 'I', '_', 'F', ' '};

void WriteLine(std::string_view text) {
    WriteStandardOutput(text);
    WriteStandardOutput(LineEnd);
}

int Fail(std::string_view message) {
    WriteLine(message);
    return 1;
}

void WriteBanner() {
    WriteLine("");
    WriteLine(TitleLine);
    WriteLine(CreditsLine);
    WriteLine("");
}

// Allocates and names both handles; on a refusal gives back what it took.
bool AllocateHandles() {
    if (EmsAllocate(ScreenPages, core_state.screen_handle) != EmsOk) return false;
    EmsSetHandleName(core_state.screen_handle, ScreenHandleName);
    if (EmsAllocate(FileTablePages, core_state.file_table_handle) != EmsOk) {
        EmsFree(core_state.screen_handle);
        return false;
    }
    EmsSetHandleName(core_state.file_table_handle, FileTableHandleName);
    return true;
}

}  // namespace

int StartUp() {
    WriteBanner();

    const DriverIdentity pmd = DetectDriver();
    if (!pmd.resident) return Fail(PmdNotResident);
    if (pmd.version < MinimumPmdVersion) return Fail(PmdTooOld);

    if (!platform::dos::GetEnvironment("COMSPEC", core_state.command_interpreter) ||
        core_state.command_interpreter.empty())
        return Fail(ComspecMissing);

    if (!EmsPresent()) return Fail(NoEmm);
    if (EmsFreePages() < ScreenPages + FileTablePages) return Fail(EmsTooSmall);
    // No terminal to show the screen on: said after the checks, before any page is taken.
    if (!platform::Host().TerminalPresent()) return Fail(NoTerminal);

    if (!AllocateHandles()) return Fail(EmsRefused);

    SetUpEnvironment();
    if (!LoadConfiguration()) {  // its message is written
        EmsFree(core_state.screen_handle);
        EmsFree(core_state.file_table_handle);
        return 1;
    }
    // A host quit while the file was read: nothing on the screen or in the system has
    // changed yet, so the program ends here, as a quit does.
    if (platform::Pc().HostQuitRequested()) {
        EmsFree(core_state.screen_handle);
        EmsFree(core_state.file_table_handle);
        return 0;
    }
    ApplyCommandLineOptions();
    // What the file or the options said stands on the console below the banner, where the
    // screen set-up would cover it at once: it is read first, as after a reload.
    if (ConfigurationMessagesWritten() > 0) WaitAnyKey();
    SetUpScreen();
    ScanDirectory();
    DrawStatusPanel();
    if (meter_state.installed) ResumeMeters();
    DrawMetersNow();
    InstallMouse();
    DrawMemoLines();
    DrawList();
    DrawCursor();

    MainLoop();
    ShutDown();
    return 0;
}

}  // namespace kobri
