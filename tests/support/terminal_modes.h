// What a terminal would make of a program's output, as far as the modes it leaves behind
// go: the alternate screen, the mouse modes, focus reports, bracketed paste, the keypad
// mode, cursor keys, the cursor's visibility, autowrap, and the kitty keyboard protocol's
// stack of flags, one stack per screen as the protocol keeps them. Fed the bytes a pty
// master reads, in any pieces.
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
    // A DEC private mode (1000, 1002, 1003, 1004, 1006, 2004, 25, 7, 1, ...) as last set.
    bool Mode(int mode) const;
    // Entries pushed onto the kitty stack of the main and of the alternate screen.
    size_t kitty_main() const { return kitty_main_.size(); }
    size_t kitty_alternate() const { return kitty_alternate_.size(); }
    // Times the alternate screen was entered; the printable text since the last entry.
    int alternate_entries() const { return alternate_entries_; }
    const std::string& text_since_entry() const { return text_; }
    // A row of the screen as drawn (0-based; cursor moves, erases and text followed, a
    // double-width character taking two cells), UTF-8. Cleared on entering the alternate
    // screen.
    std::string Row(int row) const;
    uint64_t bytes() const { return bytes_; }

    // Everything as a fresh terminal has it (as the user's shell left it), or what differs.
    std::string Differences() const;

private:
    enum class State { Ground, Escape, EscapeSkipOne, Csi, String, StringEscape };
    void Csi(std::string_view body, char final);
    void SetPrivate(int mode, bool on);
    void Put(char32_t c);
    void Clear();

    State state_ = State::Ground;
    std::string sequence_;
    bool alternate_ = false;
    bool keypad_ = false;
    std::map<int, bool> modes_;
    std::vector<int> kitty_main_, kitty_alternate_;
    int alternate_entries_ = 0;
    std::string text_;
    uint64_t bytes_ = 0;
    static constexpr int Columns = 80, Rows = 25;
    std::vector<std::u32string> cells_ = std::vector<std::u32string>(Rows, std::u32string(Columns, U' '));
    int row_ = 0, column_ = 0;
    char32_t pending_ = 0;  // a UTF-8 character being put together
    int pending_left_ = 0;
};

}  // namespace kobri::testing
