#include "platform/host/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/host/host_program.h"
#include "platform/machine.h"

namespace kobri::platform::host {

namespace {

constexpr int WaitSliceMs = 100;  // how often a wait looks for a host quit

// The signals whose dispositions a child gets back at their defaults.
constexpr int DefaultedSignals[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,  SIGPIPE,  SIGTSTP, SIGTTIN,
                                    SIGTTOU, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM, SIGWINCH, SIGXFSZ};

// The terminal whose foreground group the child becomes: the program's standard input,
// when the program's group is in the foreground there.
int TerminalFd() {
    if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp()) return -1;
    return STDIN_FILENO;
}

// tcsetpgrp from a background group raises SIGTTOU unless it is blocked.
void SetForeground(int tty, pid_t group) {
    if (tty < 0) return;
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    tcsetpgrp(tty, group);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

int PidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Waits for the child to end; a stopped child (the user's suspend key) is continued, as
// there is no shell here to take it over. Returns the exit code, 128 + the signal that
// ended it, or -1.
int WaitForChild(pid_t pid, bool full_screen, int tty, Machine& machine) {
    const int pidfd = PidFd(pid);
    bool passed_on = false;
    int code = -1;
    for (;;) {
        int status = 0;
        const pid_t w = waitpid(pid, &status, WUNTRACED | WNOHANG);
        if (w == pid) {
            if (WIFSTOPPED(status)) {
                if (full_screen) SetForeground(tty, pid);
                kill(-pid, SIGCONT);
                continue;
            }
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (w < 0 && errno != EINTR) break;
        if (!passed_on && machine.HostQuitRequested()) {
            kill(-pid, SIGTERM);
            passed_on = true;
        }
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, WaitSliceMs);
        } else {
            usleep(1000);
        }
    }
    if (pidfd >= 0) close(pidfd);
    return code;
}

}  // namespace

int OpenErrorFile(const std::string& path) {
    if (path.empty()) return -1;
    // Whatever stands under the name goes first (a link goes as a link: what it points at
    // is never touched), and the file is made anew, the user's alone. Made anew rather than
    // emptied: emptying a file just written makes some file systems write it out first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (unlink(path.c_str()) != 0 && errno != ENOENT) return -1;  // a directory, or no right to
        // Appending: the child's own redirection to the same file appends too, so the two
        // writers never overwrite each other.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

int RunChildProcess(const ChildRun& run, bool full_screen, Machine& machine) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);

    int null_fd = -1, error_fd = -1;
    if (!full_screen) {
        null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        error_fd = OpenErrorFile(run.error_file);
        const int out = error_fd >= 0 ? error_fd : null_fd;
        posix_spawn_file_actions_adddup2(&actions, null_fd, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
    }
    if (!run.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.directory.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    sigset_t none, defaulted;
    sigemptyset(&none);
    sigemptyset(&defaulted);
    for (int s : DefaultedSignals) sigaddset(&defaulted, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaulted);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv = {const_cast<char*>(run.program.c_str()), const_cast<char*>(run.tail.c_str()), nullptr};
    std::vector<char*> envp;
    envp.reserve(run.environment.size() + 1);
    for (const std::string& e : run.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const int tty = full_screen ? TerminalFd() : -1;
    if (full_screen) HandTerminalToChild();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, run.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (null_fd >= 0) close(null_fd);
    if (error_fd >= 0) close(error_fd);

    int code = -1;
    if (spawned == 0) {
        if (full_screen) SetForeground(tty, pid);
        code = WaitForChild(pid, full_screen, tty, machine);
        if (full_screen) SetForeground(tty, getpgrp());
    }
    if (full_screen) TakeTerminalBack();
    return code;
}

}  // namespace kobri::platform::host
