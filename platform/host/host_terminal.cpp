// Signal handling keeps to what is async-signal-safe: the handlers write one byte to the
// self-pipe, or (for a crash or a stop) write the prepared teardown, restore the saved
// termios and re-raise with the default action, so the shell sees the real cause.
#include "platform/host/host_terminal.h"
#include "platform/write_all.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kobri::platform::host {

namespace {

// One terminal per process: the state the handlers need lives here, set before they are
// installed and only read by them.
struct ProcessState {
    int out_fd = 1;
    int in_fd = 0;
    // The user's modes, read once, before the program first changed them: a terminal
    // read again later may already be in the program's raw mode (after a stop that our
    // handler never saw, or a child that left it so).
    termios saved = {};
    bool have_saved = false;
    std::atomic<bool> open = false;
    std::atomic<bool> restored = false;
    // The terminal is not ours for now: given back for a stop, or the job continued in
    // the background. Nothing is written to it or read from it until it is taken again.
    std::atomic<bool> away = false;
    std::atomic<bool>* alternate = nullptr;
    // The alternate screen shows the console (HostTerminal::ShowConsole).
    std::atomic<bool> console = false;
    // The pictures' teardown (HostTerminal::SetPixelsOff): a constant's bytes.
    std::atomic<const char*> pixels_off = nullptr;
    std::atomic<size_t> pixels_off_size = 0;
    int pipe_read = -1;
    int pipe_write = -1;
};
ProcessState g_state;

void WriteAll(int fd, const char* data, size_t size) { platform::WriteAll(fd, {data, size}, WhenFull::Retry); }

// Pictures off, then out of the alternate screen; async-signal-safe.
void LeaveAlternateScreen(int fd) {
    const size_t size = g_state.pixels_off_size.load();
    if (const char* off = g_state.pixels_off.load(); off && size > 0) WriteAll(fd, off, size);
    WriteAll(fd, HostTerminal::LeaveAlternate.data(), HostTerminal::LeaveAlternate.size());
}

// The teardown, async-signal-safe; with `keep_screen` the alternate screen stays.
void Teardown(bool keep_screen = false) {
    if (!g_state.open.load() || g_state.restored.exchange(true)) return;
    if (g_state.alternate && g_state.alternate->load() && !keep_screen) {
        if (g_state.console.load()) WriteAll(g_state.out_fd, HostTerminal::LeaveConsole.data(), HostTerminal::LeaveConsole.size());
        else LeaveAlternateScreen(g_state.out_fd);
    }
    WriteAll(g_state.out_fd, HostTerminal::InputModesOff.data(), HostTerminal::InputModesOff.size());
    ::tcsetattr(g_state.in_fd, TCSAFLUSH, &g_state.saved);
}

void OnQuitSignal(int signal) {
    int saved_errno = errno;
    char byte = static_cast<char>(signal == SIGWINCH  ? TerminalSignal::Resize
                                  : signal == SIGCONT ? TerminalSignal::Continue
                                                      : TerminalSignal::Quit);
    if (g_state.pipe_write >= 0) (void)::write(g_state.pipe_write, &byte, 1);
    errno = saved_errno;
}

void OnFatalSignal(int signal) {
    if (!g_state.away.load()) Teardown();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void OnStop(int) {
    int saved_errno = errno;
    // In the background the terminal belongs to someone else: nothing to give back.
    if (!g_state.away.exchange(true)) Teardown();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP);
    errno = saved_errno;
}

void Install(int signal, void (*handler)(int), int flags = 0) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    ::sigaction(signal, &sa, nullptr);
}

void AtExit() {
    if (!g_state.away.load()) Teardown();
}

// Every signal whose default action ends the process and that is not a quit: the
// terminal is given back before the default action runs, so the cause stays visible.
constexpr std::array<int, 18> FatalSignals = {
    SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT, SIGTRAP,   SIGSYS, SIGXCPU, SIGXFSZ,
    SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPIPE, SIGSTKFLT, SIGPWR, SIGIO,
};
constexpr std::array<int, 7> QuitSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT, SIGTSTP};

template <typename Visit>
void ForEachFatalSignal(Visit visit) {
    for (int s : FatalSignals) visit(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) visit(s);
}

// A signal the user's shell set to be ignored (nohup, a background job) stays ignored.
void InstallFatal(int signal) {
    struct sigaction current = {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
    Install(signal, OnFatalSignal, SA_RESETHAND | SA_NODEFER);
}

bool Foreground(int fd) {
    const pid_t group = ::tcgetpgrp(fd);
    return group < 0 || group == ::getpgrp();
}

}  // namespace

bool HostTerminal::Available(int in_fd, int out_fd) {
    return ::isatty(in_fd) && ::isatty(out_fd);
}

int HostTerminal::signal_fd() const {
    return g_state.pipe_read;
}

void HostTerminal::Notify(TerminalSignal s) {
    char byte = static_cast<char>(s);
    if (g_state.pipe_write >= 0) (void)::write(g_state.pipe_write, &byte, 1);
}

bool HostTerminal::RawMode() {
    termios raw = g_state.saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN | ISIG));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | BRKINT | INPCK | ISTRIP));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return ::tcsetattr(in_fd_, TCSAFLUSH, &raw) == 0;
}

