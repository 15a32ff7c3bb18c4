// The whole host path of a quit: kobri's main loop running on a host-mode system, a
// SIGTERM taken by the watcher thread, the idle point woken, and the program leaving
// through ShutDown with exit code 0 and every EMS page given back.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "core/program_state.h"
#include "core/startup.h"
#include "platform/host/host_quit.h"
#include "platform/pc98_system.h"
#include "standin/driver_core/in_process_driver.h"

namespace kobri {
namespace {

TEST(HostQuitDuringTheMainLoop, SigtermEndsThroughShutDownWithExitCode0) {
    sigset_t old_mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &old_mask);
    platform::HostQuitWatcher watcher;
    watcher.BlockSignals();
    int exit_code = -1;
    {
        ResetProgramState();
        platform::Pc98System system(platform::MachineMode::Host, platform::DefaultSettings());
        platform::SetCurrentSystem(&system);
        system.dos().SetVariable("COMSPEC", "C:\\DOSCMD.EXE");
        standin::InProcessDriver driver(system.machine());
        watcher.Start(system.machine());
        // The signal is sent from inside the main loop's wait, on its fifth pass.
        int passes = 0;
        system.machine().AddIdleTask([&passes] {
            if (++passes == 5) kill(getpid(), SIGTERM);
        });
        exit_code = StartUp();
        watcher.Stop();
        EXPECT_GE(passes, 5);
        EXPECT_TRUE(system.console().function_key_row_shown());  // the shutdown escapes were written
        EXPECT_EQ(system.ems()->open_handles(), 0);
        platform::SetCurrentSystem(nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    EXPECT_EQ(exit_code, 0);
    ResetProgramState();
}

}  // namespace
}  // namespace kobri
