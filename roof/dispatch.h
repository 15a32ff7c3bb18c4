// Command dispatch: the fixed tables from a key or a screen cell to a command.
//
// Every table is data: a key, a character or a range of cells to a command descriptor
// (core/command.h) that the command's own subsystem exports; the few the program performs
// itself (the quit and menu requests, the stop before quitting, the reload) are
// roof/core_commands.h's.
#pragma once

#include <cstdint>

#include "core/command.h"

namespace kobri {

void DispatchKey(uint8_t scan_code);
void DispatchClick(uint8_t x, uint8_t y);
void DispatchShiftedClick(uint8_t x, uint8_t y);

// The command a key or a cell reaches (shifted: the SHIFT tables), or nullptr for
// nothing. Dispatch is this lookup followed by the command.
const Command* FindKeyCommand(uint8_t scan_code, bool shifted);
const Command* FindClickCommand(uint8_t x, uint8_t y, bool shifted);

}  // namespace kobri
