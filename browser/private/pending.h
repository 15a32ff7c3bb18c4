// Stand-ins for the operations of other Parts that the browser and the configuration call
// but that are not in the program yet: the EMS calls and the file-table handle, the input
// polls, the screen copies, ChangeFlags, the command line and the environment. Each follows its Part's
// contract closely enough for the browser's own tests; each goes when its Part lands and
// the calls switch to the real operation. Nothing here is used by interrupt-time code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace kobri::pending {

// --- the command line and the environment (the DOS run time) --------------------------------
inline std::vector<std::string> command_line_arguments;  // after the program's name
inline Text<255> program_path;                            // as DOS started the program
inline std::vector<std::pair<std::string, std::string>> environment;
bool GetEnvironment(std::string_view name, Text<255>& value);

// --- change flags (Part 2.3) -----------------------------------------------------------------
inline uint16_t change_flags = 0;

// --- expanded memory (Parts 1.1, 1.4) --------------------------------------------------------
inline uint16_t file_table_handle = 0;
void EmsMap(uint16_t handle, uint16_t logical_page, uint8_t physical_page);
uint16_t EmsFrameSegment();
void SaveScreen();
void RestoreScreen();

// --- input (Part 1.2) ----------------------------------------------------------------------
struct InputPoll {
    bool key_available = false;
    uint8_t scan_code = 0;
    bool left_button = false;
    bool right_button = false;
    uint8_t mouse_column = 0;
    uint8_t mouse_row = 0;
};
// Where polls come from; without a source every poll reads as ESC, so no wait can hang.
inline std::function<InputPoll()> input_source;
InputPoll PollInput();
void FlushInput();
void InstallMouse();
void RemoveMouse();
char ScanToChar(uint8_t scan_code);

}  // namespace kobri::pending