bool HostTerminal::Open() {
    if (g_state.open.load()) return false;  // one terminal per process
    if (!g_state.have_saved) {
        if (::tcgetattr(in_fd_, &g_state.saved) != 0) return false;
        g_state.have_saved = true;
    }
    if (g_state.pipe_read < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        g_state.pipe_read = fds[0];
        g_state.pipe_write = fds[1];
    }
    g_state.in_fd = in_fd_;
    g_state.out_fd = out_fd_;
    g_state.alternate = &alternate_;
    ::signal(SIGTTOU, SIG_IGN);
    // Started in the background (kobri &): the terminal stays the shell's, untouched, until
    // a continue (fg) finds the program in the foreground.
    const bool foreground = Foreground(in_fd_);
    if (foreground && !RawMode()) return false;
    g_state.restored = !foreground;
    g_state.away = !foreground;
    g_state.open = true;
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
        std::atexit(AtExit);
        at_exit_registered = true;
    }
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT}) Install(s, OnQuitSignal, SA_RESTART);
    ForEachFatalSignal(InstallFatal);
    Install(SIGTSTP, OnStop, SA_NODEFER);
    Write(InputModesOn);
    return true;
}

bool HostTerminal::Reapply() {
    if (!g_state.open.load()) return false;
    // Continued in the background (bg): the terminal is the shell's until a continue
    // finds us in the foreground again.
    if (!Foreground(in_fd_)) {
        g_state.away = true;
        return false;
    }
    // A stop that bypassed the handler (SIGSTOP) left the program's modes on: they are
    // given back first, so the set-up below pushes the keyboard flags once, not twice.
    Teardown();
    Install(SIGTSTP, OnStop, SA_NODEFER);
    if (!RawMode()) return false;
    g_state.restored = false;
    g_state.away = false;
    Write(InputModesOn);
    if (alternate()) Write(g_state.console.load() ? ConsoleAfterStop : EnterAlternate);
    return true;
}

bool HostTerminal::away() const { return g_state.away.load(); }

void HostTerminal::Restore(bool keep_screen) {
    if (!g_state.away.load()) {
        // Handed over with the screen kept, then ended: the screen is left now.
        if (!keep_screen && !g_state.open.load() && alternate() && Foreground(out_fd_)) {
            const std::string_view leave = g_state.console.load() ? LeaveConsole : LeaveAlternate;
            WriteAll(out_fd_, leave.data(), leave.size());
        }
        Teardown(keep_screen);
    }
    if (!keep_screen) {
        alternate_ = false;
        g_state.console = false;
    }
    if (g_state.open.exchange(false)) {
        for (int s : QuitSignals) ::signal(s, SIG_DFL);
        ForEachFatalSignal([](int s) {
            struct sigaction current = {};
            if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler == OnFatalSignal) ::signal(s, SIG_DFL);
        });
    }
    g_state.away = false;
}

void HostTerminal::SetAlternate(bool on) {
    const bool console = g_state.console.exchange(false);
    if (alternate() == on && !console) return;
    if (on) {
        Write(EnterAlternate);
    } else if (alternate() && Foreground(out_fd_) && !g_state.away.load()) {
        if (console) WriteAll(out_fd_, LeaveConsole.data(), LeaveConsole.size());
        else LeaveAlternateScreen(out_fd_);
    }
    alternate_ = on;
}

void HostTerminal::ShowConsole(bool clear) {
    if (!alternate()) return;
    Write(g_state.console.exchange(true) ? ConsoleAfterChild : ConsoleModes);
    if (clear) Write(ClearConsole);
}

bool HostTerminal::console() const { return g_state.console.load(); }

void HostTerminal::SetPixelsOff(std::string_view bytes) {
    g_state.pixels_off_size = 0;  // never a size with the wrong bytes
    g_state.pixels_off = bytes.empty() ? nullptr : bytes.data();
    g_state.pixels_off_size = bytes.size();
}

void HostTerminal::Write(std::string_view bytes) const {
    // A job continued in the background runs a moment before its continue is handled, and
    // a write cut short by a stop (SIGSTOP, which no handler sees) goes on after `bg`:
    // every piece asks first whether the terminal is still ours, so the rest is dropped
    // (the continue in the foreground draws everything again).
    constexpr size_t Piece = 4096;
    const char* data = bytes.data();
    size_t size = bytes.size();
    while (size > 0 && !g_state.away.load() && Foreground(out_fd_)) {
        const ssize_t n = ::write(out_fd_, data, std::min(Piece, size));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void HostTerminal::Size(int& columns, int& rows) const {
    winsize ws = {};
    if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0) {
        columns = rows = 0;
        return;
    }
    columns = ws.ws_col;
    rows = ws.ws_row;
}

void HostTerminal::PixelSize(int& width, int& height) const {
    winsize ws = {};
    if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0) {
        width = height = 0;
        return;
    }
    width = ws.ws_xpixel;
    height = ws.ws_ypixel;
}

void HostTerminal::FlushInput() const {
    ::tcflush(in_fd_, TCIFLUSH);
}

}  // namespace kobri::platform::host
