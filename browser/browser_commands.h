// The browser's commands as dispatch descriptors (core/command.h): the cursor moves, the
// pages, the parent directory, the drive pop-up, and the clicks on the list.
#pragma once

#include "browser/directories.h"
#include "browser/file_list.h"
#include "core/command.h"

namespace kobri::command {

// A click on a list line (the cell in the invocation): the slot at table column x div 16
// of that line, when it holds a name, becomes current; false when it holds none. ListOpen
// (commands/entry_commands.h) then opens it.
bool SelectClickedSlot(const Invocation& i);
void SelectClickedEntry(const Invocation& i);

inline constexpr Command GoToParent{.name = "GoToParent", .exec = Call<kobri::GoToParent>};
inline constexpr Command NextPage{.name = "NextPage", .exec = Call<kobri::NextPage>};
inline constexpr Command PreviousPage{.name = "PreviousPage", .exec = Call<kobri::PreviousPage>};
inline constexpr Command MoveUp{.name = "MoveUp", .exec = Call<kobri::MoveUp>};
inline constexpr Command MoveLeft{.name = "MoveLeft", .exec = Call<kobri::MoveLeft>};
inline constexpr Command MoveRight{.name = "MoveRight", .exec = Call<kobri::MoveRight>};
inline constexpr Command MoveDown{.name = "MoveDown", .exec = Call<kobri::MoveDown>};
inline constexpr Command ChooseDrive{.name = "ChooseDrive", .exec = Call<kobri::ChooseDrive>};
inline constexpr Command ListSelect{.name = "list select", .exec = SelectClickedEntry};

}  // namespace kobri::command
