// The program's host client against the real `pmd` when the driver misbehaves: its segment
// cannot be shrunk under the mappings (no SIGBUS), a stopped driver reads as gone until it
// answers again, and a driver removed and installed again is attached without a restart.
// Every wait is for a condition, bounded.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/address_map.h"
#include "platform/host/driver_client.h"
#include "platform/driver_interface.h"
#include "test_machine.h"

namespace kobri {
namespace {

using namespace std::chrono_literals;

using testing::Demo;
using testing::Shell;
using testing::WaitFor;

class DriverClient : public testing::MachineTest {
protected:
    // The machine on the host, beside the real driver it attaches to.
    testing::MachineOptions Options() const override {
        return testing::MachineOptions().Bare().Host().ResidentDriver();
    }
    void TearDown() override {
        if (stopped_ > 0) kill(stopped_, SIGCONT);
        MachineTest::TearDown();
    }
    int Run(const std::string& command) { return Shell(command).status; }
    // What the program reads where the driver's work area is.
    static uint8_t WorkByte(platform::Machine& m, uint16_t field) {
        return m.memory().ReadByte(address_map::DriverSegment, layout::DriverWorkBase + field);
    }
    static std::string FileName(platform::Machine& m) {
        RegisterBlock r;
        r.set_ah(0x21);
        m.Intr(0x60, r);
        std::string name;
        if (r.ds == 0 || r.dx == 0) return name;
        for (uint16_t i = r.dx; m.memory().ReadByte(r.ds, i) && name.size() < 12; ++i)
            name += static_cast<char>(m.memory().ReadByte(r.ds, i));
        return name;
    }
    static RegisterBlock Call(platform::Machine& m, uint8_t function) {
        RegisterBlock r;
        r.set_ah(function);
        r.ds = 0x1234;
        r.dx = 0x5678;
        m.Intr(0x60, r);
        return r;
    }

    pid_t stopped_ = -1;
};

// The segment comes as a sealed memory file: not even its owner can shrink it, so neither
// the driver nor a program that maps it can be killed with SIGBUS that way.
TEST_F(DriverClient, TheSegmentCannotShrinkUnderItsMappings) {
    ASSERT_EQ(Run(pmd().Pmp(Demo("LOOPER.M"))), 0);
    platform::HostDriver* driver = &resident();
    ASSERT_TRUE(driver->resident());
    struct stat st {};
    EXPECT_NE(stat((pmd().dir() + "/pmd.seg").c_str(), &st), 0) << "no segment file to truncate";

    const pid_t pid = pmd().Pid();
    ASSERT_GT(pid, 0);
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    int tried = 0;
    if (DIR* d = opendir(fds.c_str())) {
        while (dirent* e = readdir(d)) {
            char target[256] = {};
            const std::string path = fds + "/" + e->d_name;
            if (readlink(path.c_str(), target, sizeof target - 1) <= 0 ||
                std::string(target).find("memfd:pmd.seg") == std::string::npos)
                continue;
            const int fd = open(path.c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            for (off_t size : {off_t{0}, off_t{0x100}, off_t{layout::SegmentBytes - 1}, off_t{2 * layout::SegmentBytes}})
                EXPECT_NE(ftruncate(fd, size), 0) << size;
            close(fd);
            ++tried;
        }
        closedir(d);
    }
    EXPECT_EQ(tried, 1);
    // Both go on: the driver plays and answers, the program reads its work area.
    EXPECT_NE(WorkByte(machine(), layout::work::PlayState), 0xFF);
    EXPECT_EQ(FileName(machine()), "LOOPER.M");
    EXPECT_EQ(Run(pmd().Pmp("--status")), 0);
    EXPECT_TRUE(driver->resident());
}

// A driver that stops answering (SIGSTOP): after a couple of short waits it reads as gone,
// requests return null results, the work area shows a driver at rest; once it answers
// again it is back, with its own state.
TEST_F(DriverClient, AStoppedDriverReadsAsGoneUntilItAnswersAgain) {
    ASSERT_EQ(Run(pmd().Pmp(Demo("LOOPER.M"))), 0);
    platform::HostDriver* driver = &resident();
    ASSERT_TRUE(driver->resident());
    ASSERT_NE(WorkByte(machine(), layout::work::PlayState), 0xFF);

    stopped_ = pmd().Pid();
    ASSERT_GT(stopped_, 0);
    ASSERT_EQ(kill(stopped_, SIGSTOP), 0);
    for (int i = 0; i < 2; ++i) {
        const RegisterBlock r = Call(machine(), 0x17);  // asks the driver itself
        EXPECT_EQ(r.ds, 0);
        EXPECT_EQ(r.dx, 0);
    }
    EXPECT_FALSE(driver->resident());
    EXPECT_EQ(WorkByte(machine(), layout::work::PlayState), 0xFF);
    EXPECT_EQ(FileName(machine()), "");
    EXPECT_EQ(Call(machine(), 0x1D).ds, 0);

    ASSERT_EQ(kill(stopped_, SIGCONT), 0);
    stopped_ = -1;
    ASSERT_TRUE(WaitFor([&] { return driver->resident(); }));
    EXPECT_NE(WorkByte(machine(), layout::work::PlayState), 0xFF);
    EXPECT_EQ(FileName(machine()), "LOOPER.M");
    EXPECT_NE(Call(machine(), 0x1D).ds, 0);
}

// Removed while attached: the work area shows a driver at rest; installed again, it is
// attached without a restart, and the routine hooked to the old driver's timer is called
// by the new one.
TEST_F(DriverClient, ADriverRemovedAndInstalledAgainIsAttachedAgain) {
    ASSERT_EQ(Run(pmd().Pmp(Demo("LOOPER.M"))), 0);
    platform::HostDriver* driver = &resident();
    ASSERT_TRUE(driver->resident());
    std::atomic<int> calls = 0;
    const FarPointer hook{driver->hook_segment(), 0x0100};
    machine().PlaceRoutine(hook, [&](RegisterBlock&) { ++calls; });
    RegisterBlock r;
    r.set_ah(0x13);
    r.ds = hook.segment;
    r.dx = hook.offset;
    machine().Intr(0x60, r);
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }));

    ASSERT_EQ(Run(pmd().Pmd("--remove --force")), 0);
    ASSERT_TRUE(WaitFor([&] { return !driver->resident(); }));
    EXPECT_EQ(WorkByte(machine(), layout::work::PlayState), 0xFF);
    EXPECT_EQ(FileName(machine()), "");
    EXPECT_EQ(Call(machine(), 0x1D).ds, 0);

    ASSERT_EQ(Run(pmd().Pmd()), 0);
    ASSERT_EQ(Run(pmd().Pmp(Demo("SAKURA.M"))), 0);
    ASSERT_TRUE(WaitFor([&] { return driver->resident() && FileName(machine()) == "SAKURA.M"; }));
    EXPECT_NE(WorkByte(machine(), layout::work::PlayState), 0xFF);
    const int before = calls;
    EXPECT_TRUE(WaitFor([&] { return calls > before + 3; }));
    driver->Detach();
    EXPECT_TRUE(machine().GetVector(0x60).IsNull());
}

}  // namespace
}  // namespace kobri
