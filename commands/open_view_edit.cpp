#include "commands/open_view_edit.h"

#include <string_view>

#include "browser/directories.h"
#include "browser/file_list.h"
#include "browser/file_table.h"
#include "commands/child_programs.h"
#include "config/configuration.h"
#include "config/rules.h"
#include "core/ems_store.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/meters.h"
#include "display/play_state.h"
#include "display/standard_output.h"

namespace kobri {

namespace {

FileEntry CurrentEntry() {
    MapFileTable();
    return EntryAt(list_cursor.column, list_cursor.top + list_cursor.row_in_page);
}

// A full-screen child with no key wait, and the way back: the panel from the saved
// screen with its moving fields redrawn at once, then the list.
void RunFullScreen(std::string_view command_line) {
    LeaveScreen();
    RunCommand(false, command_line);
    WriteStandardOutput(ReturnScreenEscapes);
    SettleInBrowserDirectory();
    ScanDirectory();
    ChangeFlags = RedrawEverything;
    RestoreScreen();
    DrawMemoLines();
    UpdatePlayState(ChangeFlags);
    if (meter_state.installed) ResumeMeters();
    InstallMouse();
    RedrawList();
}

}  // namespace

void OpenEntry() {
    DrawCursorReversed();
    const FileEntry entry = CurrentEntry();
    if (entry.command != DirectoryMarker) RunConfiguredCommand(entry.command.view());
    else if (entry.name == ParentLabel) GoToParent();
    else EnterDirectory(entry.name.view());
}

void ViewWith(int viewer) {
    RunFullScreen(viewer == 2 ? configuration.viewer2.view() : configuration.viewer.view());
}

void EditEntry() {
    const FileEntry entry = CurrentEntry();
    if (entry.command == DirectoryMarker) return;
    Text<255> line = start_up_environment.editor_command;
    line.PushBack(' ');
    line.Append(entry.name.view());
    RunFullScreen(line.view());
}

}  // namespace kobri
