/*
 * Forks a small shell process that owns a new pseudo-terminal and runs a program there as its job,
 * while the test holds the master side. Two pipes join them: one-byte commands go to the shell,
 * and Report records come back with the pid, stops, continues and the end. Pump takes in both the
 * terminal output and the reports, so after Start the job's state and output stand still on the
 * test's side until WaitFor, Drain or ReadPending runs.
 */
#include "pty_job.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kobri::testing {

namespace {

// What the stand-in shell tells the test.
struct Report {
    char kind;  // 'P' the job's pid, 'S' stopped by `value`, 'C' continued, 'X' ended with status `value`
    int value;
};

void Tell(int fd, char kind, int value) {
    const Report r{kind, value};
    while (write(fd, &r, sizeof r) < 0 && errno == EINTR) {}
}

// The shell: session leader, owner of the terminal, parent of the job. Only system calls
// from here on: this runs in a forked copy of the test.
[[noreturn]] void RunShell(const char* tty_name, int command_fd, int report_fd, char* const* argv,
                           char* const* envp, const char* directory, bool background) {
    setsid();
    const int tty = open(tty_name, O_RDWR);
    if (tty < 0) _exit(126);
    ioctl(tty, TIOCSCTTY, 0);
    // The shell hands the terminal around from a background group, which would stop it if SIGTTOU
    // were not ignored. The job inherits this and needs it for its own tcsetpgrp, so its signals
    // go back to default only after that call.
    signal(SIGTTOU, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    // Closing the master hangs up the session leader, and the shell has to outlive that to report
    // how the job ended.
    signal(SIGHUP, SIG_IGN);
    const pid_t pid = fork();
    if (pid == 0) {
        // Parent and child both set the group and the foreground, as either may run first after
        // the fork.
        setpgid(0, 0);
        if (!background) tcsetpgrp(tty, getpid());
        dup2(tty, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        close_range(3, ~0U, 0);
        for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const rlimit no_core{0, 0};  // the fatal signals of the tests leave no core files
        setrlimit(RLIMIT_CORE, &no_core);
        if (chdir(directory) != 0) _exit(126);
        execve(argv[0], argv, envp);
        // A failed execve reaches the test as an ordinary end: Start still succeeds, and
        // exit_status() becomes 127 << 8, or 0x7F00.
        _exit(127);
    }
    setpgid(pid, pid);
    if (!background) tcsetpgrp(tty, pid);
    Tell(report_fd, 'P', pid);
    for (;;) {
        int status = 0;
        // WNOHANG lets one loop serve both the job and the command pipe; the poll below waits at
        // most 5 ms before the job is looked at again.
        const pid_t r = waitpid(pid, &status, WUNTRACED | WCONTINUED | WNOHANG);
        if (r == pid) {
            if (WIFSTOPPED(status)) {
                tcsetpgrp(tty, getpgrp());  // the shell has the terminal while the job is stopped
                Tell(report_fd, 'S', WSTOPSIG(status));
            } else if (WIFCONTINUED(status)) {
                Tell(report_fd, 'C', 0);
            } else {
                Tell(report_fd, 'X', status);
                _exit(0);
            }
        }
        pollfd p{command_fd, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0) continue;
        char c = 0;
        const ssize_t n = read(command_fd, &c, 1);
        if (n == 0) {  // the test is gone
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            _exit(0);
        }
        if (c == 'f') {
            // The terminal is handed over before SIGCONT, or the job could read it while still in
            // the background and be stopped again by SIGTTIN.
            tcsetpgrp(tty, pid);
            kill(-pid, SIGCONT);
        } else if (c == 'b') {
            kill(-pid, SIGCONT);
        }
    }
}

}  // namespace

// Closing the command pipe gives the shell the end of file on which it exits, so the close has to
// come before the waitpid.
PtyJob::~PtyJob() {
    if (pid_ > 0 && state_ != JobState::Ended) kill(-pid_, SIGKILL);
    if (command_fd_ >= 0) close(command_fd_);
    if (shell_ > 0) {
        int status = 0;
        waitpid(shell_, &status, 0);
    }
    for (int fd : {master_, slave_, report_fd_})
        if (fd >= 0) close(fd);
}

bool PtyJob::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& directory, bool background) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    const std::string tty_name = ptsname(master_);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    ioctl(master_, TIOCSWINSZ, &size);
    slave_ = open(tty_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0 || tcgetattr(slave_, &user_termios_) != 0) return false;

