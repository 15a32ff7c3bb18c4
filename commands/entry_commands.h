// The commands on the current entry (open, view, edit, copy, rename, delete) and the title
// listing, as dispatch descriptors (core/command.h). Not bound yet: each does nothing
// until its routine is written into its descriptor here.
#pragma once

#include "core/command.h"

namespace kobri::command {

inline constexpr Command OpenEntry{.name = "OpenEntry"};
inline constexpr Command EditEntry{.name = "EditEntry"};
inline constexpr Command CopyEntry{.name = "CopyEntry"};
inline constexpr Command DeleteEntry{.name = "DeleteEntry"};
inline constexpr Command RenameEntry{.name = "RenameEntry"};
inline constexpr Command ListTitle{.name = "ListTitle"};
// viewer: 1 VIEWER, 2 VIEWER2.
constexpr Command ViewWith(int viewer) { return {.name = "ViewWith", .arg = viewer}; }

}  // namespace kobri::command
