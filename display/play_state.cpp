/*
 * Copies the driver mirror into the moving fields of the status panel and prints the memo lines
 * through the console. UpdatePlayState redraws the measure on each call and the other fields when
 * their change bit is set, with numbers going through PutNumber. DrawMemoLines fetches a memo,
 * cuts it with FitToColumns and then passes it to BlankControlBytes. Both helpers count character
 * widths in the same way, which keeps a memo within its 66 columns.
 */
#include "display/play_state.h"

#include <array>

#include "config/browser_directory.h"
#include "core/change_flags.h"
#include "core/zuno.h"
#include "display/standard_output.h"
#include "display/text_screen.h"
#include "driver/driver_access.h"
#include "driver/playback.h"
#include "driver/polling.h"
#include "platform/sjis.h"

namespace kobri {

namespace {

constexpr uint16_t MaskedAttribute = 0x0421;    // blue
constexpr uint16_t UnmaskedAttribute = 0x04E1;  // white
constexpr int MemoColumns = 66;
constexpr uint8_t MemoColumn = 13;

using platform::shift_jis::IsLeadByte;
// The half-width double-byte characters: Shift-JIS 8540h-869Eh.
constexpr bool IsHalfWidthPair(uint8_t lead, uint8_t trail) { return lead == 0x85 || (lead == 0x86 && trail <= 0x9F); }
constexpr bool IsControlByte(uint8_t b) { return b < 0x20 || b == 0x7F; }

}  // namespace

// A memo comes from a music file: a control byte in it would move the console's cursor
// or switch the console (ESC), so each becomes a blank. A character whose trail byte is a
// control byte becomes blanks as wide as it was counted, so the line keeps its width.
Text<255> BlankControlBytes(const Text<255>& text) {
    Text<255> out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        // A pair is handled as one unit. A lead byte at the very end is copied as it is; on the
        // memo path FitToColumns has already removed it.
        if (IsLeadByte(b) && i + 1 < text.size()) {
            const uint8_t trail = static_cast<uint8_t>(text[i + 1]);
            if (IsControlByte(trail)) {
                // 85h 1Bh becomes one blank, 88h 1Bh two.
                out.Append(IsHalfWidthPair(b, trail) ? " " : "  ");
            } else {
                out.PushBack(static_cast<char>(b));
                out.PushBack(static_cast<char>(trail));
            }
            i += 2;
        } else {
            out.PushBack(IsControlByte(b) ? ' ' : static_cast<char>(b));
            ++i;
        }
    }
    return out;
}

void PutNumber(uint8_t column, uint8_t row, uint16_t value, int16_t digits) {
    if (digits <= 0) return;
    Text<255> text;
    for (int i = 0; i < digits; ++i) text.PushBack('0');
    // Fills from the right and drops what does not fit: 1234 in three digits gives 234, 7 in five
    // gives 00007.
    for (int i = static_cast<int>(text.size()) - 1; i >= 0; --i) {
        text[static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    }
    PutText(column, row, colour::White, PlainFlags, text);
}

Text<255> FitToColumns(std::string_view text, uint16_t width) {
    Text<255> result;
    const Text<255> source(text);
    unsigned columns = 0;
    bool last_was_lead = false;
    uint8_t lead = 0;
    for (size_t i = 0; i < source.size() && columns < width; ++i) {
        const uint8_t b = static_cast<uint8_t>(source[i]);
        const bool is_trail = last_was_lead;
        result.PushBack(static_cast<char>(b));
        // A full-width pair counts one column per byte; a half-width pair counts its lead alone.
        if (!(is_trail && IsHalfWidthPair(lead, b))) ++columns;
        // A trail byte can have the value of a lead byte, so the byte after a lead is not tested
        // as a new lead.
        last_was_lead = !is_trail && IsLeadByte(b);
        lead = b;
    }
    // A lead byte left at the end would join with whatever is printed next. A letter and a
    // full-width character in width 2 leave just the letter.
    if (last_was_lead) result.Truncate(result.size() - 1);
    return result;
}

void UpdatePlayState(uint16_t flags) {
    const DriverMirror& m = driverMirror;

    if ((flags & change::Directory) && IsZunoResident()) {
        Text<40> line;
        // From 39 bytes on, the text is cut to 38 plus two dots; shorter text is padded to 40 to
        // cover what was there before.
        if (browserDirectory.size() > 38) {
            line = browserDirectory.view().substr(0, 38);
            line.Append("..");
        } else {
            line = browserDirectory.view();
            while (line.size() < 40) line.PushBack(' ');
        }
        PutText(2, 1, colour::White, PlainFlags, line);
    }

    PutNumber(14, 5, m.measure, 5);

    if (flags & change::OverallVolume) PutNumber(6, 5, m.overallVolume, 3);

    if (flags & change::PlayState) {
        // Paused wins over playing. The words are all five characters long, so each one covers the
        // last.
        if (m.paused) PutText(22, 5, colour::Magenta, PlainFlags, "Pause");
        else if (m.playing) PutText(22, 5, colour::Green, PlainFlags, "Play ");
        else PutText(22, 5, colour::Red, PlainFlags, "Stop ");
    }

    if ((flags & change::Companion) && DetectPdr()) {
        PutText(28, 5, colour::White, PlainFlags, pdrDouble ? "Double" : "Single");
        PutText(37, 5, colour::White, PlainFlags, ppsOn ? "On " : "Off");
    }

    if (flags & change::PartMask) {
        for (uint16_t i = 0; i <= 10; ++i) {
            const uint16_t attribute = m.partMasked[i] ? MaskedAttribute : UnmaskedAttribute;
            // Two cells are coloured per part; the third, the gap before the next part, keeps its
            // attribute.
            WriteAttribute(static_cast<uint16_t>(47 + 3 * i), 5, attribute);
            WriteAttribute(static_cast<uint16_t>(48 + 3 * i), 5, attribute);
        }
    }

    if (flags & change::SourceVolume) {
        for (uint8_t k = 0; k < 4; ++k) PutNumber(static_cast<uint8_t>(6 + 9 * k), 3, m.sourceVolume[k], 3);
    }
}

void DrawMemoLines() {
    static constexpr std::string_view blanks = "                                                                  ";
    static_assert(blanks.size() == MemoColumns);
    for (uint16_t n = 1; n <= 4; ++n) {
        const Text<255> memo = GetMemo(n);
        LocateCursor(MemoColumn, static_cast<uint16_t>(6 + n));
        WriteStandardOutput(blanks);
        // Writing the blanks moved the cursor, so it is placed again.
        LocateCursor(MemoColumn, static_cast<uint16_t>(6 + n));
        WriteStandardOutput(BlankControlBytes(FitToColumns(memo, MemoColumns)));
    }
}

}  // namespace kobri
