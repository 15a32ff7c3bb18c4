// The PC-98 MS-DOS console: the program's standard output, interpreted as the real
// console does, and its standard input as line input.
//
// Bytes enter through `Write`. The console understands its escape sequences (ESC[r;cH,
// ESC[2J, ESC[...m, ESC[>1h/l, ESC[>5h/l, ESC 0/1/2/3, and the few cursor moves around
// them) and writes text into the text planes at its cursor with the cell encoding of the
// text screen (double-width Shift-JIS included, a lead byte kept across writes). Lines
// are read with echo and editing; pasted text goes only into a line being read.
//
// Who owns the host terminal follows the function-key row: hidden (ESC[>1h) the program
// has the whole screen and the host shows the text planes; shown (ESC[>1l: before
// start-up, around full-screen children, after shutdown) the console's text also goes to
// the host's normal screen as UTF-8 text, with colours in the host's own SGR, and ESC[2J
// is not forwarded there, so the user's scrollback stays readable. Raw bytes never reach
// the host: only what the console renders (text, CR, LF, TAB, BS and its colour form).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace kobri::platform {

class Machine;

// The terminal back end as the console's host: told when the program takes the screen or
// gives it back, and given the normal-screen text.
class ConsoleHost {
public:
    virtual ~ConsoleHost() = default;
    // The function-key row was hidden (true: the program owns the screen) or shown.
    virtual void OnScreenOwner(bool /*program_owns*/) {}
    // Text for the host's normal screen while the row is shown (UTF-8, with SGR escapes).
    virtual void OnNormalScreenText(std::string_view /*utf8*/) {}
};

class Console {
public:
    using HostSink = std::function<void(std::string_view utf8)>;
    static constexpr uint8_t DefaultAttribute = 0xE1;  // white, visible

    // `sink` takes the normal-screen text while no ConsoleHost is set. Without a machine the
    // console keeps no planes and reads no lines (the host side alone).
    explicit Console(HostSink sink = {}, Machine* machine = nullptr, int text_rows = 25)
        : sink_(std::move(sink)), machine_(machine), rows_(text_rows) {}

    // The terminal back end, or null to fall back on the sink.
    void set_host(ConsoleHost* host) { host_ = host; }
    // The planes the console writes into (tests may take them away for a moment).
    void set_machine(Machine* machine) { machine_ = machine; }

    // The program's standard output. Safe to call with any split of the bytes.
    void Write(std::string_view bytes);
    // One line from standard input, with echo at the cursor; BS deletes the last character,
    // ESC the whole line, RETURN ends it (not stored). Pasted text is inserted as typed.
    // After a host quit the line reads as empty.
    void ReadLine(Text<255>& line);
    // DOS read of standard input: a line is read when none is pending, and handed out
    // with its CR LF as the console device gives it. Returns the bytes stored.
    uint16_t ReadInput(char* buffer, uint16_t bytes);
    // Pasted text (Shift-JIS): goes only into a line being read; dropped at other times.
    void AcceptPaste(std::string_view sjis);

    // Console switches as the escapes left them; the cursor. Read by the renderer's thread.
    bool function_key_row_shown() const { return row_shown_.load(std::memory_order_relaxed); }  // ESC[>1l / h
    bool cursor_shown() const { return cursor_shown_.load(std::memory_order_relaxed); }         // ESC[>5l / h
    int cursor_column() const { return cursor_column_.load(std::memory_order_relaxed); }
    int cursor_row() const { return cursor_row_.load(std::memory_order_relaxed); }
    int screen_clears() const { return screen_clears_; }  // ESC[2J seen
    uint8_t attribute() const { return attribute_; }
    bool line_input_active() const { return line_input_active_.load(std::memory_order_relaxed); }

    // Every byte the program writes from now on, before interpretation, appended to
    // `record` (null ends it): where a test or a benchmark keeps its account.
    void KeepRawIn(std::string* record) { raw_record_ = record; }

private:
    void Byte(uint8_t b);
    void Escape(uint8_t final);
    void Character(uint8_t b);
    void PutSingle(uint8_t code);
    void PutDouble(uint16_t sjis);
    void NewLine();
    void ScrollUp();
    void ClearScreen();
    void EraseToEndOfLine();
    void SetCursor(int column, int row);
    void Forward(std::string_view utf8);
    int last_row() const { return function_key_row_shown() ? rows_ - 2 : rows_ - 1; }
    void PokeCell(int column, int row, uint16_t word, uint8_t attribute);
    void EraseEcho(bool wide);

    HostSink sink_;
    Machine* machine_;
    ConsoleHost* host_ = nullptr;
    int rows_;
    std::atomic<int> cursor_column_ = 0;
    std::atomic<int> cursor_row_ = 0;
    std::atomic<bool> cursor_shown_ = true;
    std::atomic<bool> row_shown_ = true;
    uint8_t attribute_ = DefaultAttribute;
    int saved_column_ = 0, saved_row_ = 0;
    uint8_t mode_flags_ = 0;  // ESC 0/1/2/3 as last written: bit 0 by ESC 0/3, bit 1 by ESC 2/1
    int screen_clears_ = 0;
    std::string* raw_record_ = nullptr;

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

// The program's standard output (DOS handle 1) on the current system's console.
void WriteStandardOutput(std::string_view bytes);

}  // namespace kobri::platform
