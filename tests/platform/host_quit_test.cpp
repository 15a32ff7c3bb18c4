// A host quit from outside: SIGTERM, SIGINT, SIGHUP and SIGQUIT reach the watcher thread as a
// quit request, and the host idle point returns for it instead of waiting on.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include "platform/host/host_quit.h"
#include "test_machine.h"

namespace kobri {
namespace {

using platform::HostQuitWatcher;

class HostQuit : public testing::MachineTest {};

TEST_F(HostQuit, EachSignalRequestsAQuitAndWakesTheIdlePoint) {
    sigset_t old_mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &old_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        HostQuitWatcher watcher;
        watcher.BlockSignals();
        Boot(testing::MachineOptions().Bare().Host());
        watcher.Start(machine());
        ASSERT_FALSE(machine().HostQuitRequested());
        kill(getpid(), signal);
        // Each idle point blocks at most its safety bound; the quit ends the wait early.
        const auto start = std::chrono::steady_clock::now();
        while (!machine().HostQuitRequested() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
            machine().Idle();
        EXPECT_TRUE(machine().HostQuitRequested()) << "signal " << signal;
        watcher.Stop();
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

}  // namespace
}  // namespace kobri
