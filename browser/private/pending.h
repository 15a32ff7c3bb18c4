// Stand-ins for the operations of other Parts that the browser and the configuration call
// but that are not in the program yet: the text primitives, the EMS calls, the input
// polls, the screen copies, ChangeFlags and the screen geometry. Each follows its Part's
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

// --- driver (Part 2.1), start-up (Part 1.1), environment (the DOS run time) ------------------
bool DetectPdr();
inline bool zuno_resident = false;
inline std::vector<std::string> command_line_arguments;  // after the program's name
inline Text<255> program_path;                            // as DOS started the program
inline std::vector<std::pair<std::string, std::string>> environment;
bool GetEnvironment(std::string_view name, Text<255>& value);
// Standard output (messages and escape strings), through DOS handle 1.
void WriteStdout(std::string_view text);

// --- text screen (Part 3.1) -----------------------------------------------------------------
uint16_t TextAttribute(uint8_t colour, uint8_t flags);
void PutText(uint8_t column, uint8_t row, uint8_t colour, uint8_t flags, std::string_view text);
void ClearArea(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);
void DrawBox(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);

// --- geometry (Part 3.2) and change flags (Part 2.3) ------------------------------------------
inline uint8_t page_last_row = 10;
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
