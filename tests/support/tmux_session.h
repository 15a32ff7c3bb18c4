// A private tmux server for end-to-end tests: its own socket, no configuration, one pane of
// the size asked for; keys sent as tmux names them; the pane's text captured; every wait a
// screen condition with a bound, never a fixed sleep.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "built_programs.h"

namespace kobri::testing {

class TmuxSession {
public:
    TmuxSession() : socket_("kobri-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter_++)) {}
    ~TmuxSession() { ShellOutput(Base() + " kill-server 2>/dev/null"); }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    static bool Available() { return !ShellOutput("command -v tmux").empty(); }

    void Start(const std::string& shell_command, int columns = 80, int rows = 25) {
        ShellOutput(Base() + " new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
                    Quote(shell_command));
        ShellOutput(Base() + " set -s escape-time 10");
    }
    std::string Capture() { return ShellOutput(Base() + " capture-pane -p"); }
    // With the history above the pane (start-up resizes may push its first rows there).
    std::string CaptureWithHistory() { return ShellOutput(Base() + " capture-pane -p -S -"); }
    // The pane's title, as the program set it.
    std::string Title() { return ShellOutput(Base() + " display -p '#{pane_title}'"); }
    // With the cells' attributes as SGR escapes.
    std::string CaptureWithAttributes() { return ShellOutput(Base() + " capture-pane -p -e"); }
    // Whether underlined text (after any further SGR escapes) begins with `text`: the
    // program's list cursor.
    static bool Underlined(const std::string& screen, const std::string& text) {
        for (size_t at = screen.find("\x1b[4m"); at != std::string::npos; at = screen.find("\x1b[4m", at + 1)) {
            size_t i = at + 4;
            while (screen.compare(i, 2, "\x1b[") == 0) {
                const size_t m = screen.find('m', i);
                if (m == std::string::npos) break;
                i = m + 1;
            }
            if (screen.compare(i, text.size(), text) == 0) return true;
        }
        return false;
    }
    void Keys(const std::string& args) { ShellOutput(Base() + " send-keys " + args); }
    // Everything the pane's program writes from now on, appended to `file` byte for byte.
    void PipeOutput(const std::string& file) { ShellOutput(Base() + " pipe-pane -o " + Quote("cat >> " + file)); }
    void Resize(int columns, int rows) {
        ShellOutput(Base() + " resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }
    // Waits until the screen satisfies `condition` (at most `seconds`).
    bool WaitFor(const std::function<bool(const std::string&)>& condition, int seconds = 10) {
        if (Within(condition, std::chrono::seconds(seconds))) return true;
        ADD_FAILURE() << "screen never matched; it shows:\n" << Capture();
        return false;
    }
    // The same without a failure: whether the screen came to satisfy it within `bound`.
    bool Within(const std::function<bool(const std::string&)>& condition, std::chrono::milliseconds bound) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < until) {
            if (condition(Capture())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool WaitForText(const std::string& text) {
        return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
    }
    bool WaitForNoText(const std::string& text) {
        return WaitFor([&](const std::string& s) { return s.find(text) == std::string::npos; });
    }
    // ESC until `text` shows (the shell's marker once kobri has ended): a key typed while a
    // command runs, or before the program has the terminal again after it, is dropped with
    // the type-ahead.
    bool EscapeUntil(const std::string& text) {
        for (int i = 0; i < 20; ++i) {
            Keys("Escape");
            if (Within([&](const std::string& s) { return s.find(text) != std::string::npos; },
                       std::chrono::milliseconds(500)))
                return true;
        }
        ADD_FAILURE() << "never shown: " << text << "; the screen:\n" << Capture();
        return false;
    }
    static std::string Quote(const std::string& s) { return testing::Quote(s); }
    // Row `row` of a captured screen.
    static std::string Row(const std::string& screen, int row) {
        std::istringstream in(screen);
        std::string line;
        for (int i = 0; i <= row && std::getline(in, line); ++i) {
        }
        return line;
    }
    // The cells of a captured row of an 80-column pane, a UTF-8 character each (a
    // double-width one and the cell after it as the terminal shows them).
    static std::vector<std::string> Cells(const std::string& line) {
        std::vector<std::string> cells;
        for (size_t i = 0; i < line.size();) {
            size_t n = 1;
            while (i + n < line.size() && (static_cast<unsigned char>(line[i + n]) & 0xC0) == 0x80) ++n;
            cells.push_back(line.substr(i, n));
            i += n;
        }
        cells.resize(80, " ");
        return cells;
    }

private:
    std::string Base() const { return "tmux -L " + socket_ + " -f /dev/null"; }
    static inline int counter_ = 0;
    std::string socket_;
};

}  // namespace kobri::testing
