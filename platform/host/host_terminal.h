// The host terminal itself: raw mode, the modes KOBRI turns on, the alternate screen, its
// size, and giving all of it back on every way out (normal end, quit signals, a crash,
// a stop from the job control). The strings that undo the set-up are built beforehand, so
// a signal handler can write them with one write().
//
// Set-up never waits for a reply: the kitty keyboard query and the device-attributes
// request are sent, and their answers are read by the decoder whenever they come.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace kobri::platform::host {

// Signals and job control seen by the terminal's owner, through a self-pipe.
enum class TerminalSignal : char { Quit = 'q', Resize = 'w', Continue = 'c', Wake = 'k' };

class HostTerminal {
public:
    // Set-up strings, in the order they are written.
    static constexpr std::string_view InputModesOn =
        "\x1b="                                         // application keypad
        "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h"  // mouse: press, drag, motion; SGR
        "\x1b[?1004h"                                   // focus in and out
        "\x1b[?2004h"                                   // bracketed paste
        "\x1b[?1036s\x1b[?1036h";                       // xterm: Alt sends ESC (its own value kept)
    static constexpr std::string_view InputModesOff =
        "\x1b[?1036r\x1b[?2004l\x1b[?1004l\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b>";
    // The kitty flags live per screen: pushed after entering the alternate screen, popped
    // before leaving it, so the user's shell never sees them. Flags 1|2|8 give true press and
    // release of every key, the modifiers included; 4 adds the shifted character, so SHIFT
    // with a key follows the user's own layout (a JIS keyboard's SHIFT+2 is '"', not '@').
    static constexpr std::string_view EnterAlternate = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[>15u\x1b[?u\x1b[c";
    static constexpr std::string_view LeaveAlternate = "\x1b[<u\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
    // The console's screen while the program runs is the alternate one too, so the user's
    // normal screen keeps what it had: the console's text and the children's go there, in
    // the user's own modes (keyboard flags popped, plain text, wrapping, a cursor). Leaving
    // it is the switch alone. After a child, a pager's own alternate screen may have ended
    // on the normal one: the switch without a clear takes the console back there and is
    // nothing where it still is (1049 clears on some terminals even then, which would wipe
    // a listing before its key prompt). After a stop it is entered afresh.
    static constexpr std::string_view ConsoleModes = "\x1b[<u\x1b[0m\x1b[?7h\x1b[?25h";
    static constexpr std::string_view ClearConsole = "\x1b[H\x1b[2J";
    static constexpr std::string_view ConsoleAfterChild = "\x1b[?1047h\x1b[?7h\x1b[?25h";
    static constexpr std::string_view ConsoleAfterStop = "\x1b[?1049h\x1b[?7h\x1b[?25h";
    static constexpr std::string_view LeaveConsole = "\x1b[?1049l";

    // True when both descriptors are terminals.
    static bool Available(int in_fd = 0, int out_fd = 1);

    HostTerminal(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}
    ~HostTerminal() { Restore(); }
    HostTerminal(const HostTerminal&) = delete;
    HostTerminal& operator=(const HostTerminal&) = delete;

    // Raw mode, input modes, signal handlers. False when the terminal cannot be set up.
    bool Open();
    // Everything back as it was; idempotent, async-signal-safe in its core. With
    // `keep_screen` (a full-screen child's hand-over) the alternate screen stays, showing
    // the console: the child starts there, and the normal screen is left alone.
    void Restore(bool keep_screen = false);
    // After a continue: in the foreground, the modes are given back once and set again
    // (the shell may have changed them); in the background nothing is touched. True when
    // the terminal is the program's again.
    bool Reapply();
    // Given back for a stop, or continued in the background: nothing may be written to
    // the terminal or read from it.
    bool away() const;

    void SetAlternate(bool on);
    // The console's text on the alternate screen from here on (see ConsoleModes), and again
    // after a child; cleared, with the cursor at its top, when `clear`. Nothing when the
    // screen was never the program's (the banner and start-up failures go to the normal
    // screen).
    void ShowConsole(bool clear);
    bool console() const;
    // What takes the pictures drawn in the alternate screen off, written before leaving it
    // on every way out (a signal handler's too). `bytes` must outlive the program (a
    // constant); empty for none.
    static void SetPixelsOff(std::string_view bytes);
    bool alternate() const { return alternate_.load(std::memory_order_relaxed); }

    // Whole writes, retried on EINTR and short writes.
    void Write(std::string_view bytes) const;
    // Columns and rows; 0 and 0 when unknown.
    void Size(int& columns, int& rows) const;
    // The window in pixels as the window-size call gives it; 0 and 0 when not filled in.
    void PixelSize(int& width, int& height) const;
    // Drops type-ahead (after a full-screen child).
    void FlushInput() const;

    int in_fd() const { return in_fd_; }
    int out_fd() const { return out_fd_; }
    // The self-pipe the signal handlers write TerminalSignal bytes to.
    int signal_fd() const;
    // Let the I/O thread's poll return (from any thread).
    static void Notify(TerminalSignal s);

private:
    bool RawMode();
    int in_fd_, out_fd_;
    std::atomic<bool> alternate_ = false;
};

}  // namespace kobri::platform::host
