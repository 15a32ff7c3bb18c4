/*
 * Turns quit signals and a hang-up of standard input into quit requests to the machine, from one
 * thread that sleeps in poll. Signals arrive through a signalfd, and an eventfd written by Stop
 * ends the loop. BlockSignals has to come before Start, because a signal left unblocked in some
 * thread can be delivered there instead of being read here.
 */
#include "platform/host/host_quit.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kobri::platform {

namespace {

sigset_t QuitSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Blocked, SIGQUIT never dumps core, not even once the terminal has been given back.
    sigaddset(&set, SIGQUIT);
    return set;
}

}  // namespace

HostQuitWatcher::~HostQuitWatcher() { Stop(); }

void HostQuitWatcher::BlockSignals() {
    const sigset_t set = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void HostQuitWatcher::Start(Machine& machine) {
    if (thread_.joinable()) return;
    const sigset_t set = QuitSignals();
    signal_fd_ = signalfd(-1, &set, SFD_CLOEXEC);
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this, &machine] { Run(machine); });
}

void HostQuitWatcher::Stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        while (write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {}
        thread_.join();
    }
    if (signal_fd_ >= 0) close(signal_fd_);
    if (stop_fd_ >= 0) close(stop_fd_);
    // With both at -1 a second Stop, such as the destructor's after an explicit one, closes
    // nothing.
    signal_fd_ = stop_fd_ = -1;
}

void HostQuitWatcher::Run(Machine& machine) {
    bool watch_input = isatty(STDIN_FILENO) != 0;
    for (;;) {
        // poll skips a negative descriptor, and it reports a hang-up or an error even when no
        // events are requested, so pending input does not wake the thread.
        pollfd fds[3] = {{stop_fd_, POLLIN, 0}, {signal_fd_, POLLIN, 0}, {watch_input ? STDIN_FILENO : -1, 0, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(signal_fd_, &info, sizeof info) == sizeof info) machine.RequestHostQuit();
        }
        if (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // A hang-up is reported again by each poll, so watching on would spin the loop.
            watch_input = false;
            machine.RequestHostQuit();
        }
    }
}

}  // namespace kobri::platform
