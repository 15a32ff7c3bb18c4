#include "core/startup.h"

#include <string_view>

#include "core/ems_store.h"
#include "core/program_state.h"
#include "display/glyphs.h"
#include "display/play_state.h"
#include "display/status_panel.h"
#include "driver/driver_access.h"
#include "driver/polling.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/host/host_program.h"
#include "platform/pc98.h"

namespace kobri {

namespace {

using platform::Intr;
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

constexpr std::string_view ShutDownEscapes = "\x1b" "1" "\x1b" "3" "\x1b[>1l" "\x1b[>5l" "\x1b[2J" "\r\n";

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

// The DOS idle interrupt. Until the keyboard poll (which issues it) is in the loop, the
// loop issues it itself, so it yields to resident software and the host can block.
void IdleInterrupt() {
    RegisterBlock r;
    Intr(0x28, r);
}

RegisterBlock Dos(uint16_t ax, uint16_t bx = 0) {
    RegisterBlock r;
    r.ax = ax;
    r.bx = bx;
    Intr(0x21, r);
    return r;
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
    if (!platform::host::HostTerminalPresent()) return Fail(NoTerminal);

    if (!AllocateHandles()) return Fail(EmsRefused);

    // 6-8. SetUpEnvironment, LoadConfiguration, ApplyCommandLineOptions: with the configuration.
    SetUpScreen();
    // 10. ScanDirectory: with the file browser.
    DrawStatusPanel();
    // 12-13. ResumeMeters, InstallMouse: with the level meters and the mouse.
    DrawMemoLines();
    // 15. DrawList, DrawCursor: with the file list.

    MainLoop();
    ShutDown();
    return 0;
}

void MainLoop() {
    for (;;) {
        // 1-2. PollKeyboard and PollMouse (they issue the idle interrupt) come with the
        // input code; until then the loop yields here itself.
        IdleInterrupt();
        RefreshDisplay();
        // 4-7. Dispatch of clicks and keys, FlushInput: with the input code.
        // Until the keyboard poll lands, a host quit stands for the ESC it will read.
        if (platform::Pc().HostQuitRequested()) core_state.quit_request = true;
        if (core_state.quit_request) return;
    }
}

void RefreshDisplay() {
    // 1. PollDriver into ChangeFlags (unless FFFFh): with the driver polling.
    if (ChangeFlags & change::MusicName) DrawMemoLines();
    // 3. ResetLyrics: with the lyrics.
    if (ChangeFlags != 0) UpdatePlayState(ChangeFlags);
    // 5-6. LocateLyrics, PumpLyrics: with the lyrics.
    // The shifted labels while SHIFT counts as held: the input code gives that state.
    DrawFunctionKeyLabels(false);
    // 8. ShowUserMenu: with the user menu.
    ChangeFlags = 0;
}

void ShutDown() {
    // 1-2. Back to the start-up directory, "KOBRI.ERR" removed: with the configuration's
    // directories.
    EmsFree(core_state.screen_handle);
    EmsFree(core_state.file_table_handle);
    // 4. PauseMeters: with the level meters.
    if (IsZunoResident()) RestoreGraphicsArea();
    // 6-7. RemoveMouse, RemoveMeterHook: with the mouse and the level meters.
    RestoreGlyphs();
    WriteStandardOutput(ShutDownEscapes);
    // 10-11. The hook warning and the master mask: with the level meters and the input code.
}

bool IsZunoResident() {
    constexpr uint8_t LinkSaved = 0x0A;  // bits 1 and 3
    uint8_t state = 0;
    if (Dos(0x3000).al() >= 5) {
        state = LinkSaved;
        state |= Dos(0x5802).al() & 1;
        Dos(0x5803, 1);
    }

    const RegisterBlock lists = Dos(0x5200);
    uint32_t block = platform::PeekWord(lists.es, static_cast<uint16_t>(lists.bx - 2));
    bool found = false;
    // Segments only grow along a sound chain; one that would pass FFFFh has wrapped
    // around and ends the walk, as does a type byte that is neither "M" nor "Z".
    while (block <= 0xFFFF) {
        const auto s = static_cast<uint16_t>(block);
        const uint8_t type = platform::PeekByte(s, 0);
        if (type != 'M') break;  // "Z": the last block is not examined
        if (platform::PeekWord(s, 1) != 0 && platform::PeekByte(s, 0x10) == 'z' && platform::PeekByte(s, 0x11) == 'u' &&
            platform::PeekByte(s, 0x12) == 'n' && platform::PeekByte(s, 0x13) == 'o') {
            found = true;
            break;
        }
        block += uint32_t{platform::PeekWord(s, 3)} + 1;
    }

    if ((state & LinkSaved) == LinkSaved) Dos(0x5803, state & 1);
    return found;
}

}  // namespace kobri
