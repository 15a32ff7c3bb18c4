// The size of the PC-98's text screen and of the display under it, in one place: the
// text planes, the renderer, the mouse, the decoder's clicks and the screen's picture all
// measure by these. The rows are a setting (20 or 25); the width never changes.
#pragma once

namespace kobri::platform::screen {

inline constexpr int Columns = 80;
inline constexpr int MaxRows = 25;
// The display in dots: 640 x 400, each text cell 8 dots wide.
inline constexpr int PixelWidth = 640;
inline constexpr int PixelHeight = 400;

}  // namespace kobri::platform::screen
