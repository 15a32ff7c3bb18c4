// The decoder's two tables: byte-level recognisers (which sequence starts here, is it
// whole), then, for a whole CSI sequence, its meaning (paste, mouse, replies, focus, kitty
// keys, legacy keys). Key names follow xterm and the kitty keyboard protocol; the PC-98
// keys they give follow the key table of the terminal back end.
#include "platform/host/terminal_decoder.h"

#include <algorithm>
#include <array>

#include "platform/cp932.h"
#include "platform/host/kitty_graphics.h"
#include "platform/host/pc98_keys.h"
#include "platform/screen_size.h"

namespace kobri::platform::host {

namespace {

constexpr uint8_t Esc = 0x1B;
constexpr std::string_view PasteEnd = "\x1b[201~";

// --- byte-level recognisers ----------------------------------------------------------

using Recogniser = Parse (*)(TerminalDecoder&, std::string_view, size_t& used);

Parse RecogniseCsi(TerminalDecoder& d, std::string_view s, size_t& used) {
    if (s.size() < 2 || static_cast<uint8_t>(s[0]) != Esc || s[1] != '[') return Parse::NotMine;
    if (s.size() >= 3 && s[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A-E
        if (s.size() < 4) return Parse::NeedMore;
        used = 4;
        if (s[3] < 'A' || s[3] > 'E') return Parse::Complete;
        TerminalDecoder::Csi f;  // the same keys as CSI 11~ to CSI 15~
        f.final = '~';
        f.count = 1;
        f.params[0][0] = 11 + (s[3] - 'A');
        return d.OnCsi(f);
    }
    TerminalDecoder::Csi csi;
    size_t i = 2;
    if (i < s.size() && (s[i] == '<' || s[i] == '=' || s[i] == '>' || s[i] == '?')) csi.prefix = s[i++];
    int param = 0, sub = 0;
    bool any = false;
    for (;; ++i) {
        if (i >= TerminalDecoder::MaxSequenceBytes) {  // junk: drop it all, to its final byte
            used = i;
            d.DiscardRestOfSequence();
            return Parse::Complete;
        }
        if (i >= s.size()) return Parse::NeedMore;
        auto b = static_cast<uint8_t>(s[i]);
        if (b >= '0' && b <= '9') {
            any = true;
            if (param < 8 && sub < 3) {
                int& v = csi.params[param][sub];
                v = v < 0 ? 0 : v;
                if (v < 1'000'000) v = v * 10 + (b - '0');
            }
        } else if (b == ':') {
            any = true;
            ++sub;
            if (param < 8) csi.sub_count[param] = std::min(sub, 2);
        } else if (b == ';') {
            any = true;
            ++param;
            sub = 0;
        } else if (b >= 0x20 && b <= 0x2F) {
            csi.intermediate = static_cast<char>(b);
        } else if (b >= 0x40 && b <= 0x7E) {
            csi.final = static_cast<char>(b);
            csi.count = any ? std::min(param + 1, 8) : 0;
            used = i + 1;
            d.OnCsi(csi);
            return Parse::Complete;
        } else if (b >= 0x3C && b <= 0x3F) {
            // private markers inside the parameters: keep going, they change nothing here
        } else {
            used = i;  // a control byte cut the sequence: drop the sequence, keep the byte
            return Parse::Complete;
        }
    }
}

// The kitty graphics protocol's answer, ESC _ G ... ESC \. Any other ESC _ is Alt+_.
Parse RecogniseGraphicsReply(TerminalDecoder& d, std::string_view s, size_t& used) {
    if (s.size() < 2 || static_cast<uint8_t>(s[0]) != Esc || s[1] != '_') return Parse::NotMine;
    if (s.size() < 3) return Parse::NeedMore;
    if (s[2] != 'G') return Parse::NotMine;
    const size_t end = s.find("\x1b\\", 3);
    if (end == std::string_view::npos) {
        if (s.size() < TerminalDecoder::MaxStringBytes) return Parse::NeedMore;
        used = s.size();  // no answer is this long: dropped
        return Parse::Complete;
    }
    used = end + 2;
    d.OnGraphicsReply(s.substr(3, end - 3));
    return Parse::Complete;
}

Parse RecogniseSs3(TerminalDecoder& d, std::string_view s, size_t& used) {
    if (s.size() < 2 || static_cast<uint8_t>(s[0]) != Esc || s[1] != 'O') return Parse::NotMine;
    if (s.size() < 3) return Parse::NeedMore;
    used = 3;
    d.OnSs3(s[2]);
    return Parse::Complete;
}

// ESC followed by a printable character is Alt+character, and followed by a control byte
// or DEL Alt with that key (Ctrl+Alt+letter, as xterm and tmux send it: GRPH and CTRL with
// the letter, never the ESC key); ESC followed by another ESC is the ESC key alone (tmux's
// Alt+Escape), and so is ESC before an 8-bit byte.
Parse RecogniseEscape(TerminalDecoder& d, std::string_view s, size_t& used) {
    if (s.empty() || static_cast<uint8_t>(s[0]) != Esc) return Parse::NotMine;
    if (s.size() < 2) return Parse::NeedMore;
    auto b = static_cast<uint8_t>(s[1]);
    if (b >= 0x20 && b <= 0x7E) {
        used = 2;
        return d.OnAlt(b);
    }
    if (b != Esc && (b < 0x20 || b == 0x7F)) {
        used = 2;
        return d.OnAltControl(b);
    }
    used = 1;
    return d.OnControl(Esc);
}

Parse RecogniseControl(TerminalDecoder& d, std::string_view s, size_t& used) {
    auto b = static_cast<uint8_t>(s[0]);
    if (b >= 0x20 && b != 0x7F) return Parse::NotMine;
    used = 1;
    return d.OnControl(b);
}

// xterm's default "meta sets the eighth bit": Alt+key arrives as the key's character
// plus 80h, in UTF-8 (Alt+A as U+00E1) or, in an 8-bit locale, as the byte itself.
constexpr bool IsMetaCharacter(char32_t c) { return c >= 0xA0 && c <= 0xFE; }

Parse RecogniseText(TerminalDecoder& d, std::string_view s, size_t& used) {
    char32_t c = 0;
    int n = DecodeUtf8(s, c);
    if (n == 0) return Parse::NeedMore;
    if (n < 0) {
        const auto b = static_cast<uint8_t>(s[0]);
        if (!IsMetaCharacter(b)) return Parse::NotMine;
        used = 1;
        return d.OnAlt(b - 0x80);
    }
    used = static_cast<size_t>(n);
    // A character a key types (the yen sign of a Japanese keyboard) is that key.
    if (IsMetaCharacter(c) && !LayoutKeyFor(c)) return d.OnAlt(c - 0x80);
    return d.OnText(c);
}

constexpr std::array<Recogniser, 6> Recognisers = {
    RecogniseCsi,            // ESC [ ... final
    RecogniseGraphicsReply,  // ESC _ G ... ESC \ (a kitty graphics answer)
    RecogniseSs3,            // ESC O x
    RecogniseEscape,   // ESC alone, ESC x (Alt)
    RecogniseControl,  // C0 bytes, DEL
    RecogniseText,     // printable UTF-8
};

// --- key tables -----------------------------------------------------------------------

struct SequenceKey {
    char final;
    int number;  // the first parameter ("~" keys), 1 for letter keys
    uint8_t scan;
    uint8_t shifted_scan;  // with SHIFT (the function keys have codes of their own)
    const char* name;
};

// CSI forms. A letter key comes as CSI x or CSI 1 ; m x; SS3 forms map through the same rows.
constexpr std::array<SequenceKey, 30> CsiKeys = {{
    {'A', 1, scan::Up, scan::Up, "Up"},
    {'B', 1, scan::Down, scan::Down, "Down"},
    {'C', 1, scan::Right, scan::Right, "Right"},
    {'D', 1, scan::Left, scan::Left, "Left"},
    {'H', 1, scan::HomeClr, scan::HomeClr, "Home"},
    {'F', 1, scan::Help, scan::Help, "End (HELP)"},
    {'P', 1, 0x62, 0x82, "F1"},
    {'Q', 1, 0x63, 0x83, "F2"},
    {'R', 1, 0x64, 0x84, "F3 (old kitty)"},
    {'S', 1, 0x65, 0x85, "F4"},
    {'Z', 1, scan::Tab, scan::Tab, "Shift+Tab"},
    {'~', 1, scan::HomeClr, scan::HomeClr, "Home (rxvt)"},
    {'~', 2, scan::Ins, scan::Ins, "Insert"},
    {'~', 3, scan::Del, scan::Del, "Delete"},
    {'~', 4, scan::Help, scan::Help, "End (rxvt)"},
    {'~', 5, scan::RollDown, scan::RollDown, "Page Up"},
    {'~', 6, scan::RollUp, scan::RollUp, "Page Down"},
    {'~', 7, scan::HomeClr, scan::HomeClr, "Home (rxvt)"},
    {'~', 8, scan::Help, scan::Help, "End (rxvt)"},
    {'~', 11, 0x62, 0x82, "F1 (old xterm)"},
    {'~', 12, 0x63, 0x83, "F2 (old xterm)"},
    {'~', 13, 0x64, 0x84, "F3"},
    {'~', 14, 0x65, 0x85, "F4 (old xterm)"},
    {'~', 15, 0x66, 0x86, "F5"},
    {'~', 17, 0x67, 0x87, "F6"},
    {'~', 18, 0x68, 0x88, "F7"},
    {'~', 19, 0x69, 0x89, "F8"},
    {'~', 20, 0x6A, 0x8A, "F9"},
    {'~', 21, 0x6B, 0x8B, "F10"},
    {'~', 24, scan::Copy, scan::Copy, "F12 (COPY)"},
}};

// SS3 forms: DECCKM cursor keys, F1-F4, and the keypad in application mode. The PC-98
// keypad's "=" and "," keys, which PC keyboards lack, sit on KP_Enter and KP_Multiply.
struct Ss3Key {
    char final;
    uint8_t scan;
    uint8_t shifted_scan;
    uint8_t character;
    const char* name;
};
constexpr std::array<Ss3Key, 31> Ss3Keys = {{
    {'A', scan::Up, scan::Up, 0, "Up"},
    {'B', scan::Down, scan::Down, 0, "Down"},
    {'C', scan::Right, scan::Right, 0, "Right"},
    {'D', scan::Left, scan::Left, 0, "Left"},
    {'H', scan::HomeClr, scan::HomeClr, 0, "Home"},
    {'F', scan::Help, scan::Help, 0, "End (HELP)"},
    {'P', 0x62, 0x82, 0, "F1"},
    {'Q', 0x63, 0x83, 0, "F2"},
    {'R', 0x64, 0x84, 0, "F3"},
    {'S', 0x65, 0x85, 0, "F4"},
    {'p', scan::Keypad0, scan::Keypad0, '0', "KP_0"},
    {'q', scan::Keypad1, scan::Keypad1, '1', "KP_1"},
    {'r', scan::Keypad2, scan::Keypad2, '2', "KP_2"},
    {'s', scan::Keypad3, scan::Keypad3, '3', "KP_3"},
    {'t', scan::Keypad4, scan::Keypad4, '4', "KP_4"},
    {'u', scan::Keypad5, scan::Keypad5, '5', "KP_5"},
    {'v', scan::Keypad6, scan::Keypad6, '6', "KP_6"},
    {'w', scan::Keypad7, scan::Keypad7, '7', "KP_7"},
    {'x', scan::Keypad8, scan::Keypad8, '8', "KP_8"},
    {'y', scan::Keypad9, scan::Keypad9, '9', "KP_9"},
    {'k', scan::KeypadPlus, scan::KeypadPlus, '+', "KP_Add"},
    {'m', scan::KeypadMinus, scan::KeypadMinus, '-', "KP_Subtract"},
    {'o', scan::KeypadSlash, scan::KeypadSlash, '/', "KP_Divide"},
    {'n', scan::KeypadPoint, scan::KeypadPoint, '.', "KP_Decimal"},
    {'M', scan::KeypadEqual, scan::KeypadEqual, '=', "KP_Enter (PC-98 =)"},
    {'j', scan::KeypadComma, scan::KeypadComma, ',', "KP_Multiply (PC-98 ,)"},
    {'X', scan::KeypadEqual, scan::KeypadEqual, '=', "KP_Equal"},
    {'l', scan::KeypadComma, scan::KeypadComma, ',', "KP_Separator"},
    {'E', scan::Keypad5, scan::Keypad5, 0, "KP_Begin"},
    {'I', scan::Tab, scan::Tab, 0x09, "KP_Tab"},
    {' ', scan::Space, scan::Space, 0x20, "KP_Space"},
}};

// Kitty functional key codes (the private-use numbers of the protocol).
struct KittyKey {
    int code;
    uint8_t scan;
    uint8_t shifted_scan;
    uint8_t character;
    const char* name;
};
constexpr std::array<KittyKey, 34> KittyKeys = {{
    {27, scan::Esc, scan::Esc, 0x1B, "ESCAPE"},
    {13, scan::Return, scan::Return, 0x0D, "ENTER"},
    {9, scan::Tab, scan::Tab, 0x09, "TAB"},
    {127, scan::Backspace, scan::Backspace, 0x08, "BACKSPACE"},
    {8, scan::Backspace, scan::Backspace, 0x08, "BACKSPACE (^H)"},
    {57399, scan::Keypad0, scan::Keypad0, '0', "KP_0"},
    {57400, scan::Keypad1, scan::Keypad1, '1', "KP_1"},
    {57401, scan::Keypad2, scan::Keypad2, '2', "KP_2"},
    {57402, scan::Keypad3, scan::Keypad3, '3', "KP_3"},
    {57403, scan::Keypad4, scan::Keypad4, '4', "KP_4"},
    {57404, scan::Keypad5, scan::Keypad5, '5', "KP_5"},
    {57405, scan::Keypad6, scan::Keypad6, '6', "KP_6"},
    {57406, scan::Keypad7, scan::Keypad7, '7', "KP_7"},
    {57407, scan::Keypad8, scan::Keypad8, '8', "KP_8"},
    {57408, scan::Keypad9, scan::Keypad9, '9', "KP_9"},
    {57409, scan::KeypadPoint, scan::KeypadPoint, '.', "KP_DECIMAL"},
    {57410, scan::KeypadSlash, scan::KeypadSlash, '/', "KP_DIVIDE"},
    {57411, scan::KeypadComma, scan::KeypadComma, ',', "KP_MULTIPLY (PC-98 ,)"},
    {57412, scan::KeypadMinus, scan::KeypadMinus, '-', "KP_SUBTRACT"},
    {57413, scan::KeypadPlus, scan::KeypadPlus, '+', "KP_ADD"},
    {57414, scan::KeypadEqual, scan::KeypadEqual, '=', "KP_ENTER (PC-98 =)"},
    {57415, scan::KeypadEqual, scan::KeypadEqual, '=', "KP_EQUAL"},
    {57416, scan::KeypadComma, scan::KeypadComma, ',', "KP_SEPARATOR"},
    {57417, scan::Left, scan::Left, 0, "KP_LEFT"},
    {57418, scan::Right, scan::Right, 0, "KP_RIGHT"},
    {57419, scan::Up, scan::Up, 0, "KP_UP"},
    {57420, scan::Down, scan::Down, 0, "KP_DOWN"},
    {57421, scan::RollDown, scan::RollDown, 0, "KP_PAGE_UP"},
    {57422, scan::RollUp, scan::RollUp, 0, "KP_PAGE_DOWN"},
    {57423, scan::HomeClr, scan::HomeClr, 0, "KP_HOME"},
    {57424, scan::Help, scan::Help, 0, "KP_END"},
    {57425, scan::Ins, scan::Ins, 0, "KP_INSERT"},
    {57426, scan::Del, scan::Del, 0, "KP_DELETE"},
    {57361, scan::Copy, scan::Copy, 0, "PRINT_SCREEN (COPY)"},
}};

// Kitty modifier keys: which held bit each press and release moves.
struct KittyModifier {
    int code;
    uint8_t held_bit;
    const char* name;
};
constexpr std::array<KittyModifier, 6> KittyModifiers = {{
    {57441, 0x01, "LEFT_SHIFT"},
    {57447, 0x02, "RIGHT_SHIFT"},
    {57442, 0x04, "LEFT_CONTROL"},
    {57448, 0x08, "RIGHT_CONTROL"},
    {57443, 0x10, "LEFT_ALT (GRPH)"},
    {57449, 0x20, "RIGHT_ALT (GRPH)"},
}};

// Control bytes: C0 bytes are CTRL with the key of their letter.
struct ControlKey {
    uint8_t byte;
    uint8_t scan;
    uint8_t character;
    bool ctrl;
    const char* name;
};
constexpr std::array<ControlKey, 11> ControlKeys = {{
    {0x1B, scan::Esc, 0x1B, false, "ESC"},
    {0x0D, scan::Return, 0x0D, false, "RETURN"},
    {0x0A, scan::Return, 0x0D, false, "LF (RETURN)"},
    {0x09, scan::Tab, 0x09, false, "TAB"},
    {0x7F, scan::Backspace, 0x08, false, "DEL (BS)"},
    {0x08, scan::Backspace, 0x08, false, "BS"},
    {0x00, 0x1A, 0x00, true, "CTRL+@"},
    {0x1C, 0x0D, 0x1C, true, "CTRL+\\"},
    {0x1D, 0x28, 0x1D, true, "CTRL+]"},
    {0x1E, 0x0C, 0x1E, true, "CTRL+^"},
    {0x1F, 0x33, 0x1F, true, "CTRL+_"},
}};

}  // namespace

// --- the driver loop ------------------------------------------------------------------

void TerminalDecoder::Feed(std::string_view bytes, uint64_t now_us) {
    now_us_ = now_us;
    Flush();
    ++reads_;
    if (buffer_.empty()) buffer_since_us_ = now_us;
    if (in_paste_) paste_fed_us_ = now_us;
    buffer_.append(bytes);
    Decode();
    Flush();
}

void TerminalDecoder::Advance(uint64_t now_us) {
    now_us_ = now_us;
    if (in_paste_ && now_us - paste_fed_us_ >= PasteQuietUs) {
        // The end bracket was lost. What came is pasted; the bytes kept back as a possible
        // start of the bracket are decoded as keys from now on.
        EndPaste();
        buffer_since_us_ = now_us;
    }
    if (!buffer_.empty() && !in_paste_ && now_us - buffer_since_us_ >= EscapeTimeoutUs) {
        // The rest of the sequence never came. ESC alone is the ESC key; ESC [, ESC O and
        // ESC _ are Alt+[, Alt+O and Alt+_; anything longer is a broken sequence and is
        // dropped.
        size_t drop = buffer_.size();
        if (static_cast<uint8_t>(buffer_[0]) == Esc) {
            if (buffer_.size() == 1) {
                OnControl(Esc);
            } else if (buffer_.size() == 2 && (buffer_[1] == '[' || buffer_[1] == 'O' || buffer_[1] == '_')) {
                OnAlt(static_cast<uint8_t>(buffer_[1]));
            }
        } else if (buffer_.size() == 1 && IsMetaCharacter(static_cast<uint8_t>(buffer_[0]))) {
            OnAlt(static_cast<uint8_t>(buffer_[0]) - 0x80u);  // an 8-bit Alt+key, not the start of UTF-8
        }
        buffer_.erase(0, drop);
    }
    Decode();
    Flush();
}

uint64_t TerminalDecoder::NextDeadlineUs() const {
    uint64_t at = 0;
    if (!buffer_.empty() && !in_paste_) at = buffer_since_us_ + EscapeTimeoutUs;
    if (in_paste_) at = paste_fed_us_ + PasteQuietUs;
    if (!queue_.empty() && (at == 0 || queue_.front().first < at))
        at = std::max<uint64_t>(queue_.front().first, 1);
    return at;
}

void TerminalDecoder::Decode() {
    size_t before = buffer_.size();
    while (!buffer_.empty()) {
        if (in_paste_) {
            if (!DecodePaste()) break;
            continue;
        }
        if (discarding_) {
            auto b = static_cast<uint8_t>(buffer_[0]);
            if (b >= 0x20 && b <= 0x7E) buffer_.erase(0, 1);
            if (b < 0x20 || b > 0x3F) discarding_ = false;
            continue;
        }
        Parse result = Parse::NotMine;
        size_t used = 0;
        for (Recogniser r : Recognisers) {
            result = r(*this, buffer_, used);
            if (result != Parse::NotMine) break;
        }
        if (result == Parse::NeedMore) break;
        buffer_.erase(0, result == Parse::Complete ? std::max<size_t>(used, 1) : 1);
    }
    if (buffer_.size() != before && !buffer_.empty()) buffer_since_us_ = now_us_;
}

bool TerminalDecoder::DecodePaste() {
    size_t end = buffer_.find(PasteEnd);
    if (end != std::string::npos) {
        paste_.append(buffer_, 0, std::min(end, MaxPasteBytes - std::min(MaxPasteBytes, paste_.size())));
        buffer_.erase(0, end + PasteEnd.size());
        EndPaste();
        return true;
    }
    // Keep a tail that may be the start of the end bracket; the rest is pasted text.
    size_t keep = 0;
    for (size_t k = std::min(buffer_.size(), PasteEnd.size() - 1); k > 0; --k) {
        if (PasteEnd.substr(0, k) == std::string_view(buffer_).substr(buffer_.size() - k)) {
            keep = k;
            break;
        }
    }
    size_t take = buffer_.size() - keep;
    paste_.append(buffer_, 0, std::min(take, MaxPasteBytes - std::min(MaxPasteBytes, paste_.size())));
    buffer_.erase(0, take);
    return false;
}

void TerminalDecoder::BeginPaste() {
    in_paste_ = true;
    paste_fed_us_ = now_us_;
    paste_.clear();
}

void TerminalDecoder::EndPaste() {
    in_paste_ = false;
    std::string text = Utf8ToSjisReplacing(paste_);
    paste_.clear();
    if (!text.empty()) Emit(PasteEvent{std::move(text)});
}

void TerminalDecoder::Emit(Event e, uint64_t due_us) {
    // Events keep their order: none is due before the one queued ahead of it.
    due_us = std::max({due_us, now_us_, last_due_us_});
    last_due_us_ = due_us;
    if (auto* k = std::get_if<KeyEvent>(&e)) k->key.arrival = reads_;
    queue_.emplace_back(due_us, std::move(e));
}

void TerminalDecoder::Flush() {
    while (!queue_.empty() && queue_.front().first <= now_us_) {
        Event e = std::move(queue_.front().second);
        queue_.pop_front();
        Deliver(e);
    }
}

void TerminalDecoder::Deliver(const Event& e) {
    if (auto* k = std::get_if<KeyEvent>(&e)) {
        sink_.OnKey(k->key);
    } else if (auto* s = std::get_if<ShiftEvent>(&e)) {
        sink_.OnShiftState(s->state);
    } else if (auto* m = std::get_if<MouseEvent>(&e)) {
        sink_.OnMouse(m->mouse);
    } else if (auto* p = std::get_if<PasteEvent>(&e)) {
        sink_.OnPaste(p->text);
    } else {
        sink_.OnReleaseAll();
    }
}

void TerminalDecoder::ReleaseAll() {
    held_keys_ = 0;
    reported_state_ = 0;
    click_mods_ = 0;
    mouse_.left = mouse_.right = false;
    Emit(ReleaseEvent{});
    Flush();
}

// --- meanings ---------------------------------------------------------------------------

uint8_t TerminalDecoder::HeldState() const {
    uint8_t state = 0;
    if (held_keys_ & 0x03) state |= ShiftBit;
    if (held_keys_ & 0x0C) state |= CtrlBit;
    if (held_keys_ & 0x30) state |= GrphBit;
    return state;
}

uint8_t TerminalDecoder::ModifierBits(int param) const {
    int bits = param > 0 ? (param - 1) & 0x3F : 0;  // caps and num lock masked off
    uint8_t state = 0;
    if (bits & 1) state |= ShiftBit;
    if (bits & 2) state |= GrphBit;
    if (bits & 4) state |= CtrlBit;
    return state;
}

void TerminalDecoder::Key(uint8_t scan, uint8_t character, uint8_t shift_state) {
    Emit(KeyEvent{HostKey{scan, character, shift_state}});
}

// A printable character: the PC-98 key that types it, with that key's SHIFT; CTRL and
// GRPH as the host holds them. A character no PC-98 key types is text for line input.
void TerminalDecoder::TextKey(char32_t c, uint8_t host_mods) {
    std::optional<Pc98Key> key = LayoutKeyFor(c);
    if (!key) {
        std::string sjis = UnicodeToSjis(c);
        if (!sjis.empty()) Emit(PasteEvent{std::move(sjis)});
        return;
    }
    uint8_t state = static_cast<uint8_t>((HeldState() | host_mods) & (CtrlBit | GrphBit));
    if (key->shift) state |= ShiftBit;
    uint8_t character = c == 0xA5 ? 0x5C : static_cast<uint8_t>(c);
    if ((state & CtrlBit) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) character &= 0x1F;
    if ((host_mods & GrphBit) && !(HeldState() & GrphBit) && !(state & CtrlBit)) {
        // GRPH that only this key carried: held alone for a step, then the key, then let go.
        // (With CTRL, never alone: GRPH and CTRL with the key at once, which opens no menu.)
        uint8_t base = HeldState();
        Emit(ShiftEvent{static_cast<uint8_t>(base | GrphBit)});
        Emit(KeyEvent{HostKey{key->scan_code, character, state}}, now_us_ + AltStepUs);
        Emit(ShiftEvent{base}, now_us_ + 2 * AltStepUs);
        return;
    }
    Key(key->scan_code, character, state);
}

Parse TerminalDecoder::OnText(char32_t c) {
    TextKey(c, 0);
    return Parse::Complete;
}

Parse TerminalDecoder::OnAlt(char32_t c) {
    TextKey(c, GrphBit);
    return Parse::Complete;
}

Parse TerminalDecoder::OnControl(uint8_t byte) {
    uint8_t held = HeldState();
    for (const ControlKey& k : ControlKeys) {
        if (k.byte != byte) continue;
        Key(k.scan, k.character, static_cast<uint8_t>(held | (k.ctrl ? CtrlBit : 0)));
        return Parse::Complete;
    }
    if (byte >= 0x01 && byte <= 0x1A) {  // CTRL with a letter
        std::optional<Pc98Key> key = LayoutKeyFor(static_cast<char32_t>('a' + byte - 1));
        Key(key->scan_code, byte, static_cast<uint8_t>(held | CtrlBit));
    }
    return Parse::Complete;
}

// Alt with a control byte: CTRL+letter (and the other C0 keys with CTRL) held with GRPH in
// the key's own state, so no pass sees GRPH alone (that would open the user menu); Alt with
// RETURN, TAB or BS is GRPH with that key, as Alt+letter is.
Parse TerminalDecoder::OnAltControl(uint8_t byte) {
    const uint8_t held = HeldState();
    for (const ControlKey& k : ControlKeys) {
        if (k.byte != byte) continue;
        if (!k.ctrl) {
            Emit(ShiftEvent{static_cast<uint8_t>(held | GrphBit)});
            Emit(KeyEvent{HostKey{k.scan, k.character, static_cast<uint8_t>(held | GrphBit)}}, now_us_ + AltStepUs);
            Emit(ShiftEvent{held}, now_us_ + 2 * AltStepUs);
            return Parse::Complete;
        }
        Key(k.scan, k.character, static_cast<uint8_t>(held | CtrlBit | GrphBit));
        return Parse::Complete;
    }
    if (byte >= 0x01 && byte <= 0x1A) {
        std::optional<Pc98Key> key = LayoutKeyFor(static_cast<char32_t>('a' + byte - 1));
        Key(key->scan_code, byte, static_cast<uint8_t>(held | CtrlBit | GrphBit));
    }
    return Parse::Complete;
}

Parse TerminalDecoder::OnSs3(char final) {
    for (const Ss3Key& k : Ss3Keys) {
        if (k.final != final) continue;
        uint8_t state = HeldState();
        Key((state & ShiftBit) ? k.shifted_scan : k.scan, k.character, state);
        break;
    }
    return Parse::Complete;
}

Parse TerminalDecoder::KittyKey(int code, int mods, int event_type, int shifted) {
    for (const KittyModifier& m : KittyModifiers) {
        if (m.code != code) continue;
        if (event_type == 3) {
            held_keys_ = static_cast<uint8_t>(held_keys_ & ~m.held_bit);
        } else {
            held_keys_ |= m.held_bit;
        }
        if (HeldState() != reported_state_) {
            reported_state_ = HeldState();
            Emit(ShiftEvent{reported_state_});
        }
        return Parse::Complete;
    }
    if (event_type == 3) return Parse::Complete;  // releases of ordinary keys mean nothing
    uint8_t host = ModifierBits(mods);
    for (const auto& k : KittyKeys) {
        if (k.code != code) continue;
        uint8_t state = static_cast<uint8_t>(HeldState() | host);
        Key((state & ShiftBit) ? k.shifted_scan : k.scan, k.character, state);
        return Parse::Complete;
    }
    if (code < 0x20 || (code >= 0xE000 && code <= 0xF8FF)) return Parse::Complete;  // other keys
    char32_t c = static_cast<char32_t>(code);
    if (host & ShiftBit) c = shifted > 0 ? static_cast<char32_t>(shifted) : UsShifted(c);
    TextKey(c, host);
    return Parse::Complete;
}

namespace {

using CsiMeaning = Parse (*)(TerminalDecoder&, const TerminalDecoder::Csi&);

Parse CsiPasteStart(TerminalDecoder& d, const TerminalDecoder::Csi& c) {
    if (c.prefix || c.final != '~' || (c.Param(0, 0) != 200 && c.Param(0, 0) != 201)) return Parse::NotMine;
    if (c.Param(0, 0) == 200) d.BeginPaste();
    return Parse::Complete;
}

// Replies to what the back end asked at start-up, and ones it never asks for: taken and
// dropped, never keys.
struct ReplyForm {
    char prefix;
    char intermediate;
    char final;
    const char* name;
};
constexpr std::array<ReplyForm, 8> Replies = {{
    {'?', 0, 'c', "primary device attributes"},
    {0, 0, 't', "window reports (cell and text area in pixels)"},
    {0, 0, 'n', "device status"},
    {'>', 0, 'c', "secondary device attributes"},
    {'?', 0, 'u', "kitty keyboard flags"},
    {'?', '$', 'y', "private mode report"},
    {0, '$', 'y', "mode report"},
    {'?', 0, 'R', "extended cursor position report"},
}};

Parse CsiMouse(TerminalDecoder& d, const TerminalDecoder::Csi& c);
Parse CsiReply(TerminalDecoder& d, const TerminalDecoder::Csi& c);
Parse CsiFocus(TerminalDecoder& d, const TerminalDecoder::Csi& c);
Parse CsiKitty(TerminalDecoder& d, const TerminalDecoder::Csi& c);
Parse CsiLegacyKey(TerminalDecoder& d, const TerminalDecoder::Csi& c);

constexpr std::array<CsiMeaning, 6> CsiMeanings = {
    CsiPasteStart, CsiReply, CsiMouse, CsiFocus, CsiKitty, CsiLegacyKey,
};

}  // namespace

// Set by the recognisers below through these few entry points.
struct TerminalDecoderAccess {
    static void Da1(TerminalDecoder& d, const TerminalDecoder::Csi& c) {
        d.da1_seen_ = true;
        // The first number is the terminal's class; the ones after it what it offers.
        for (int i = 1; i < c.count; ++i)
            if (c.Param(i, 0) == 4) d.graphics_.sixel = true;
        if (d.kitty_flags_ < 0) d.kitty_flags_ = 0;  // the answer came without the kitty one
    }
    static void KittyFlags(TerminalDecoder& d, int flags) { d.kitty_flags_ = flags; }
    // CSI 6 ; height ; width t (a cell), CSI 4 ; height ; width t (the text area).
    static void WindowReport(TerminalDecoder& d, const TerminalDecoder::Csi& c) {
        const int h = c.Param(1, 0), w = c.Param(2, 0);
        if (c.count != 3 || h <= 0 || w <= 0 || h > 100000 || w > 100000) return;
        if (c.Param(0, 0) == 6) {
            d.graphics_.cell_width = w;
            d.graphics_.cell_height = h;
        } else if (c.Param(0, 0) == 4) {
            d.graphics_.area_width = w;
            d.graphics_.area_height = h;
        }
    }
    static void StatusReport(TerminalDecoder& d) { ++d.graphics_.status_reports; }
    static void CursorReport(TerminalDecoder& d, int column) { d.cursor_report_column_ = column; }
    static void Focus(TerminalDecoder& d, bool in) {
        if (!in) d.ReleaseAll();
    }
    // A report outside the text screen (a pane larger than it) moves nothing and presses
    // nothing; only a release still counts, so a drag that ends outside lets go. The
    // modifier bits of a press count for that click: held from just before the press
    // (a step ahead, so the pass that sees the button sees them too) to its release.
    static void Mouse(TerminalDecoder& d, int button, bool press, bool motion, int x, int y, uint8_t mods) {
        HostMouse m = d.mouse_;
        const bool outside = x < 1 || x > screen::Columns || y < 1 || y > d.text_rows_;
        if (outside && (press || motion)) return;
        if (!outside) {
            m.column = x - 1;
            m.row = y - 1;
        }
        if (!motion) {
            if (button == 0) m.left = press;
            if (button == 2) m.right = press;
        }
        if (m.column == d.mouse_.column && m.row == d.mouse_.row && m.left == d.mouse_.left &&
            m.right == d.mouse_.right)
            return;
        const bool pressed = (m.left && !d.mouse_.left) || (m.right && !d.mouse_.right);
        d.mouse_ = m;
        if (pressed && mods != 0 && d.click_mods_ == 0) {
            d.click_mods_ = mods;
            d.Emit(TerminalDecoder::ShiftEvent{static_cast<uint8_t>(d.HeldState() | mods)});
            d.Emit(TerminalDecoder::MouseEvent{m}, d.now_us_ + TerminalDecoder::AltStepUs);
            return;
        }
        d.Emit(TerminalDecoder::MouseEvent{m});
        if (!m.left && !m.right && d.click_mods_ != 0) {
            d.click_mods_ = 0;
            d.Emit(TerminalDecoder::ShiftEvent{d.HeldState()});
        }
    }
    static Parse Kitty(TerminalDecoder& d, int code, int mods, int type, int shifted) {
        return d.KittyKey(code, mods, type, shifted);
    }
    static void Legacy(TerminalDecoder& d, const SequenceKey& k, int mods) {
        uint8_t state = static_cast<uint8_t>(d.HeldState() | d.ModifierBits(mods));
        d.Key((state & ShiftBit) ? k.shifted_scan : k.scan, 0, state);
    }
};

namespace {

Parse CsiReply(TerminalDecoder& d, const TerminalDecoder::Csi& c) {
    for (const ReplyForm& r : Replies) {
        if (r.prefix != c.prefix || r.intermediate != c.intermediate || r.final != c.final) continue;
        if (r.final == 'c' && r.prefix == '?') TerminalDecoderAccess::Da1(d, c);
        if (r.final == 'u') TerminalDecoderAccess::KittyFlags(d, c.Param(0, 0));
        if (r.final == 't') TerminalDecoderAccess::WindowReport(d, c);
        if (r.final == 'n' && c.Param(0, -1) == 0) TerminalDecoderAccess::StatusReport(d);
        return Parse::Complete;
    }
    // A cursor position report: CSI row ; column R with a row other than 1 (CSI 1 ; m R is
    // F3 with modifiers from terminals that still send it).
    if (!c.prefix && c.final == 'R' && c.count == 2 && c.Param(0, 1) != 1) {
        TerminalDecoderAccess::CursorReport(d, c.Param(1, 1));
        return Parse::Complete;
    }
    return Parse::NotMine;
}

Parse CsiMouse(TerminalDecoder& d, const TerminalDecoder::Csi& c) {
    if (c.prefix != '<' || (c.final != 'M' && c.final != 'm')) return Parse::NotMine;
    int b = c.Param(0, 0);
    if (b & (64 | 128)) return Parse::Complete;  // the wheel and extra buttons are not buttons
    uint8_t mods = 0;
    if (b & 4) mods |= ShiftBit;
    if (b & 8) mods |= GrphBit;
    if (b & 16) mods |= CtrlBit;
    TerminalDecoderAccess::Mouse(d, b & 3, c.final == 'M', (b & 32) != 0 && c.final == 'M', c.Param(1, 1),
                                 c.Param(2, 1), mods);
    return Parse::Complete;
}

Parse CsiFocus(TerminalDecoder& d, const TerminalDecoder::Csi& c) {
    if (c.prefix || c.count || (c.final != 'I' && c.final != 'O')) return Parse::NotMine;
    TerminalDecoderAccess::Focus(d, c.final == 'I');
    return Parse::Complete;
}

Parse CsiKitty(TerminalDecoder& d, const TerminalDecoder::Csi& c) {
    if (c.prefix || c.intermediate) return Parse::NotMine;
    if (c.final == 'u')
        return TerminalDecoderAccess::Kitty(d, c.Param(0, 0), c.Param(1, 1), c.Sub(1, 1, 1), c.Sub(0, 1, 0));
    // xterm's modifyOtherKeys form: CSI 27 ; modifiers ; code ~
    if (c.final == '~' && c.Param(0, 0) == 27 && c.count == 3)
        return TerminalDecoderAccess::Kitty(d, c.Param(2, 0), c.Param(1, 1), 1, 0);
    return Parse::NotMine;
}

Parse CsiLegacyKey(TerminalDecoder& d, const TerminalDecoder::Csi& c) {
    if (c.prefix || c.intermediate) return Parse::Complete;  // unknown: dropped whole
    int number = c.final == '~' ? c.Param(0, 0) : 1;
    if (c.final != '~' && c.count >= 1 && c.Param(0, 1) != 1) return Parse::Complete;
    if (c.final == 'R' && c.count == 0) number = 1;
    for (const SequenceKey& k : CsiKeys) {
        if (k.final != c.final || k.number != number) continue;
        if (c.Sub(1, 1, 1) == 3) return Parse::Complete;  // kitty release of a legacy-form key
        TerminalDecoderAccess::Legacy(
            d, k, k.final == 'Z' && c.count == 0 ? 2 : c.Param(1, 1));  // CSI Z is Shift+Tab
        return Parse::Complete;
    }
    return Parse::Complete;
}

}  // namespace

// "i=31;OK" for the query's image; an error is "i=31;ENOENT:..." and the like.
void TerminalDecoder::OnGraphicsReply(std::string_view text) {
    const size_t semicolon = text.find(';');
    const std::string_view keys = text.substr(0, semicolon);
    const std::string id = "i=" + std::to_string(kitty::QueryId);
    bool ours = false;
    for (size_t at = 0; at <= keys.size();) {
        const size_t comma = std::min(keys.find(',', at), keys.size());
        if (keys.substr(at, comma - at) == id) ours = true;
        at = comma + 1;
    }
    if (!ours || semicolon == std::string_view::npos) return;
    graphics_.kitty_graphics = text.substr(semicolon + 1) == "OK" ? 1 : 0;
}

Parse TerminalDecoder::OnCsi(const Csi& csi) {
    for (CsiMeaning m : CsiMeanings)
        if (m(*this, csi) == Parse::Complete) break;
    return Parse::Complete;
}

}  // namespace kobri::platform::host
