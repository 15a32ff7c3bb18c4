// The commands on the current entry (open, view, edit, copy, rename, delete, and opening
// a clicked list line) and the title listing, as dispatch descriptors (core/command.h).
#pragma once

#include "browser/browser_commands.h"
#include "browser/file_list.h"
#include "commands/file_operations.h"
#include "commands/open_view_edit.h"
#include "commands/title_listing.h"
#include "core/command.h"

namespace kobri::command {

namespace entry {
inline void View(const Invocation& i) { kobri::ViewWith(i.arg); }
// The current entry: the cursor's column and the table row top + row in page.
template <void (*Operation)(uint8_t, int)>
void OnCurrentEntry(const Invocation&) {
    Operation(list_cursor.column, list_cursor.top + list_cursor.row_in_page);
}
}  // namespace entry

inline constexpr Command OpenEntry{.name = "OpenEntry", .exec = Call<kobri::OpenEntry>};
namespace entry {
// A click on a list line: the entry there becomes current and is opened.
inline void OpenClicked(const Invocation& i) {
    if (SelectClickedSlot(i)) InvokeCommand(OpenEntry, i.x, i.y);
}
}  // namespace entry
inline constexpr Command EditEntry{.name = "EditEntry", .exec = Call<kobri::EditEntry>};
inline constexpr Command CopyEntry{.name = "CopyEntry", .exec = entry::OnCurrentEntry<kobri::CopyEntry>};
inline constexpr Command DeleteEntry{.name = "DeleteEntry", .exec = entry::OnCurrentEntry<kobri::DeleteEntry>};
inline constexpr Command RenameEntry{.name = "RenameEntry", .exec = entry::OnCurrentEntry<kobri::RenameEntry>};
inline constexpr Command ListTitle{.name = "ListTitle", .exec = Call<kobri::ListTitle>};
inline constexpr Command ListOpen{.name = "list open", .exec = entry::OpenClicked};
// viewer: 1 VIEWER, 2 VIEWER2.
constexpr Command ViewWith(int viewer) { return {.name = "ViewWith", .exec = entry::View, .arg = viewer}; }

}  // namespace kobri::command
