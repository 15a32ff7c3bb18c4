// The PC-98 MS-DOS console: what the program writes to standard output, interpreted as
// the real console does. It understands the console's escape sequences (ESC[r;cH,
// ESC[2J, ESC[...m, ESC[>1h/l, ESC[>5h/l, ESC 0/1/2/3, and the few cursor moves around
// them), writes text into the text planes at its cursor with the cell encoding of the
// text screen (double-width Shift-JIS included, a lead byte kept across writes), and
// reads lines with echo and editing.
//
// Who owns the host terminal follows the function-key row: hidden (ESC[>1h) the program
// has the whole screen and the host shows the text planes; shown (ESC[>1l, before
// start-up, around full-screen children, after shutdown) the console's text also goes to
// the host's normal screen as text, and ESC[2J is not forwarded there, so the user's
// scrollback stays readable. Raw bytes are never forwarded, only what the console renders.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace kobri::platform {

class Machine;

// The host side of the console: the terminal back end. With none set, the console's
// normal-screen text goes to standard output as it is (no terminal, or before the back end
// has started).
class ConsoleHost {
public:
    virtual ~ConsoleHost() = default;
    // The function-key row was hidden (true: the program owns the screen) or shown.
    virtual void OnScreenOwner(bool /*program_owns*/) {}
    // Text for the host's normal screen while the row is shown (UTF-8, with SGR escapes).
    virtual void OnNormalScreenText(std::string_view /*utf8*/) {}
};

class Pc98Console {
public:
    static constexpr uint8_t DefaultAttribute = 0xE1;  // white, visible

    explicit Pc98Console(Machine& machine, int text_rows = 25) : machine_(machine), rows_(text_rows) {}

    void set_host(ConsoleHost* host) { host_ = host; }
    // Standard output of the program.
    void Write(std::string_view bytes);
    // One line from standard input, with echo at the cursor; BS deletes the last character,
    // ESC the whole line, RETURN ends it (not stored). Pasted text is inserted as typed.
    // After a host quit the line reads as empty.
    void ReadLine(Text<255>& line);
    // Pasted text (Shift-JIS): goes only into a line being read; dropped at other times.
    void AcceptPaste(std::string_view sjis);
    // DOS read of standard input: a line is read when none is pending, and handed out
    // with its CR LF as the console device gives it. Returns the bytes stored.
    uint16_t ReadInput(char* buffer, uint16_t bytes);

    // Read by the renderer's thread.
    int cursor_column() const { return cursor_column_.load(std::memory_order_relaxed); }
    int cursor_row() const { return cursor_row_.load(std::memory_order_relaxed); }
    bool cursor_hidden() const { return cursor_hidden_.load(std::memory_order_relaxed); }
    bool function_row_hidden() const { return function_row_hidden_.load(std::memory_order_relaxed); }
    uint8_t attribute() const { return attribute_; }
    bool line_input_active() const { return line_input_active_.load(std::memory_order_relaxed); }

    void Reset();

private:
    void Byte(uint8_t b);
    void Escape(uint8_t final);
    void Sgr();
    void Character(uint8_t b);
    void PutSingle(uint8_t code);
    void PutDouble(uint16_t sjis);
    void NewLine();
    void ScrollUp();
    void ClearScreen();
    void EraseToEndOfLine();
    void SetCursor(int column, int row);
    void Forward(std::string_view utf8);
    void ForwardSgr();
    int last_row() const { return function_row_hidden() ? rows_ - 1 : rows_ - 2; }
    void PokeCell(int column, int row, uint16_t word, uint8_t attribute);
    void EraseEcho(size_t bytes_of_char, bool wide);

    Machine& machine_;
    ConsoleHost* host_ = nullptr;
    int rows_;
    std::atomic<int> cursor_column_ = 0;
    std::atomic<int> cursor_row_ = 0;
    std::atomic<bool> cursor_hidden_ = false;
    std::atomic<bool> function_row_hidden_ = false;
    uint8_t attribute_ = DefaultAttribute;
    int saved_column_ = 0, saved_row_ = 0;
    uint8_t mode_flags_ = 0;  // ESC 0/1/2/3 as last written: bit 0 by ESC 0/3, bit 1 by ESC 2/1

    // Escape parser state.
    enum class State { Ground, Escape, Csi, PositionRow, PositionColumn } state_ = State::Ground;
    std::string params_;
    uint8_t lead_ = 0;      // a Shift-JIS lead byte waiting for its trail
    int position_row_ = 0;  // ESC = row column

    std::string pending_input_;  // the rest of the last line read for ReadInput
    std::atomic<bool> line_input_active_ = false;
    std::mutex paste_mutex_;
    std::string paste_;
};

// The console of the current system: DOS handles 0 and 1 reach it. Null when there is none
// (programs without a system, such as the stand-ins, write to the host directly).
Pc98Console* CurrentConsole();
void SetCurrentConsole(Pc98Console* console);

}  // namespace kobri::platform
