// The console. Escapes: ESC[r;cH and ESC[r;cf place the cursor (1-based, row
// first), ESC[H home; ESC[2J clears the planes and homes the cursor; ESC[K erases to the
// end of the line; ESC[nA/B/C/D move; ESC[s/u save and restore; ESC[...m sets the
// attribute (0 plain white, 4 underline, 5 blink, 7 reverse, 8 secret, 30-37 colours in
// ANSI order, 40-47 the same colours reversed, as the PC-98 console reads them); ESC[>1h/l
// hide/show the function-key row; ESC[>5h/l hide/show the cursor; ESC * clears like
// ESC[2J; ESC = r c places the cursor with row and column as bytes + 20h. ESC 0/1/2/3 are
// mode switches of the PC-98 console that nothing on our screen depends on: they are
// taken and remembered, never printed. Any other escape is swallowed whole.
#include "platform/console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/address_map.h"
#include "platform/cp932.h"
#include "platform/machine.h"
#include "platform/pc98_system.h"
#include "platform/screen_size.h"
#include "platform/sjis.h"
#include "platform/sjis_utf8.h"
#include "platform/split.h"

namespace kobri::platform {

namespace {

constexpr int LastColumn = screen::Columns - 1;

constexpr uint8_t Esc = 0x1B;

}  // namespace

// The raw record gets the bytes first, untouched by parsing. Parser state, parameters and a
// pending lead byte live in members, so an escape or a double-byte character cut between two calls
// resumes on the next one.
void Console::Write(std::string_view bytes) {
    if (raw_record_) raw_record_->append(bytes);
    for (char c : bytes) Byte(static_cast<uint8_t>(c));
}

void Console::Byte(uint8_t b) {
    switch (state_) {
        case State::Ground:
            // Example: 82h followed by CR sends "?" to the host, then the CR acts as usual. No
            // cell is written and the cursor does not move for the lost lead.
            if (lead_ && !shift_jis::IsTrailByte(b)) {
                // A lead byte without its trail: its character is lost, the byte stands.
                lead_ = 0;
                Forward("?");
            }
            if (b == Esc && !lead_) {
                state_ = State::Escape;
            } else {
                Character(b);
            }
            return;
        case State::Escape:
            // Ground is set before the byte is examined, so a one-byte escape ends here whether or
            // not it is known; only "[" and "=" move on to another state.
            state_ = State::Ground;
            if (b == '[') {
                state_ = State::Csi;
                params_.clear();
            } else if (b == '=') {
                state_ = State::PositionRow;
            } else if (b == '*') {
                ClearScreen();
            } else if (b >= '0' && b <= '3') {
                mode_flags_ = static_cast<uint8_t>(b == '0'   ? mode_flags_ | 1
                                                   : b == '3' ? mode_flags_ & ~1
                                                   : b == '2' ? mode_flags_ | 2
                                                              : mode_flags_ & ~2);
            }
            return;
        case State::Csi:
            if ((b >= '0' && b <= '9') || b == ';' || b == '>' || b == '?' || b == '=') {
                // Parameter bytes past the 32nd are dropped but still consumed, so an overlong
                // sequence runs to its final byte instead of spilling onto the screen.
                if (params_.size() < 32) params_.push_back(static_cast<char>(b));
                return;
            }
            state_ = State::Ground;
            // A byte outside 40h-7Eh ends the sequence with no effect, and is not printed either.
            if (b >= 0x40 && b <= 0x7E) Escape(b);
            return;
        case State::PositionRow:
            // The row arrives before the column and has to wait in a member. ESC = 25h 2Ah gives
            // row 5, column 10, counted from 0; a byte below 20h turns negative and SetCursor
            // clamps it.
            position_row_ = b - 0x20;
            state_ = State::PositionColumn;
            return;
        case State::PositionColumn:
            state_ = State::Ground;
            SetCursor(b - 0x20, position_row_);
            return;
    }
}

void Console::Escape(uint8_t final) {
    bool private_mode = !params_.empty() && params_[0] == '>';
    std::string_view p = params_;
    if (private_mode) p.remove_prefix(1);
    // -1 marks a parameter that is absent or unusable, so each final byte can choose its own
    // fallback: 1 for positions and moves, 0 for modes and attributes. The five-digit limit keeps
    // std::stoi within range.
    int n[4] = {-1, -1, -1, -1};
    int count = 0;
    ForEachPiece(p, ';', [&](std::string_view part) {
        if (count < 4 && !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos &&
            part.size() < 6)
            n[count] = std::stoi(std::string(part));
        ++count;
    });
    auto arg = [&](int i, int fallback) { return n[i] < 0 ? fallback : n[i]; };
    if (private_mode) {
        if (final != 'h' && final != 'l') return;
        bool hide = final == 'h';
        if (arg(0, 0) == 1) {
            // The old state is read before the store because the host is told only of a change: a
            // second ESC[>1h is silent. The store comes before the call, so Forward and last_row()
            // already follow the new state inside it.
            bool was_shown = function_key_row_shown();
            row_shown_ = !hide;
            if (was_shown == hide && host_) host_->OnScreenOwner(hide);
        } else if (arg(0, 0) == 5) {
            cursor_shown_ = !hide;
        }
        return;
    }
    switch (final) {
        case 'H':
        // The parameters are row then column, SetCursor takes column then row. ESC[5;10H becomes
        // column 9, row 4; missing values fall back to 1 and so to 0.
        case 'f': SetCursor(arg(1, 1) - 1, arg(0, 1) - 1); break;
        case 'J':
            if (arg(0, 0) == 2) {
                // Only ESC[2J is counted; ESC * clears through the same method without touching
                // the counter.
                ++screen_clears_;
                ClearScreen();
            }
            break;
        case 'K': EraseToEndOfLine(); break;
        // Moves stop at the screen edges through SetCursor and neither wrap nor scroll. An
        // explicit 0 moves nothing; only a missing count means 1.
        case 'A': SetCursor(cursor_column(), cursor_row() - arg(0, 1)); break;
        case 'B': SetCursor(cursor_column(), cursor_row() + arg(0, 1)); break;
        case 'C': SetCursor(cursor_column() + arg(0, 1), cursor_row()); break;
        case 'D': SetCursor(cursor_column() - arg(0, 1), cursor_row()); break;
        case 's':
            saved_column_ = cursor_column();
            saved_row_ = cursor_row();
            break;
        // There is one saved position, initially 0,0, so a restore without a save homes the
        // cursor. It is clamped again, since the last row may have changed since the save.
        case 'u': SetCursor(saved_column_, saved_row_); break;
        case 'm':
            // At least one round runs, so a bare ESC[m resets. Parameters apply left to right:
            // "0;4" ends as E1h | 08h = E9h, "4;0" as E1h. A colour replaces bits 7-5 and keeps
            // the flags below them.
            for (int i = 0; i < std::max(count, 1); ++i) {
                int v = arg(i, 0);
                if (v == 0)
                    attribute_ = DefaultAttribute;
                else if (v == 4)
                    attribute_ |= 0x08;
                else if (v == 5)
                    attribute_ |= 0x02;
                else if (v == 7)
                    attribute_ |= 0x04;
                else if (v == 8)
                    attribute_ &= static_cast<uint8_t>(~0x01);
                else if (v >= 30 && v <= 37)
                    attribute_ = static_cast<uint8_t>((attribute_ & 0x1F) | shift_jis::Pc98ColourFromAnsi(v - 30) << 5);
                else if (v >= 40 && v <= 47)
                    attribute_ = static_cast<uint8_t>((attribute_ & 0x1F) | 0x04 | shift_jis::Pc98ColourFromAnsi(v - 40) << 5);
            }
            {
                // Colours and blink keep their numbers on the host; only digits and ";" pass.
                std::string host = "\x1b[";
                for (char c : p)
                    if ((c >= '0' && c <= '9') || c == ';') host.push_back(c);
                host.push_back('m');
                Forward(host);
            }
            break;
        default: break;
    }
}

void Console::SetCursor(int column, int row) {
    // The lower limit depends on the function-key row: with 25 rows it is 23 while the row is
    // shown, 24 while hidden. std::max keeps the upper bound from going below 0, for which
    // std::clamp is undefined.
    cursor_column_ = std::clamp(column, 0, LastColumn);
    // Not forwarded to the host's normal screen: there only the text and its line
    // structure count, the console's cursor moves are not the user's terminal's.
    cursor_row_ = std::clamp(row, 0, std::max(last_row(), 0));
}

// Both planes use the same offset, two bytes per cell. The position is not checked, so callers
// must pass one on the screen. Without a machine this does nothing, while the cursor and the host
// text carry on.
void Console::PokeCell(int column, int row, uint16_t word, uint8_t attribute) {
    if (!machine_) return;
    auto offset = static_cast<uint16_t>((row * screen::Columns + column) * 2);
    Memory& m = machine_->memory();
    m.WriteWord(address_map::TextCharSegment, offset, word);
    m.WriteWord(address_map::TextAttrSegment, offset, static_cast<uint16_t>(0x0400 | attribute));
}

void Console::Character(uint8_t b) {
    // Byte has already discarded a lead whose trail is invalid, so this byte completes the pair.
    if (lead_) {
        uint16_t sjis = static_cast<uint16_t>(lead_ << 8 | b);
        lead_ = 0;
        PutDouble(sjis);
        return;
    }
    switch (b) {
        case '\r':
            // CR changes only the column and LF only the row, so a fresh line needs both.
            cursor_column_ = 0;
            Forward("\r");
            return;
        case '\n':
            NewLine();
            Forward("\n");
            return;
        case 0x08:
            // BS moves without erasing and never climbs to the line above; EraseEcho does the
            // blanking itself.
            if (cursor_column() > 0) cursor_column_ = cursor_column() - 1;
            Forward("\b");
            return;
        case 0x09: {
            // The next multiple of 8, held at the last column: 10 goes to 16, 75 to 79. The cells
            // passed over are blanked in the current attribute, and a tab never wraps.
            int next = std::min((cursor_column() / 8 + 1) * 8, LastColumn);
            for (int x = cursor_column(); x < next; ++x) PokeCell(x, cursor_row(), 0x0020, attribute_);
            cursor_column_ = next;
            Forward("\t");
            return;
        }
        default: break;
    }
    if (shift_jis::IsLeadByte(b)) {
        lead_ = b;
        return;
    }
    if (b < 0x20 || b == 0x7F) return;  // other control bytes move nothing
    PutSingle(b);
}

void Console::PutSingle(uint8_t code) {
    int x = cursor_column(), y = cursor_row();
    PokeCell(x, y, code, attribute_);
    std::string utf8;
    AppendUtf8(utf8, SjisByteToUnicode(code) ? SjisByteToUnicode(code) : U'?');
    Forward(utf8);
    // The wrap happens at once, not at the next character, so filling the last cell of the bottom
    // line scrolls. No line end is sent to the host for it.
    if (x + 1 >= screen::Columns) {
        cursor_column_ = 0;
        NewLine();
    } else {
        cursor_column_ = x + 1;
    }
}

void Console::PutDouble(uint16_t sjis) {
    uint16_t jis = shift_jis::ToJis(sjis);
    uint8_t row = static_cast<uint8_t>(jis >> 8), column = static_cast<uint8_t>(jis & 0xFF);
    bool one_cell = shift_jis::IsHalfWidthRow(row);
    // A two-cell character cannot be split across lines: at the last column it starts on the next
    // line and that cell stays as it was.
    if (!one_cell && cursor_column() == LastColumn) {
        cursor_column_ = 0;
        NewLine();
    }
    int x = cursor_column(), y = cursor_row();
    // The cell word holds the JIS column byte high and the row less 20h low; the right half adds
    // 80h. JIS 3021h gives 2110h, then 2190h.
    auto left = static_cast<uint16_t>(column << 8 | (row - 0x20));
    PokeCell(x, y, left, attribute_);
    if (!one_cell) PokeCell(x + 1, y, left | 0x80, attribute_);
    std::string utf8;
    char32_t c = SjisToUnicode(sjis);
    AppendUtf8(utf8, c ? c : U'\u3013');
    Forward(utf8);
    int next = x + (one_cell ? 1 : 2);
    if (next >= screen::Columns) {
        cursor_column_ = 0;
        NewLine();
    } else {
        cursor_column_ = next;
    }
}

void Console::NewLine() {
    // The test is >= because showing the function-key row raises the last text row, which can
    // leave the cursor below it. The column is left alone.
    if (cursor_row() >= last_row()) {
        ScrollUp();
    } else {
        cursor_row_ = cursor_row() + 1;
    }
}

void Console::ScrollUp() {
    if (!machine_) return;
    Memory& m = machine_->memory();
    const int last = last_row();
    for (int plane = 0; plane < 2; ++plane) {
        uint32_t base = plane == 0 ? address_map::TextVramLinear : address_map::TextVramLinear + 0x2000;
        // Moves rows 1 to last up by one, 160 bytes each, in the character plane and then the
        // attribute plane 2000h above it. Rows below last_row() are not touched, so the
        // function-key row does not scroll.
        m.Copy(base, base + 160, static_cast<uint32_t>(last * 160));
    }
    for (int x = 0; x < screen::Columns; ++x) PokeCell(x, last, 0x0020, DefaultAttribute);
}

void Console::ClearScreen() {
    // Uses rows_, not last_row(), so the function-key row is blanked too. The current attribute
    // survives the clear.
    for (int y = 0; y < rows_; ++y)
        for (int x = 0; x < screen::Columns; ++x) PokeCell(x, y, 0x0020, DefaultAttribute);
    cursor_column_ = 0;
    cursor_row_ = 0;
    // Not forwarded to the host's normal screen: the user's scrollback stays.
}

void Console::EraseToEndOfLine() {
    for (int x = cursor_column(); x < screen::Columns; ++x) PokeCell(x, cursor_row(), 0x0020, DefaultAttribute);
}

void Console::Forward(std::string_view utf8) {
    // All host text passes this gate: while the function-key row is hidden it is dropped, not
    // queued. The sink is used only when no host is set.
    if (!function_key_row_shown() || utf8.empty()) return;
    if (host_) {
        host_->OnNormalScreenText(utf8);
    } else if (sink_) {
        sink_(utf8);
    }
}

uint16_t Console::ReadInput(char* buffer, uint16_t bytes) {
    // What does not fit stays for the next call: "AB" read 3 bytes at a time gives A B CR, then
    // LF. An empty line, or one ended by a host quit, still yields CR LF.
    if (pending_input_.empty()) {
        Text<255> line;
        ReadLine(line);
        pending_input_.assign(line.view());
        pending_input_ += "\r\n";
    }
    auto n = static_cast<uint16_t>(std::min<size_t>(bytes, pending_input_.size()));
    pending_input_.copy(buffer, n);
    pending_input_.erase(0, n);
    return n;
}

// --- line input ---------------------------------------------------------------------------

void Console::AcceptPaste(std::string_view sjis) {
    if (!line_input_active()) return;
    std::lock_guard lock(paste_mutex_);
    paste_.append(sjis);
}

void Console::EraseEcho(bool wide) {
    int cells = wide ? 2 : 1;
    // BS alone only moves a terminal's cursor, so each cell goes out as back, space, back. Erasing
    // stops at column 0.
    for (int i = 0; i < cells; ++i) {
        if (cursor_column() == 0) break;
        cursor_column_ = cursor_column() - 1;
        PokeCell(cursor_column(), cursor_row(), 0x0020, attribute_);
        Forward("\b \b");
    }
}

void Console::ReadLine(Text<255>& line) {
    line.Clear();
    {
        std::lock_guard lock(paste_mutex_);
        // Leftover paste is cleared before the flag goes up; in the other order, text accepted for
        // this line could be thrown away.
        paste_.clear();
    }
    line_input_active_ = true;
    auto append = [&](std::string_view bytes) {
        // A piece is taken whole or not at all, so the limit never splits a pair: at 254 bytes a
        // double-byte character is refused, a single byte still fits.
        if (line.size() + bytes.size() > 255) return;
        line.Append(bytes);
        Write(bytes);
    };
    auto backspace = [&] {
        if (line.empty()) return;
        // Find the start of the last character: walk from the front, pairs with their lead.
        size_t i = 0, last = 0;
        // Looking only at the end would mislead, as a trail byte can equal an ASCII code: in 41h
        // 95h 5Ch the last character is the pair, not a backslash.
        while (i < line.size()) {
            last = i;
            i += shift_jis::IsLeadByte(static_cast<uint8_t>(line[i])) && i + 1 < line.size() ? 2 : 1;
        }
        size_t bytes = line.size() - last;
        bool wide = false;
        if (bytes == 2) {
            uint16_t jis = shift_jis::ToJis(static_cast<uint16_t>(static_cast<uint8_t>(line[last]) << 8 | static_cast<uint8_t>(line[last + 1])));
            // Rows 29h and 2Ah take one cell on screen although they are two bytes in the line;
            // the erased width has to match what PutDouble drew.
            wide = (jis >> 8) != 0x29 && (jis >> 8) != 0x2A;
        }
        line.Truncate(last);
        EraseEcho(wide);
    };
    for (;;) {
        if (!machine_ || machine_->HostQuitRequested()) {
            line.Clear();
            break;
        }
        std::string pasted;
        {
            std::lock_guard lock(paste_mutex_);
            // Swapping takes the text out under the lock, so echoing it runs without holding up
            // AcceptPaste.
            pasted.swap(paste_);
        }
        for (size_t i = 0; i < pasted.size(); ++i) {
            auto b = static_cast<uint8_t>(pasted[i]);
            if (shift_jis::IsLeadByte(b) && i + 1 < pasted.size()) {
                append(std::string_view(pasted).substr(i, 2));
                ++i;
            } else if (b >= 0x20 && b != 0x7F) {
                append(std::string_view(pasted).substr(i, 1));  // line ends in a paste are not RETURN
            }
        }
        RegisterBlock r;
        // AX coming back unchanged is taken as no key waiting: the machine idles and the loop
        // starts over, checking for a quit and for pasted text again.
        r.ax = 0x05FF;
        machine_->Intr(0x18, r);
        if (r.ax == 0x05FF) {
            machine_->Idle();
            continue;
        }
        uint8_t scan = r.ah(), character = r.al();
        if (scan == 0x1C || character == 0x0D) {
            Write("\r\n");
            break;
        }
        if (scan == 0x0E || character == 0x08) {
            backspace();
        } else if (scan == 0x00 && character == 0x1B) {
            while (!line.empty()) backspace();
        } else if (character >= 0x20 && character != 0x7F && !shift_jis::IsLeadByte(character)) {
            // A lone lead byte is kept out above, because its echo would leave the console waiting
            // and swallow the next character as its trail.
            char c = static_cast<char>(character);
            append(std::string_view(&c, 1));
        }
    }
    line_input_active_ = false;
}

}  // namespace kobri::platform

namespace kobri::platform {

void WriteStandardOutput(std::string_view bytes) {
    // Without a current system the output is silently dropped.
    if (HasCurrentSystem()) CurrentSystem().console().Write(bytes);
}

}  // namespace kobri::platform
