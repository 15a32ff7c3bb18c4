// Whether the terminal draws pixels, learnt from its own answers and never waited for.
//
// With KOBRI_GLYPHS=auto the first frame carries the kitty graphics query, the cell and
// text-area size requests (CSI 16 t, CSI 14 t) and a device status request (CSI 5 n) last:
// a terminal answers in order, so once the status answer is in, every other answer that
// will ever come is in too. The primary device attributes asked at set-up come before them
// all. Until then, and wherever the answers offer neither protocol, glyphs stay text.
// Inside tmux or screen (which pass neither protocol through), on the Linux console and
// on a dumb terminal, auto asks nothing and stays text. kitty and sixel are used at once,
// asking only the sizes; text asks nothing. Pure.
#pragma once

#include <string_view>

#include "platform/host/pixel_glyphs.h"
#include "platform/host/terminal_decoder.h"
#include "platform/settings.h"

namespace kobri::platform::host {

inline constexpr std::string_view PixelQueries = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[14t\x1b[5n";
inline constexpr std::string_view SizeQueries = "\x1b[16t\x1b[14t\x1b[5n";

// Whether auto may ask: from $TERM, $TMUX and $STY (screen's), null when unset.
bool MayAskForPixels(const char* term, const char* tmux, const char* sty);

// What the first frame asks, for a setting where auto may or may not ask.
std::string_view FirstQueries(GlyphDrawing setting, bool may_ask);

// How glyphs are drawn before any answer, and once the status answer is in.
PixelMode PixelModeBeforeAnswers(GlyphDrawing setting);
PixelMode PixelModeFromAnswers(GlyphDrawing setting, const GraphicsReplies& replies);

// The cell in pixels: the cell report; else the text area over the terminal's columns
// and rows; else the pixel size the window-size call gives (many terminals fill it);
// else unknown.
CellSize CellSizeOf(const GraphicsReplies& replies, int columns, int rows, int x_pixels, int y_pixels);

}  // namespace kobri::platform::host
