// The moving fields of the status panel: the play state, the volumes, the measure
// counter, the PDR and PPS words, the part-mask colours, the browser directory (only
// while "zuno" is resident) and the four memo lines. Stateless: each field is drawn
// from the driver mirror when its ChangeFlags bit asks for it.
//
//   field                     row  columns      form
//   source volumes 1-4        3    6 15 24 33   3 digits, white
//   overall volume            5    6            3 digits, white
//   measure                   5    14           5 digits, white
//   play state                5    22           "Pause" magenta / "Play " green / "Stop " red
//   PDR mode                  5    28           "Double" / "Single"
//   PPS                       5    37           "On " / "Off"
//   part i mask               5    47+3i, 48+3i attribute 0421h masked, 04E1h not
//   browser directory         1    2            40 cells, white
//   memo n                    6+n  13           up to 66 columns, through the console
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/polling.h"
#include "platform/text.h"

namespace kobri {

void UpdatePlayState(uint16_t flags);
void DrawMemoLines();
// The last `digits` decimal places of value, with leading zeros, white.
void PutNumber(uint8_t column, uint8_t row, uint16_t value, int16_t digits);
// The longest run of whole characters from the start of text that fits into width columns.
Text<255> FitToColumns(std::string_view text, uint16_t width);
// Text from a file for the console: each control byte a blank, a double-byte character
// whose trail is a control byte as many blanks as it is wide.
Text<255> BlankControlBytes(const Text<255>& text);

}  // namespace kobri
