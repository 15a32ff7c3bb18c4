// The karaoke line of the status panel: the tune's ".KAR" file followed line by line as
// the driver's measure and position reach the time written in front of each line.
//
//   karaoke file: DOS text, Shift-JIS, CR LF; a line whose first character is "0"-"9"
//   or "-" is timed, every other line is skipped
//   timed line:   [-]measure[,tick] <blanks or tabs> text[\]
//                 a final "\" joins the next timed line's text to this one
//   lyric line:   row 11, columns 13-76 (64 bytes through the console); 13-77 cleared
//
// One lyrics state for the program. `ResetLyrics` closes and blanks; `LocateLyrics` opens
// the file of the tune now playing; `PumpLyrics` runs on every pass while it is open and
// reads at most one timed line (with the untimed lines before it) per pass.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos.h"
#include "platform/sjis.h"
#include "platform/text.h"

namespace kobri {

inline constexpr uint8_t LyricRow = 11;
inline constexpr uint8_t LyricColumn = 13;
inline constexpr size_t LyricBytes = 64;
inline constexpr size_t LyricTextLimit = 80;

struct LyricsState {
    platform::dos::TextReader file;
    bool open = false;
    Text<12> looked_up_name;         // the music name the file was opened for
    Text<LyricTextLimit> pending;    // next line to show, 64 bytes once read
    uint16_t due_measure = 0;
    uint16_t due_tick = 0;
    bool shown = false;              // pending has been shown: read the next timed line
    bool continued = false;          // the last text ended with "\": join the next one
};

inline LyricsState lyrics = {};

void ResetLyrics();
void LocateLyrics();
void PumpLyrics();
void ShowLyricIfDue();
// Whether the next line can come due before the measure counter moves, so that the
// position in the measure must wake the main loop: a line waiting for this measure (or an
// earlier one). A line due in a later measure waits for the counter alone.
bool LyricsFollowPosition();
// While it does, the tick of the measure from which the position matters: the line's own
// in its measure, 0 when its measure is already past (it shows at the next pass).
uint16_t LyricsPositionFrom();

// The program's reset (tests, start): the state of program load, with no screen write.
void ResetLyricsState();

// --- the pieces, for the tests and the fuzz target ------------------------------------
// The karaoke name of a music name: up to and including its last ".", then "KAR"; a name
// without "." gets ".KAR". Empty when the name could reach outside the directory it is
// looked for in or would be taken as a search pattern (a driver gives any 12 bytes).
Text<12> KaraokeName(std::string_view music_name);
// Whether `text` ends with a backslash that is a character of its own, not the trail
// byte of a double-byte character: the Shift-JIS layer's.
using platform::shift_jis::EndsWithBackslash;
// A time code: leading "-" dropped, measure[,tick], each digit its code minus 30h,
// wrapping at 16 bits.
struct LyricTime {
    uint16_t measure = 0;
    uint16_t tick = 0;
};
LyricTime ReadLyricTime(std::string_view code);
// Cut to 64 bytes without leaving half a double-byte character, padded with blanks.
Text<LyricTextLimit> FitLyric(std::string_view text);

}  // namespace kobri
