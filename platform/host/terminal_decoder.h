// The terminal input decoder: host terminal bytes in, PC-98 keys, held modifiers, mouse
// cells and pasted text out to a HostInputSink. Pure: no I/O, time comes in as an argument,
// so tests and the fuzzer drive it byte by byte.
//
// Table-driven and tri-state: each recogniser of the table answers Complete (it took a
// whole sequence), NeedMore (the bytes begin one of its sequences) or NotMine; nothing is
// applied until a sequence is complete. A lone ESC waits at most EscapeTimeoutUs for the
// rest of a sequence, then is the ESC key. Terminal replies (device attributes, the kitty
// flags answer, cursor reports, focus, paste brackets, the pixel-graphics answers) are
// recognised at any time and are never taken for keys.
//
// Held SHIFT, CTRL and GRPH come from the kitty keyboard protocol's press and release
// events of the modifier keys when the terminal speaks it; otherwise each key carries the
// modifiers it was sent with, and Alt+letter becomes GRPH held, the letter, GRPH released,
// spread over AltStepUs steps so the program sees GRPH alone for at least one pass. Alt
// comes as ESC before the key or, in xterm's default mode, as the key's character plus
// 80h; Ctrl+Alt+letter (ESC and a control byte) is GRPH and CTRL with the letter at once.
// Each key carries the number of the read that brought it (HostKey::arrival). Our choice:
// every character from A0h to FEh that no PC-98 key types is read as the eighth-bit Alt,
// so a Latin-1 letter of a European layout (no key of the PC-98's either) is Alt+letter.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <variant>

#include "platform/host_input.h"

namespace kobri::platform::host {

enum class Parse { Complete, NeedMore, NotMine };

// What the terminal said about drawing pixels, in its answers to the queries of the first
// frame (terminal_graphics.h).
struct GraphicsReplies {
    int kitty_graphics = -1;  // the graphics query: -1 no answer, 0 refused, 1 taken
    bool sixel = false;       // the primary device attributes name sixel graphics (4)
    int cell_width = 0, cell_height = 0;  // CSI 16 t: one cell in pixels
    int area_width = 0, area_height = 0;  // CSI 14 t: the text area in pixels
    uint32_t status_reports = 0;          // answers to CSI 5 n, the last of the queries
};

class TerminalDecoder {
public:
    static constexpr uint64_t EscapeTimeoutUs = 25'000;
    static constexpr uint64_t AltStepUs = 20'000;
    static constexpr size_t MaxSequenceBytes = 64;
    // A string the terminal sends (ESC _ G ... ESC \, the graphics protocol's answer) is
    // dropped unread past this length.
    static constexpr size_t MaxStringBytes = 512;
    static constexpr size_t MaxPasteBytes = 64 * 1024;
    // A paste whose end bracket does not come within this long after its last bytes is
    // over: a lost bracket must not swallow every key that follows.
    static constexpr uint64_t PasteQuietUs = 500'000;

    explicit TerminalDecoder(HostInputSink& sink, int text_rows = 25) : sink_(sink), text_rows_(text_rows) {}

    // Bytes read from the terminal at time now_us.
    void Feed(std::string_view bytes, uint64_t now_us);
    // Time passed: a lone ESC older than the timeout becomes the ESC key, delayed events
    // come due.
    void Advance(uint64_t now_us);
    // When Advance must be called next; 0 when nothing waits.
    uint64_t NextDeadlineUs() const;
    // Focus-out, resize, hang-up, end of input: every held key and button is released.
    void ReleaseAll();

    // What the terminal told about itself.
    bool kitty_active() const { return kitty_flags_ >= 0 && (kitty_flags_ & 0x0A) == 0x0A; }
    bool device_attributes_seen() const { return da1_seen_; }
    const GraphicsReplies& graphics_replies() const { return graphics_; }
    // The column (from 1) of the latest cursor position report, then 0 until the next.
    int TakeCursorReportColumn() {
        const int c = cursor_report_column_;
        cursor_report_column_ = 0;
        return c;
    }
    bool in_paste() const { return in_paste_; }

    // --- used by the recogniser table ------------------------------------------------
    struct Csi {
        Csi() {
            for (auto& p : params)
                for (int& v : p) v = -1;  // absent
        }
        char prefix = 0;        // '?', '<', '>', '=' or 0
        char intermediate = 0;  // 20h-2Fh, or 0
        char final = 0;
        int count = 0;          // parameters given
        int params[8][3];       // each with up to two colon sub-parameters
        int sub_count[8] = {};  // sub-parameters present beyond the first
        int Param(int i, int fallback) const {
            return i < count && params[i][0] >= 0 ? params[i][0] : fallback;
        }
        int Sub(int i, int j, int fallback) const {
            return i < count && j <= sub_count[i] && params[i][j] >= 0 ? params[i][j] : fallback;
        }
    };
    Parse OnCsi(const Csi& csi);
    // The text between ESC _ G and ESC \ of a graphics answer.
    void OnGraphicsReply(std::string_view keys_and_message);
    Parse OnSs3(char final);
    Parse OnControl(uint8_t byte);
    Parse OnAltControl(uint8_t byte);
    Parse OnText(char32_t c);
    Parse OnAlt(char32_t c);
    void BeginPaste();
    // An overlong CSI sequence: the rest of it, up to its final byte, is dropped too.
    void DiscardRestOfSequence() { discarding_ = true; }

private:
    friend struct TerminalDecoderAccess;
    struct KeyEvent {
        HostKey key;
    };
    struct ShiftEvent {
        uint8_t state;
    };
    struct MouseEvent {
        HostMouse mouse;
    };
    struct PasteEvent {
        std::string text;
    };
    struct ReleaseEvent {};
    using Event = std::variant<KeyEvent, ShiftEvent, MouseEvent, PasteEvent, ReleaseEvent>;

    void Decode();
    bool DecodePaste();
    void EndPaste();
    void Emit(Event e, uint64_t due_us = 0);
    void Flush();
    void Deliver(const Event& e);
    void Key(uint8_t scan, uint8_t character, uint8_t shift_state);
    void TextKey(char32_t c, uint8_t host_mods);
    uint8_t HeldState() const;
    uint8_t ModifierBits(int param) const;
    Parse KittyKey(int code, int mods, int event_type, int shifted);

    HostInputSink& sink_;
    int text_rows_;
    std::string buffer_;
    uint64_t now_us_ = 0;
    uint64_t buffer_since_us_ = 0;
    std::deque<std::pair<uint64_t, Event>> queue_;
    uint64_t last_due_us_ = 0;
    uint32_t reads_ = 0;  // terminal reads fed so far: the arrival of each key

    bool discarding_ = false;
    bool in_paste_ = false;
    uint64_t paste_fed_us_ = 0;  // when the paste last got bytes
    std::string paste_;

    int kitty_flags_ = -1;
    bool da1_seen_ = false;
    GraphicsReplies graphics_;
    int cursor_report_column_ = 0;
    // Held modifier keys from kitty events: bit 0/1 shift L/R, 2/3 ctrl, 4/5 alt.
    uint8_t held_keys_ = 0;
    uint8_t reported_state_ = 0;
    HostMouse mouse_;
    uint8_t click_mods_ = 0;  // the modifiers a mouse report's press carried, until its release
};

}  // namespace kobri::platform::host
