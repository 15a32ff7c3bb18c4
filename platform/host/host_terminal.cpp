// Signal handling keeps to what is async-signal-safe: the handlers write one byte to the
// self-pipe, or (for a crash or a stop) write the prepared teardown, restore the saved
// termios and re-raise with the default action, so the shell sees the real cause.
#include "platform/host/host_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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
    termios saved = {};
    std::atomic<bool> open = false;
    std::atomic<bool> restored = false;
    std::atomic<bool>* alternate = nullptr;
    int pipe_read = -1;
    int pipe_write = -1;
};
ProcessState g_state;

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// The teardown, async-signal-safe.
void Teardown() {
    if (!g_state.open.load() || g_state.restored.exchange(true)) return;
    if (g_state.alternate && g_state.alternate->load())
        WriteAll(g_state.out_fd, HostTerminal::LeaveAlternate.data(), HostTerminal::LeaveAlternate.size());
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
    Teardown();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void OnStop(int) {
    int saved_errno = errno;
    Teardown();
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
    Teardown();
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
    if (::tcgetattr(in_fd_, &g_state.saved) != 0) return false;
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
    if (!RawMode()) return false;
    g_state.restored = false;
    g_state.open = true;
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
        std::atexit(AtExit);
        at_exit_registered = true;
    }
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT}) Install(s, OnQuitSignal, SA_RESTART);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        Install(s, OnFatalSignal, SA_RESETHAND | SA_NODEFER);
    Install(SIGTSTP, OnStop, SA_NODEFER);
    Write(InputModesOn);
    return true;
}

void HostTerminal::Reapply() {
    if (!g_state.open.load()) return;
    ::tcgetattr(in_fd_, &g_state.saved);
    Install(SIGTSTP, OnStop, SA_NODEFER);
    if (!RawMode()) return;
    g_state.restored = false;
    Write(InputModesOn);
    if (alternate()) Write(EnterAlternate);
}

void HostTerminal::Restore() {
    Teardown();
    alternate_ = false;
    if (g_state.open.exchange(false)) {
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT, SIGTSTP, SIGSEGV, SIGBUS, SIGFPE,
                      SIGILL, SIGABRT})
            ::signal(s, SIG_DFL);
    }
}

void HostTerminal::SetAlternate(bool on) {
    if (alternate() == on) return;
    Write(on ? EnterAlternate : LeaveAlternate);
    alternate_ = on;
}

void HostTerminal::Write(std::string_view bytes) const {
    WriteAll(out_fd_, bytes.data(), bytes.size());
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

void HostTerminal::FlushInput() const {
    ::tcflush(in_fd_, TCIFLUSH);
}

}  // namespace kobri::platform::host
