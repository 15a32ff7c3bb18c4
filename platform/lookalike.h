// How single cells of the PC-98 text screen look on a Unicode terminal: the single-byte
// graphic characters through a table of look-alikes, and which characters a terminal may
// draw at a width other than the one the PC-98 gives them.
#pragma once

#include <cstdint>

namespace kobri::platform {

// The Unicode look-alike of a single-byte character code (00h-FFh) as the PC-98 shows it
// in one cell: ASCII, half-width katakana, the graphic characters. Never a wide character.
char32_t SingleByteLookalike(uint8_t code);

// A character every terminal draws one column wide (ASCII, half-width katakana, braille).
bool SurelyNarrow(char32_t c);
// A character every terminal draws two columns wide (CJK, kana, full-width forms).
bool SurelyWide(char32_t c);

}  // namespace kobri::platform
