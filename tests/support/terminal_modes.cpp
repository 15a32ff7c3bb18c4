#include "terminal_modes.h"

#include <cstdlib>

namespace kobri::testing {

namespace {

// A fresh terminal: the cursor shown, autowrap on, every other private mode off.
bool DefaultMode(int mode) { return mode == 25 || mode == 7; }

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

void TerminalModes::SetPrivate(int mode, bool on) {
    if (mode == 1049 || mode == 1047 || mode == 47) {
        if (on && !alternate_) {
            ++alternate_entries_;
            text_.clear();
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
    std::vector<int>& kitty = alternate_ ? kitty_alternate_ : kitty_main_;
    if (prefix == '?' && (final == 'h' || final == 'l')) {
        for (int p : params) SetPrivate(p, final == 'h');
    } else if (final == 'u' && prefix == '>') {
        kitty.push_back(params.empty() || params[0] < 0 ? 0 : params[0]);
    } else if (final == 'u' && prefix == '<') {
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
            if (b == 0x1B) state_ = State::Escape;
            else if (b >= 0x20) text_ += c;
            break;
        case State::Escape:
            state_ = State::Ground;
            if (c == '[') {
                state_ = State::Csi;
                sequence_.clear();
            } else if (c == ']' || c == 'P' || c == '_' || c == '^') {
                state_ = State::String;
            } else if (c == '=') {
                keypad_ = true;
            } else if (c == '>') {
                keypad_ = false;
            } else if (c == '(' || c == ')' || c == '#' || c == '%') {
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
            if (b == 0x07) state_ = State::Ground;
            else if (b == 0x1B) state_ = State::StringEscape;
            break;
        case State::StringEscape: state_ = c == '\\' ? State::Ground : State::String; break;
        }
    }
}

std::string TerminalModes::Differences() const {
    std::string out;
    if (alternate_) out += " alternate-screen";
    if (keypad_) out += " application-keypad";
    for (const auto& [mode, on] : modes_)
        if (on != DefaultMode(mode)) out += " ?" + std::to_string(mode) + (on ? "h" : "l");
    if (!kitty_main_.empty()) out += " kitty-main-pushed:" + std::to_string(kitty_main_.size());
    if (!kitty_alternate_.empty()) out += " kitty-alternate-pushed:" + std::to_string(kitty_alternate_.size());
    return out;
}

}  // namespace kobri::testing
