/*
 * Chooses which pixel queries to send, then turns the terminal's replies into a drawing mode and a
 * cell size. Nothing is stored here: the caller carries the may-ask verdict into the query choice
 * and the decoder's replies into the later calls.
 */
#include "platform/host/terminal_graphics.h"

#include <string>

namespace kobri::platform::host {

// FirstQueries sends either string whole, so the two literals must stay in step.
static_assert(PixelQueries.substr(0, kitty::Query.size()) == kitty::Query);
static_assert(PixelQueries.substr(kitty::Query.size()) == SizeQueries);

bool MayAskForPixels(const char* term, const char* tmux, const char* sty) {
    if ((tmux && *tmux) || (sty && *sty)) return false;
    const std::string t = term ? term : "";
    if (t.empty() || t == "dumb" || t == "linux") return false;
    // rfind from position 0 is a prefix test: "screen-256color" is refused, "xterm" passes.
    return t.rfind("tmux", 0) != 0 && t.rfind("screen", 0) != 0;
}

std::string_view FirstQueries(GlyphDrawing setting, bool may_ask) {
    switch (setting) {
        case GlyphDrawing::Auto: return may_ask ? PixelQueries : std::string_view();
        case GlyphDrawing::Kitty:
        case GlyphDrawing::Sixel: return SizeQueries;
        case GlyphDrawing::Text: break;
    }
    return {};
}

PixelMode PixelModeBeforeAnswers(GlyphDrawing setting) {
    for (const GlyphProtocolRow& row : GlyphProtocols())
        if (row.setting == setting) return row.mode;
    return PixelMode::Text;
}

PixelMode PixelModeFromAnswers(GlyphDrawing setting, const GraphicsReplies& replies) {
    if (setting != GlyphDrawing::Auto) return PixelModeBeforeAnswers(setting);
    // The first row offered wins, so table order is the preference.
    for (const GlyphProtocolRow& row : GlyphProtocols())
        if (row.offered(replies)) return row.mode;
    return PixelMode::Text;
}

CellSize CellSizeOf(const GraphicsReplies& replies, int columns, int rows, int x_pixels, int y_pixels) {
    if (replies.cell_width > 0 && replies.cell_height > 0) return {replies.cell_width, replies.cell_height};
    if (columns > 0 && rows > 0) {
        // Requiring a pixel per column and row keeps the quotients above zero; 805x600 over 80x25
        // gives 10x24, remainder dropped.
        if (replies.area_width >= columns && replies.area_height >= rows)
            return {replies.area_width / columns, replies.area_height / rows};
        if (x_pixels >= columns && y_pixels >= rows) return {x_pixels / columns, y_pixels / rows};
    }
    return {};
}

}  // namespace kobri::platform::host
