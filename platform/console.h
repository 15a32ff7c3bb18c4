// The console in its simplest form: the program's standard output, interpreted as the
// PC-98 MS-DOS console would, with what it renders handed to the host as UTF-8.
//
// Bytes enter through one call, `Write`. Escape sequences are recognised and taken by the
// console (ESC "[" params final, and ESC with one character); they never reach the host
// as raw bytes. This form keeps track of the function-key row and cursor switches, turns
// SGR colours into the host's own SGR (so the blinking red shutdown warning shows as
// such), and forwards text, CR, LF, TAB and BS. Everything else a full console does
// (text into the text planes, line input, the host terminal hand-over) builds on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/sjis_utf8.h"

namespace kobri::platform {

class Console {
public:
    using HostSink = std::function<void(std::string_view utf8)>;

    explicit Console(HostSink sink = {}) : sink_(std::move(sink)) {}

    // The program's standard output. Safe to call with any split of the bytes.
    void Write(std::string_view bytes);

    // Console switches as the escapes left them.
    bool function_key_row_shown() const { return function_key_row_shown_; }  // ESC[>1l / ESC[>1h
    bool cursor_shown() const { return cursor_shown_; }                      // ESC[>5l / ESC[>5h
    int screen_clears() const { return screen_clears_; }                     // ESC[2J seen

    // Deterministic tests: every byte the program wrote, before interpretation.
    void set_keep_raw(bool on) { keep_raw_ = on; }
    const std::string& raw() const { return raw_; }
    void ClearRaw() { raw_.clear(); }

private:
    enum class EscapeState : uint8_t { Text, Escape, Csi };

    void Emit(std::string_view utf8);
    void EndSequence(char final);

    HostSink sink_;
    SjisToUtf8 converter_;
    EscapeState state_ = EscapeState::Text;
    std::string sequence_;  // parameters of the CSI being read, bounded
    bool function_key_row_shown_ = true;
    bool cursor_shown_ = true;
    int screen_clears_ = 0;
    bool keep_raw_ = false;
    std::string raw_;
    std::string out_;
};

// The program's standard output (DOS handle 1) on the current system's console.
void WriteStandardOutput(std::string_view bytes);

}  // namespace kobri::platform
