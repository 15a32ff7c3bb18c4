// The commands on the current entry (open, view, edit, copy, rename, delete) and the title
// listing, as dispatch descriptors (core/command.h). Those without `exec` are not bound
// yet: each does nothing until its routine is written into its descriptor here.
#pragma once

#include "commands/open_view_edit.h"
#include "commands/title_listing.h"
#include "core/command.h"

namespace kobri::command {

namespace entry {
inline void View(const Invocation& i) { kobri::ViewWith(i.arg); }
}  // namespace entry

inline constexpr Command OpenEntry{.name = "OpenEntry", .exec = Call<kobri::OpenEntry>};
inline constexpr Command EditEntry{.name = "EditEntry", .exec = Call<kobri::EditEntry>};
inline constexpr Command CopyEntry{.name = "CopyEntry"};
inline constexpr Command DeleteEntry{.name = "DeleteEntry"};
inline constexpr Command RenameEntry{.name = "RenameEntry"};
inline constexpr Command ListTitle{.name = "ListTitle", .exec = Call<kobri::ListTitle>};
// viewer: 1 VIEWER, 2 VIEWER2.
constexpr Command ViewWith(int viewer) { return {.name = "ViewWith", .exec = entry::View, .arg = viewer}; }

}  // namespace kobri::command
