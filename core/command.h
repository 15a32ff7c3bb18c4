// A command as the dispatch tables name it: a descriptor with the routine it runs and its
// argument. Each subsystem exports the descriptors of its own commands from a header of
// its folder (`namespace kobri::command`), and the tables in roof/dispatch.cpp are rows of
// keys and cells onto those descriptors. Binding a command is writing its `exec` in the
// subsystem's header; the tables stay as they are.
//
//     // browser/browser_commands.h
//     inline constexpr Command GoToParent{.name = "GoToParent", .exec = Call<kobri::GoToParent>};
//     // a command with an argument: a function of the argument giving the descriptor
//     constexpr Command ViewWith(int viewer) { return {.name = "ViewWith", .exec = ..., .arg = viewer}; }
//
// A descriptor without `exec` does nothing when dispatched.
#pragma once

#include <cstdint>
#include <string_view>

namespace kobri {

struct Invocation {
    int arg = 0;
    uint8_t x = 0;  // the clicked cell, for the list-area commands
    uint8_t y = 0;
};

struct Command {
    std::string_view name;
    void (*exec)(const Invocation&) = nullptr;
    int arg = 0;
};

// The same command: the same routine with the same argument; two without a routine are the
// same when they carry the same name.
constexpr bool SameCommand(const Command& a, const Command& b) {
    return a.exec == b.exec && a.arg == b.arg && (a.exec != nullptr || a.name == b.name);
}

// Runs the command (nothing when it has no routine), with the clicked cell for the list area.
inline void InvokeCommand(const Command& command, uint8_t x = 0, uint8_t y = 0) {
    if (command.exec) command.exec({command.arg, x, y});
}

namespace command {

// `exec` for a command that takes neither argument nor cell: `Call<MoveUp>`.
template <void (*Routine)()>
void Call(const Invocation&) {
    Routine();
}

}  // namespace command

}  // namespace kobri