    int command[2], report[2];
    if (pipe2(command, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) return false;
    // The arrays are made before the fork, because the child keeps to system calls; the copies
    // supply the writable pointers execve takes.
    std::vector<std::string> a = argv, e = env;
    std::vector<char*> av, ev;
    for (auto& s : a) av.push_back(s.data());
    av.push_back(nullptr);
    for (auto& s : e) ev.push_back(s.data());
    ev.push_back(nullptr);

    shell_ = fork();
    if (shell_ < 0) return false;
    if (shell_ == 0) {
        // A shell holding the write end of its own command pipe would never see end of file, and
        // one holding the master would keep CloseTerminal from hanging up.
        close(command[1]);
        close(report[0]);
        close(master_);
        close(slave_);
        RunShell(tty_name.c_str(), command[0], report[1], av.data(), ev.data(), directory.c_str(), background);
    }
    close(command[0]);
    close(report[1]);
    command_fd_ = command[1];
    report_fd_ = report[0];
    state_ = JobState::Running;
    return WaitFor([this] { return pid_ > 0; });
}

// One poll, then at most one read of each source, output before report. The listener runs after
// modes_ is fed. poll skips a negative descriptor, which is how a closed master drops out.
void PtyJob::Pump(int timeout_ms) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {report_fd_, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) <= 0) return;
    if (master_ >= 0 && (fds[0].revents & POLLIN)) {
        char buffer[8192];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            output_.append(buffer, static_cast<size_t>(n));
            modes_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
            if (on_read_) on_read_();
        }
    }
    if (fds[1].revents & POLLIN) {
        Report r{};
        if (read(report_fd_, &r, sizeof r) != sizeof r) return;
        switch (r.kind) {
        case 'P': pid_ = r.value; break;
        case 'S':
            state_ = JobState::Stopped;
            stop_signal_ = r.value;
            break;
        case 'C': state_ = JobState::Running; break;
        case 'X':
            state_ = JobState::Ended;
            exit_status_ = r.value;
            break;
        }
    }
}

bool PtyJob::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Testing the condition before the clock gives even a zero bound one look at it.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        Pump(10);
    }
}

void PtyJob::Drain(std::chrono::milliseconds quiet) {
    const auto until = std::chrono::steady_clock::now() + quiet;
    while (std::chrono::steady_clock::now() < until) Pump(10);
}

void PtyJob::ReadPending() {
    // Starting one above the count forces a first Pump; the loop ends at the first that adds no
    // bytes.
    for (uint64_t before = modes_.bytes() + 1; before != modes_.bytes();) {
        before = modes_.bytes();
        Pump(0);
    }
}

void PtyJob::Type(const std::string& bytes) {
    if (master_ >= 0) (void)!write(master_, bytes.data(), bytes.size());
}

void PtyJob::Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

void PtyJob::Command(char c) { (void)!write(command_fd_, &c, 1); }
void PtyJob::Foreground() { Command('f'); }
void PtyJob::Background() { Command('b'); }

void PtyJob::CloseTerminal() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

termios PtyJob::CurrentTermios() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
}

std::string PtyJob::TermiosDifferences(const termios& want, const termios& got) {
    std::string out;
    if (want.c_iflag != got.c_iflag) out += " iflag";
    if (want.c_oflag != got.c_oflag) out += " oflag";
    if (want.c_cflag != got.c_cflag) out += " cflag";
    if (want.c_lflag != got.c_lflag) {
        // A named bit gets the sign it has now: echo on in `want` and off in `got` gives " lflag
        // -echo". A change in other bits shows as " lflag" alone.
        out += " lflag";
        for (auto [bit, name] : {std::pair{ICANON, "icanon"}, {ECHO, "echo"}, {ISIG, "isig"}, {IEXTEN, "iexten"}})
            if ((want.c_lflag & bit) != (got.c_lflag & bit)) out += std::string(got.c_lflag & bit ? " +" : " -") + name;
    }
    if (std::memcmp(want.c_cc, got.c_cc, sizeof want.c_cc) != 0) out += " cc";
    return out;
}

}  // namespace kobri::testing
