// What a terminal would make of a program's output, as far as the modes it leaves behind
// go: the alternate screen, the mouse modes, focus reports, bracketed paste, the keypad
// mode, cursor keys, the cursor's visibility, autowrap, and the kitty keyboard protocol's
// stack of flags, one stack per screen as the protocol keeps them, and pictures (kitty
// placements, sixel images) still on the alternate screen when it is left. Fed the bytes a
// pty master reads, in any pieces.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kobri::testing {

class TerminalModes {
public:
    void Feed(std::string_view bytes);

    bool alternate() const { return alternate_; }
    bool application_keypad() const { return keypad_; }
    // A DEC private mode (1000, 1002, 1003, 1004, 1006, 2004, 25, 7, 1, 1036, ...) as last
    // set, by CSI ? h / l or by XTRESTORE (CSI ? r) of what XTSAVE (CSI ? s) kept.
    bool Mode(int mode) const;
    // Entries pushed onto the kitty stack of the main and of the alternate screen.
    size_t kitty_main() const { return kitty_main_.size(); }
    size_t kitty_alternate() const { return kitty_alternate_.size(); }
    // Times the alternate screen was entered; the printable text since the last entry.
    int alternate_entries() const { return alternate_entries_; }
    const std::string& text_since_entry() const { return text_; }
    // A row of the screen as drawn (0-based; cursor moves (CUP, CHA, CUU/CUD/CUF/CUB,
    // backspace), erases and text followed, a
    // double-width character taking two cells), UTF-8. Cleared on entering the alternate
    // screen.
    std::string Row(int row) const;
    uint64_t bytes() const { return bytes_; }
    // Pictures drawn (kitty placements, sixel images): in all, and since the alternate
    // screen was last entered. A kitty delete of all placements, or a clear of the screen
    // for sixel, takes them off; leaving the alternate screen with any still on counts as
    // leaving them behind (a Difference).
    int picture_draws() const { return picture_draws_; }
    int picture_draws_since_entry() const { return picture_draws_since_entry_; }
    int pictures_left_behind() const { return pictures_left_behind_; }
    bool pictures_shown() const { return kitty_shown_ || sixel_shown_; }

    // Everything as a fresh terminal has it (as the user's shell left it), or what differs.
    std::string Differences() const;

private:
    enum class State { Ground, Escape, EscapeSkipOne, Csi, String, StringEscape };
    void Csi(std::string_view body, char final);
    void SetPrivate(int mode, bool on);
    void Put(char32_t c);
    void Clear();
    void String();

    State state_ = State::Ground;
    std::string sequence_;
    bool alternate_ = false;
    bool keypad_ = false;
    std::map<int, bool> modes_;
    std::map<int, std::vector<bool>> saved_modes_;  // XTSAVE's values, per mode
    std::vector<int> kitty_main_, kitty_alternate_;
    int alternate_entries_ = 0;
    std::string text_;
    uint64_t bytes_ = 0;
    char string_kind_ = 0;  // ']', 'P', '_' or '^'
    std::string string_;    // its first bytes
    bool kitty_shown_ = false, sixel_shown_ = false;
    int picture_draws_ = 0, picture_draws_since_entry_ = 0, pictures_left_behind_ = 0;
    static constexpr int Columns = 80, Rows = 25;
    std::vector<std::u32string> cells_ = std::vector<std::u32string>(Rows, std::u32string(Columns, U' '));
    int row_ = 0, column_ = 0;
    char32_t pending_ = 0;  // a UTF-8 character being put together
    int pending_left_ = 0;
};

}  // namespace kobri::testing
