#include "platform/host/start_up_wait.h"
#include "platform/write_all.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace kobri::platform::host {

namespace {

void Say(int fd, std::string_view text) { WriteAll(fd, text); }

}  // namespace

StartUpWait WaitForKeyAfterWarnings(int in_fd, int err_fd) {
    if (!::isatty(in_fd) || !::isatty(err_fd) || ::tcgetpgrp(in_fd) != ::getpgrp()) return StartUpWait::NotHeld;
    termios user{};
    if (::tcgetattr(in_fd, &user) != 0) return StartUpWait::NotHeld;
    termios raw = user;
    // Ctrl+C is read as a key (the quit signals are blocked by now, and a signal's
    // default action would leave the terminal in this mode).
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(in_fd, TCSAFLUSH, &raw) != 0) return StartUpWait::NotHeld;
    Say(err_fd, "kobri: press any key to go on (Ctrl+C ends kobri)");
    char key = 0;
    for (;;) {
        pollfd p{in_fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno == EINTR) continue;
        const ssize_t n = ::read(in_fd, &key, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;  // a key, or the terminal gone
    }
    // An escape sequence's other bytes go with the key.
    ::tcsetattr(in_fd, TCSAFLUSH, &user);
    Say(err_fd, "\r\n");
    return key == 0x03 ? StartUpWait::EndNow : StartUpWait::GoOn;
}

}  // namespace kobri::platform::host
