/*
 * Follows a program's output byte by byte as an 80 x 25 terminal would, keeping its modes, cells,
 * kitty keyboard stacks and pictures. Feed drives a state machine: plain text goes through UTF-8
 * decoding to Put, a finished CSI sequence to Csi, a finished string to String. The state stays in
 * the object between calls, so a read may end inside a character or a sequence. Csi passes private
 * modes on to SetPrivate, and Differences names the modes and leftovers that a fresh terminal
 * would not have.
 */
#include "terminal_modes.h"

#include <algorithm>
#include <cstdlib>

namespace kobri::testing {

namespace {

// A fresh terminal: the cursor shown, autowrap on, every other private mode off.
bool DefaultMode(int mode) { return mode == 25 || mode == 7; }

// Splits at semicolons, with -1 for a parameter left empty, so callers can tell it from 0: "1;;3"
// gives 1, -1, 3 and "4:3;2" gives 4, 2. An empty string gives no parameters at all.
std::vector<int> Params(std::string_view s) {
    std::vector<int> out;
    if (s.empty()) return out;
    int value = -1;
    bool sub = false;  // after a colon: sub-parameters do not count here
    for (char c : s) {
        if (c == ';') {
            out.push_back(value);
            value = -1;
            sub = false;
        } else if (c == ':') {
            sub = true;
        } else if (c >= '0' && c <= '9' && !sub) {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
        }
    }
    out.push_back(value);
    return out;
}

}  // namespace

bool TerminalModes::Mode(int mode) const {
    auto it = modes_.find(mode);
    return it == modes_.end() ? DefaultMode(mode) : it->second;
}

// Wide enough for what the program draws: CJK, kana, full-width forms.
bool Wide(char32_t c) {
    // The range from 0xFF00 stops at 0xFF60 because the half-width katakana that follow take one
    // cell.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

void TerminalModes::Clear() {
    for (auto& r : cells_) r.assign(Columns, U' ');
}

void TerminalModes::Put(char32_t c) {
    if (c == '\r') {
        column_ = 0;
        return;
    }
    if (c == '\n') {
        // A line feed keeps the column, and on the last row it changes nothing: the screen does
        // not scroll.
        row_ = std::min(row_ + 1, Rows - 1);
        return;
    }
    if (c == '\b') {
        column_ = std::max(column_ - 1, 0);
        return;
    }
    if (c < 0x20) return;
    const int width = Wide(c) ? 2 : 1;
    // A character that would cross the right edge is moved back to fit: a wide one at column 79
    // lands on 78 and 79. The cursor then rests on column 79, so the next character overwrites
    // there.
    if (column_ + width > Columns) column_ = Columns - width;  // no autowrap
    cells_[static_cast<size_t>(row_)][static_cast<size_t>(column_)] = c;
    if (width == 2) cells_[static_cast<size_t>(row_)][static_cast<size_t>(column_ + 1)] = 0;  // the right half
    column_ = std::min(column_ + width, Columns - 1);
}

// Encodes the cells as UTF-8 and skips the 0 that marks a right half, so a row with wide
// characters has fewer than 80 characters. U+3042 becomes E3 81 82. A row outside the screen gives
// an empty string.
std::string TerminalModes::Row(int row) const {
    std::string out;
    if (row < 0 || row >= Rows) return out;
    for (char32_t c : cells_[static_cast<size_t>(row)]) {
        if (c == 0) continue;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A string's end: a kitty graphics command (ESC _ G keys ; payload) or a sixel image
// (ESC P params q ...).
void TerminalModes::String() {
    if (string_kind_ == '_' && string_.rfind('G', 0) == 0) {
        // Commas at both ends let each key be matched whole: "Ga=T,f=100;..." becomes
        // ",a=T,f=100,", which contains ",a=T,". A later chunk of the same image that carries no
        // a= key is not counted as another draw.
        const std::string keys = "," + string_.substr(1, string_.find(';') == std::string::npos ? std::string::npos
                                                                                                 : string_.find(';') - 1) + ",";
        if (keys.find(",a=p,") != std::string::npos || keys.find(",a=T,") != std::string::npos) {
            kitty_shown_ = true;
            ++picture_draws_;
            ++picture_draws_since_entry_;
        }
        if (keys.find(",a=d,") != std::string::npos && (keys.find(",d=a,") != std::string::npos || keys.find(",d=A,") != std::string::npos))
            kitty_shown_ = false;
    } else if (string_kind_ == 'P') {
        // The first character after the digits and semicolons must be q. That accepts "0;1q" and
        // turns away other device control strings, such as those beginning with "+q".
        const size_t q = string_.find_first_not_of("0123456789;");
        if (q != std::string::npos && string_[q] == 'q') {
            sixel_shown_ = true;
            ++picture_draws_;
            ++picture_draws_since_entry_;
        }
    }
}

void TerminalModes::SetPrivate(int mode, bool on) {
    // The three alternate screen modes live in alternate_ and never enter modes_. Only a real
    // change of screen counts: entering twice clears the text and cells once, and leaving with
    // pictures still on adds one to the count, whichever kinds they are.
    if (mode == 1049 || mode == 1047 || mode == 47) {
        if (on && !alternate_) {
            ++alternate_entries_;
            picture_draws_since_entry_ = 0;
            text_.clear();
            Clear();
        }
        if (!on && alternate_ && (kitty_shown_ || sixel_shown_)) {
            ++pictures_left_behind_;
            kitty_shown_ = sixel_shown_ = false;
        }
        alternate_ = on;
        return;
    }
    modes_[mode] = on;
}

void TerminalModes::Csi(std::string_view body, char final) {
    char prefix = 0;
    if (!body.empty() && (body[0] == '?' || body[0] == '<' || body[0] == '>' || body[0] == '=')) {
        prefix = body[0];
        body.remove_prefix(1);
    }
    const std::vector<int> params = Params(body);
    // The stack is chosen by the screen showing now, so flags pushed on one screen cannot be
    // popped from the other.
    std::vector<int>& kitty = alternate_ ? kitty_alternate_ : kitty_main_;
    // A missing, empty or zero parameter counts as 1: "5;0H" moves to row 4, column 0, counted
    // from 0.
    const auto at = [&](size_t i) { return i < params.size() && params[i] > 0 ? params[i] : 1; };
    if (prefix == 0 && (final == 'H' || final == 'f')) {
        row_ = std::clamp(at(0) - 1, 0, Rows - 1);
        column_ = std::clamp(at(1) - 1, 0, Columns - 1);
    } else if (prefix == 0 && final == 'G') {
        column_ = std::clamp(at(0) - 1, 0, Columns - 1);
    } else if (prefix == 0 && (final == 'A' || final == 'B')) {
        row_ = std::clamp(row_ + (final == 'B' ? at(0) : -at(0)), 0, Rows - 1);
    } else if (prefix == 0 && (final == 'C' || final == 'D')) {
        column_ = std::clamp(column_ + (final == 'C' ? at(0) : -at(0)), 0, Columns - 1);
    } else if (prefix == 0 && final == 'X') {
        for (int k = 0; k < at(0) && column_ + k < Columns; ++k)
            cells_[static_cast<size_t>(row_)][static_cast<size_t>(column_ + k)] = U' ';
    } else if (prefix == 0 && final == 'J' && !params.empty() && params[0] == 2) {
        Clear();
        // Only the sixel flag falls here. The kitty flag waits for a delete command in String or
        // for leaving the alternate screen.
        sixel_shown_ = false;
    } else if (prefix == '?' && (final == 'h' || final == 'l')) {
        for (int p : params) SetPrivate(p, final == 'h');
    } else if (prefix == '?' && final == 's') {  // XTSAVE
        // Saves the effective value, defaults included: autowrap that was never touched is saved
        // as on. Each mode has its own stack, and a restore with nothing saved is ignored.
        for (int p : params) saved_modes_[p].push_back(Mode(p));
    } else if (prefix == '?' && final == 'r') {  // XTRESTORE
        for (int p : params) {
            std::vector<bool>& saved = saved_modes_[p];
            if (saved.empty()) continue;
            SetPrivate(p, saved.back());
            saved.pop_back();
        }
    } else if (final == 'u' && prefix == '>') {
        kitty.push_back(params.empty() || params[0] < 0 ? 0 : params[0]);
    } else if (final == 'u' && prefix == '<') {
        // Without a number one entry is popped, with 0 none, and a number beyond the depth just
        // empties the stack.
        int n = params.empty() || params[0] < 0 ? 1 : params[0];
        while (n-- > 0 && !kitty.empty()) kitty.pop_back();
    }
    // CSI = flags u changes the top entry only; CSI ? u and CSI c are queries.
}

void TerminalModes::Feed(std::string_view bytes) {
    bytes_ += bytes.size();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (state_) {
        case State::Ground:
            if (b == 0x1B) {
                state_ = State::Escape;
                // An escape in the middle of a character drops the unfinished part.
                pending_left_ = 0;
                break;
            }
            // Raw bytes, so UTF-8 stays intact while control characters and sequences are left
            // out.
            if (b >= 0x20) text_ += c;
            // Each continuation byte adds six bits: E3 leaves 3 with two bytes to come, 81 makes
            // it 0xC1, and 82 completes 0x3042.
            if (pending_left_ > 0 && (b & 0xC0) == 0x80) {
                pending_ = (pending_ << 6) | (b & 0x3F);
                if (--pending_left_ == 0) Put(pending_);
            } else if (b >= 0xF0) {
                pending_ = b & 0x07;
                pending_left_ = 3;
            } else if (b >= 0xE0) {
                pending_ = b & 0x0F;
                pending_left_ = 2;
            } else if (b >= 0xC0) {
                pending_ = b & 0x1F;
                pending_left_ = 1;
            } else {
                pending_left_ = 0;
                Put(b);
            }
            break;
        case State::Escape:
            // Ground is the default, so an escape with one unlisted character, such as ESC 7, is
            // swallowed without effect.
            state_ = State::Ground;
            if (c == '[') {
                state_ = State::Csi;
                sequence_.clear();
            } else if (c == ']' || c == 'P' || c == '_' || c == '^') {
                state_ = State::String;
                string_kind_ = c;
                string_.clear();
            } else if (c == '=') {
                keypad_ = true;
            } else if (c == '>') {
                keypad_ = false;
            } else if (c == '(' || c == ')' || c == '#' || c == '%') {
                // One more byte belongs to these, such as the B of ESC ( B, and would otherwise be
                // drawn as text.
                state_ = State::EscapeSkipOne;
            }
            break;
        case State::EscapeSkipOne: state_ = State::Ground; break;
        case State::Csi:
            if (b >= 0x40 && b <= 0x7E) {
                Csi(sequence_, c);
                state_ = State::Ground;
            } else if (b == 0x1B) {
                state_ = State::Escape;
            } else {
                sequence_ += c;
            }
            break;
        case State::String:  // OSC, DCS, APC, PM: up to BEL or ST
            if (b == 0x07) {
                state_ = State::Ground;
                String();
            } else if (b == 0x1B) {
                state_ = State::StringEscape;
            } else if (string_.size() < 256) {
                // The first 256 bytes are kept for String to examine; the rest of a picture's data
                // is consumed and dropped.
                string_ += c;
            }
            break;
        case State::StringEscape:
            state_ = c == '\\' ? State::Ground : State::String;
            if (state_ == State::Ground) String();
            break;
        }
    }
}

// Each difference starts with a space, and modes come in numeric order: a hidden cursor and mouse
// mode 1000 left on give " ?25l ?1000h". A mode set explicitly to its default is not named.
std::string TerminalModes::Differences() const {
    std::string out;
    if (alternate_) out += " alternate-screen";
    if (keypad_) out += " application-keypad";
    for (const auto& [mode, on] : modes_)
        if (on != DefaultMode(mode)) out += " ?" + std::to_string(mode) + (on ? "h" : "l");
    if (!kitty_main_.empty()) out += " kitty-main-pushed:" + std::to_string(kitty_main_.size());
    if (!kitty_alternate_.empty()) out += " kitty-alternate-pushed:" + std::to_string(kitty_alternate_.size());
    if (pictures_left_behind_ > 0) out += " pictures-left-behind:" + std::to_string(pictures_left_behind_);
    if (!alternate_ && (kitty_shown_ || sixel_shown_)) out += " pictures-on-the-normal-screen";
    return out;
}

}  // namespace kobri::testing
