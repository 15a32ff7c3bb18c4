// The fixed screen: the console and video set-up, the geometry the file list uses, the
// frame, title, boxes and labels of the status panel, the function-key row and its two
// label texts, and the 200-line graphics switch made while "zuno" is resident.
//
// Screen map, P = pageLastRow (10 on 25 rows, 5 on 20 rows):
//
//   row 0        top border, title in columns 12-65
//   rows 1-3     keyboard strip 1-41 (or the browser directory), meter bars 46-78
//   row 3        source volumes FM SSG PCM RHY 2-37, button VOL/WRT 38-39, CHG 44-45
//   row 4        meter faces 46-78
//   row 5        VOL, BAR (measure), play state, PDR mode, PPS 2-39; REV 44-45;
//                channel header 46-78
//   rows 7-11    Title, Composer, Arranger, Memo, Karaoke labels 2-12, texts 13-78
//   rows 13-13+P the file list 1-78, page-turn marks at column 79 on its first and last row
//   row 14+P     the ten function-key fields 4-75
#pragma once

#include <array>
#include <cstdint>

#include "display/text_screen.h"
#include "platform/text.h"

namespace kobri {

// The frame lines, the title line and the two function-key label texts.
struct FrameTexts {
    std::array<Text<ScreenColumns>, 7> frame_lines = {};  // frame line 1 is [0]
    Text<ScreenColumns> title_line;
    Text<ScreenColumns> function_key_labels;
    Text<ScreenColumns> shifted_function_key_labels;
};

// Field k (1-10) of the function-key row starts at this column of row pageLastRow + 14.
inline constexpr std::array<uint8_t, 10> FunctionKeyFieldColumns = {4, 11, 18, 25, 32, 42, 49, 56, 63, 70};
inline constexpr uint8_t FunctionKeyLabelColumn = 4;
inline constexpr uint8_t ListTopRow = 13;

// Geometry: the list's last row number within the page, and its last column index.
inline uint8_t pageLastRow = 10;
inline uint8_t lastColumn = 4;
inline FrameTexts frameTexts = {};

void BuildFrameLines();
void SetUpScreen();
void DrawStatusPanel();
void SetGraphicsArea();
void RestoreGraphicsArea();

// The label line of the function-key row, plain or shifted; characters only. Written by
// the main loop's refresh on every pass.
void DrawFunctionKeyLabels(bool shifted);

// The last text row as the BIOS gives it (0000:0712h).
uint8_t LastTextRow();

void ResetStatusPanel();

}  // namespace kobri
