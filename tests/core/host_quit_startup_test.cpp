// The whole host path of a quit: kobri's main loop running on a host-mode system, a
// SIGTERM taken by the watcher thread, the idle point woken, and the program leaving
// through ShutDown with exit code 0 and every EMS page given back.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "platform/host/host_quit.h"
#include "roof/startup.h"
#include "test_machine.h"

namespace kobri {
namespace {

class HostQuitDuringTheMainLoop : public testing::MachineTest {};

TEST_F(HostQuitDuringTheMainLoop, SigtermEndsThroughShutDownWithExitCode0) {
    sigset_t old_mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &old_mask);
    platform::HostQuitWatcher watcher;
    watcher.BlockSignals();
    int exit_code = -1;
    {
        Boot(testing::MachineOptions()
                 .Host()
                 .InProcessDriver()
                 .Drive('A', a_.root())
                 .ProgramAt("A:\\KOBRI")
                 .Config("; nothing to list but directories\r\n"));
        watcher.Start(machine());
        // The signal is sent from inside the main loop's wait, on its fifth pass.
        int passes = 0;
        machine().AddIdleTask([&passes] {
            if (++passes == 5) kill(getpid(), SIGTERM);
        });
        exit_code = StartUp();
        watcher.Stop();
        EXPECT_GE(passes, 5);
        EXPECT_TRUE(system().console().function_key_row_shown());  // the shutdown escapes were written
        EXPECT_EQ(system().ems()->open_handles(), 0);
        Boot(testing::MachineOptions());  // the host machine and its threads gone while the mask holds
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    EXPECT_EQ(exit_code, 0);
}

}  // namespace
}  // namespace kobri
