// The host's ways of ending the program from outside: SIGINT, SIGTERM, SIGHUP, SIGQUIT, and a
// terminal that hangs up. Each calls Machine::RequestHostQuit, so every wait of the
// program returns and it reaches its shutdown, giving everything back.
//
// The signals are blocked in every thread (BlockSignals runs before any thread starts)
// and taken from a signalfd by one watcher thread, so nothing runs in a signal handler.
// The terminal back end, which reads the input, reports the end of input itself; the
// watcher sees only a hang-up of standard input (POLLHUP), which needs no reading.
#pragma once

#include <thread>

#include "platform/machine.h"

namespace kobri::platform {

class HostQuitWatcher {
public:
    HostQuitWatcher() = default;
    ~HostQuitWatcher();
    HostQuitWatcher(const HostQuitWatcher&) = delete;
    HostQuitWatcher& operator=(const HostQuitWatcher&) = delete;

    // Blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT in the calling thread (and so in every thread it
    // starts later).
    void BlockSignals();
    void Start(Machine& machine);
    // Joins the watcher thread.
    void Stop();

private:
    void Run(Machine& machine);

    std::thread thread_;
    int signal_fd_ = -1;
    int stop_fd_ = -1;
};

}  // namespace kobri::platform
