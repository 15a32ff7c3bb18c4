/*
 * Acts on the entry under the list cursor, whose command field decides whether it is run, entered
 * or edited; the viewers ignore the entry.
 */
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
#include "display/play_state.h"
#include "display/standard_output.h"

namespace kobri {

namespace {

FileEntry CurrentEntry() {
    // Mapping comes before the read; returning by value gives callers a copy that outlasts the
    // rescan after a child.
    MapFileTable();
    return EntryAt(list_cursor.column, list_cursor.top + list_cursor.row_in_page);
}

}  // namespace

void OpenEntry() {
    DrawCursorReversed();
    const FileEntry entry = CurrentEntry();
    // The parent entry carries DirectoryMarker too, so its name is tested before EnterDirectory.
    if (entry.command != DirectoryMarker) RunConfiguredCommand(entry.command.view());
    else if (entry.name == ParentLabel) GoToParent();
    else EnterDirectory(entry.name.view());
}

void ViewWith(int viewer) {
    // Any value but 2 selects the first viewer.
    RunFullScreenCommand(viewer == 2 ? configuration.viewer2.view() : configuration.viewer.view());
}

void EditEntry() {
    const FileEntry entry = CurrentEntry();
    if (entry.command == DirectoryMarker) return;
    // Appending to a copy leaves the stored editor command unchanged for later runs.
    Text<255> line = start_up_environment.editor_command;
    line.PushBack(' ');
    line.Append(entry.name.view());
    RunFullScreenCommand(line.view());
}

}  // namespace kobri
