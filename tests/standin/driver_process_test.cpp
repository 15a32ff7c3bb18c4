// The built `pmd` and `pmp` in a fresh machine directory, and the program's host client
// attached to them: play a demo tune, watch the measure advance, stop, remove; a second
// driver refused; a killed client losing its hook; a stale directory after a crashed
// driver read as no driver. Every wait is for a condition, bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/address_map.h"
#include "platform/driver_protocol.h"
#include "platform/driver_socket.h"
#include "platform/host/driver_client.h"
#include "platform/machine.h"
#include "platform/machine_dir.h"
#include "platform/driver_interface.h"
#include "built_programs.h"
#include "test_machine.h"
#include "standin/tunes/tune_writer.h"

namespace kobri {
namespace {

using namespace std::chrono_literals;

using testing::Built;
using testing::Demo;
using testing::Shell;
using testing::ShellRun;
using testing::WaitFor;

int MeasureOf(const std::string& status) {
    const size_t at = status.find("Measure  : ");
    return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 11);
}

// A program hooks routine `p` to the driver's timer (function 13h).
void SetHook(platform::Machine& m, FarPointer p) {
    RegisterBlock r;
    r.set_ah(0x13);
    r.ds = p.segment;
    r.dx = p.offset;
    m.Intr(0x60, r);
}

class DriverProcess : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().Bare(); }
    void SetUp() override {
        MachineTest::SetUp();
        char templ[] = "/tmp/kobri-driver-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root_ = templ;
        machine_dir_ = root_ + "/machine";
        setenv("KOBRI_MACHINE", machine_dir_.c_str(), 1);
        settings_.machine_dir = machine_dir_;
    }
    void TearDown() override {
        Shell(Built("pmd") + " --remove --force");
        Shell("rm -rf " + root_);
        MachineTest::TearDown();
    }
    std::string Pmd(const std::string& args = "") { return Built("pmd") + " " + args; }
    std::string Pmp(const std::string& args) { return Built("pmp") + " " + args; }
    bool Resident() {
        platform::MachineDir dir;
        return platform::MachineDir::Open(machine_dir_, dir) == platform::MachineDirStatus::Ok &&
               platform::DriverLockHeld(dir);
    }

    std::string root_, machine_dir_;
    platform::Settings settings_;
};

// The status counts the programs attached, not the one that asks.
TEST_F(DriverProcess, TheStatusDoesNotCountItsOwnAsker) {
    ASSERT_EQ(Shell(Pmd()).status, 0);
    ShellRun status = Shell(Pmd("--status"));
    EXPECT_NE(status.out.find(", 0 programs attached"), std::string::npos) << status.out;
    platform::MachineDir dir;
    ASSERT_EQ(platform::MachineDir::Open(machine_dir_, dir), platform::MachineDirStatus::Ok);
    driver_protocol::HelloReply hello;
    platform::GreetResult result;
    const int program = platform::GreetDriver(dir, 0, hello, result, 2000);
    ASSERT_GE(program, 0);
    status = Shell(Pmd("--status"));
    EXPECT_NE(status.out.find(", 1 program attached"), std::string::npos) << status.out;
    close(program);
}

TEST_F(DriverProcess, PlaysADemoTuneAndIsRemoved) {
    ASSERT_EQ(Shell(Pmd()).status, 0);
    EXPECT_TRUE(Resident());
    struct stat st {};
    ASSERT_EQ(stat(machine_dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_EQ(Shell(Pmp(Demo("LOOPER.M"))).status, 0);
    ShellRun status = Shell(Pmp("--status"));
    EXPECT_NE(status.out.find("File     : LOOPER.M"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("Title    : Looper (intro, then a loop)"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("State    : Play"), std::string::npos) << status.out;
    const int first = MeasureOf(status.out);
    EXPECT_TRUE(WaitFor([&] { return MeasureOf(Shell(Pmp("--status")).out) > first; }, 10000ms));

    // A file that cannot be played leaves the music as it was.
    const std::string junk = root_ + "/JUNK.M", big = root_ + "/BIG.M";
    ASSERT_EQ(Shell("printf 'not music at all, not at all' > " + junk).status, 0);
    ASSERT_EQ(Shell("head -c 70000 /dev/zero > " + big).status, 0);
    for (const std::string& bad : {root_ + "/NONE.M", root_, junk, big}) {
        const ShellRun r = Shell(Pmp(bad));
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_NE(r.out.find("pmp: " + bad + ": "), std::string::npos) << r.out;
    }
    EXPECT_NE(Shell(Pmp("/I")).out.find("File     : LOOPER.M"), std::string::npos);

    ASSERT_EQ(Shell(Pmp("--stop")).status, 0);
    EXPECT_NE(Shell(Pmp("--status")).out.find("State    : Stop"), std::string::npos);
    ASSERT_EQ(Shell(Pmd("--REMOVE")).status, 0);
    EXPECT_FALSE(Resident());
    const ShellRun gone = Shell(Pmd("--status"));
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.out.find("not resident"), std::string::npos);
    EXPECT_EQ(Shell(Pmp("--status")).status, 1);
}

TEST_F(DriverProcess, ASecondDriverIsRefused) {
    ASSERT_EQ(Shell(Pmd()).status, 0);
    const ShellRun second = Shell(Pmd("/V:47"));
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.out.find("already resident"), std::string::npos) << second.out;
    EXPECT_NE(Shell(Pmd("/s")).out.find("version byte 48h"), std::string::npos);
}

TEST_F(DriverProcess, HostClientMapsTheSegmentAndRunsHookCallsAtInterruptTime) {
    ASSERT_EQ(Shell(Pmd("--pdr --version-byte 0x47 /N")).status, 0);
    ASSERT_EQ(Shell(Pmp(Demo("OPENING.M"))).status, 0);
    Boot(testing::MachineOptions().Bare().Host());
    platform::Machine& machine = this->machine();
    auto driver = platform::AttachHostDriver(machine, settings_);
    ASSERT_TRUE(driver->resident());
    EXPECT_GE(driver->hook_segment(), 0x2000);

    // The entry with its signature and version byte, as DetectDriver reads it.
    const FarPointer entry = machine.GetVector(0x60);
    EXPECT_EQ(entry.segment, address_map::DriverSegment);
    EXPECT_EQ(machine.memory().ReadByte(entry.segment, entry.offset + 2), 'P');
    EXPECT_EQ(machine.memory().ReadByte(entry.segment, entry.offset + 5), 0x47);
    const FarPointer pdr = machine.GetVector(0x63);
    EXPECT_EQ(machine.memory().ReadByte(pdr.segment, pdr.offset + 2), 'P');
    EXPECT_EQ(machine.memory().ReadByte(pdr.segment, pdr.offset + 3), 'D');

    RegisterBlock r;
    r.set_ah(0x21);
    machine.Intr(0x60, r);
    std::string name;
    for (uint16_t i = r.dx; machine.memory().ReadByte(r.ds, i); ++i) name += static_cast<char>(machine.memory().ReadByte(r.ds, i));
    EXPECT_EQ(name, "OPENING.M");
    r = {};
    r.set_ah(0x1D);
    r.set_al(1);
    machine.Intr(0x60, r);
    ASSERT_EQ(r.ds, address_map::DriverSegment);
    EXPECT_EQ(machine.memory().ReadByte(r.ds, r.dx), 'O');

    // The hook: called on the client's own thread, with interrupts disabled there.
    std::atomic<int> calls = 0;
    std::atomic<bool> locked = true;
    const FarPointer hook{driver->hook_segment(), 0x0100};
    machine.PlaceRoutine(hook, [&](RegisterBlock&) {
        locked = locked && machine.InterruptsDisabled();
        ++calls;
    });
    r = {};
    r.set_ah(0x13);
    r.ds = hook.segment;
    r.dx = hook.offset;
    machine.Intr(0x60, r);
    EXPECT_EQ(machine.memory().ReadWord(address_map::DriverSegment, layout::DriverWorkBase + layout::work::HookSegment),
              hook.segment);
    EXPECT_TRUE(WaitFor([&] { return calls >= 5; }));
    EXPECT_TRUE(locked);
    // A live program holds the hook: removal is refused without --force.
    const ShellRun refused = Shell(Pmd("--remove"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("holds the FM-timer hook"), std::string::npos) << refused.out;

    // The idle point wakes at every tick.
    const uint64_t before = machine.NowUs();
    machine.Idle();
    EXPECT_LT(machine.NowUs() - before, 60000u);

    // The driver goes: requests return null results at once.
    ASSERT_EQ(Shell(Pmd("--remove --force")).status, 0);
    EXPECT_TRUE(WaitFor([&] { return !driver->resident(); }));
    r = {};
    r.set_ah(0x1D);
    r.set_al(1);
    r.ds = 0x1234;
    const auto t0 = std::chrono::steady_clock::now();
    machine.Intr(0x60, r);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms);
    EXPECT_EQ(r.ds, 0);
    EXPECT_EQ(r.dx, 0);
    driver->Detach();
    EXPECT_TRUE(machine.GetVector(0x60).IsNull());
}

TEST_F(DriverProcess, EachProgramHasItsOwnHookSegmentAndAChainedHookGoesBackToItsOwner) {
    ASSERT_EQ(Shell(Pmd()).status, 0);
    platform::Machine first_machine(platform::MachineMode::Host), second_machine(platform::MachineMode::Host);
    auto first = platform::AttachHostDriver(first_machine, settings_);
    auto second = platform::AttachHostDriver(second_machine, settings_);
    ASSERT_TRUE(first->resident() && second->resident());
    EXPECT_NE(first->hook_segment(), second->hook_segment());
    std::atomic<int> first_calls = 0, second_calls = 0;
    const FarPointer first_hook{first->hook_segment(), 0x0100}, second_hook{second->hook_segment(), 0x0100};
    first_machine.PlaceRoutine(first_hook, [&](RegisterBlock&) { ++first_calls; });
    second_machine.PlaceRoutine(second_hook, [&](RegisterBlock&) { ++second_calls; });
    SetHook(first_machine, first_hook);
    EXPECT_TRUE(WaitFor([&] { return first_calls > 3; }));
    SetHook(second_machine, second_hook);  // the second program hooks in after the first
    const int before = second_calls;
    EXPECT_TRUE(WaitFor([&] { return second_calls > before + 3; }));
    SetHook(second_machine, first_hook);  // ... and gives the first one's routine back
    const int resumed = first_calls;
    EXPECT_TRUE(WaitFor([&] { return first_calls > resumed + 3; }));
    first->Detach();
    second->Detach();
}

// The second program's routine chains onto the first's, as a routine that found one hooked
// calls it: the driver calls the first one in its own program once the second returns, so
// both run at every tick (the first never on a tick of its own).
TEST_F(DriverProcess, ARoutineChainedOntoAnotherProgramsRunsThereAtEveryTick) {
    ASSERT_EQ(Shell(Pmd()).status, 0);
    ASSERT_EQ(Shell(Pmp(Demo("LOOPER.M"))).status, 0);
    platform::Machine first_machine(platform::MachineMode::Host), second_machine(platform::MachineMode::Host);
    auto first = platform::AttachHostDriver(first_machine, settings_);
    auto second = platform::AttachHostDriver(second_machine, settings_);
    ASSERT_TRUE(first->resident() && second->resident());
    std::atomic<int> first_calls = 0, second_calls = 0;
    const FarPointer first_hook{first->hook_segment(), 0x0100}, second_hook{second->hook_segment(), 0x0100};
    first_machine.PlaceRoutine(first_hook, [&](RegisterBlock&) { ++first_calls; });
    second_machine.PlaceRoutine(second_hook, [&](RegisterBlock& regs) {
        ++second_calls;
        second_machine.CallFar(first_hook, regs);  // not a routine of this program's
    });
    SetHook(first_machine, first_hook);
    ASSERT_TRUE(WaitFor([&] { return first_calls > 3; }));
    SetHook(second_machine, second_hook);
    ASSERT_TRUE(WaitFor([&] { return second_calls > 3; }));
    const int first_before = first_calls, second_before = second_calls;
    ASSERT_TRUE(WaitFor([&] { return second_calls > second_before + 100; }));
    const int first_run = first_calls - first_before, second_run = second_calls - second_before;
    // A call that outlasts its wait under load loses that tick for the rest of the chain.
    EXPECT_GE(first_run, second_run * 9 / 10) << "the first routine missed ticks the second had";
    EXPECT_LE(first_run, second_run + 2) << "the first routine ran on ticks of its own";
    first->Detach();
    second->Detach();
}

// A program attached again after the driver was installed anew names the hook segment its
// routines stand in; another program that reached the new driver first was given that
// segment, yet the routine hooked there is called in the returning program, never in the
// other one (which would take the call for the answer it waits for).
TEST_F(DriverProcess, AProgramAttachedAgainKeepsItsHookSegmentWhoeverCameFirst) {
    ASSERT_EQ(Shell(Pmd()).status, 0);
    ASSERT_EQ(Shell(Pmp(Demo("LOOPER.M"))).status, 0);
    platform::MachineDir dir;
    ASSERT_EQ(platform::MachineDir::Open(machine_dir_, dir), platform::MachineDirStatus::Ok);
    driver_protocol::HelloReply first_hello, returning_hello;
    platform::GreetResult result;
    const int first = platform::GreetDriver(dir, 0, first_hello, result, 2000);
    ASSERT_GE(first, 0);
    const uint16_t segment = first_hello.hook_segment;
    ASSERT_NE(segment, 0);
    const int returning = platform::GreetDriver(dir, 0, returning_hello, result, 2000, nullptr, segment);
    ASSERT_GE(returning, 0);
    EXPECT_EQ(returning_hello.hook_segment, segment);
    RegisterBlock r;
    r.set_ah(0x13);
    r.ds = segment;
    r.dx = 0x0100;
    ASSERT_TRUE(platform::Send(returning, driver_protocol::MessageType::Request, 5, driver_protocol::Request{r}));
    std::vector<uint8_t> buffer;
    size_t bytes = 0;
    driver_protocol::MessageHeader header;
    int calls = 0;
    for (int packets = 0; calls < 3 && packets < 50; ++packets) {
        ASSERT_EQ(platform::ReceivePacket(returning, buffer, bytes, header, 5000), platform::ReceiveResult::Message)
            << "no hook call came to the program whose routine it is";
        if (header.type != driver_protocol::MessageType::HookCall) continue;
        driver_protocol::HookCall call;
        ASSERT_TRUE(driver_protocol::ParsePayload(buffer.data(), bytes, call));
        EXPECT_EQ(call.hook.segment, segment);
        ASSERT_TRUE(platform::Send(returning, driver_protocol::MessageType::HookDone, header.sequence, call));
        ++calls;
    }
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(platform::ReceivePacket(first, buffer, bytes, header, 0), platform::ReceiveResult::Timeout)
        << "the other program was sent message " << static_cast<int>(header.type);
    close(first);
    close(returning);
}

// A program in a process of its own that registers `routine` as the FM-timer hook and then
// waits for ever; returns its pid once the hook is registered, or -1.
pid_t StartHookingProcess(const platform::Settings& settings, platform::Machine::Routine routine) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        platform::Machine machine(platform::MachineMode::Host);
        auto driver = platform::AttachHostDriver(machine, settings);
        const FarPointer hook{driver->hook_segment(), 0x0100};
        machine.PlaceRoutine(hook, std::move(routine));
        RegisterBlock r;
        r.set_ah(0x13);
        r.ds = hook.segment;
        r.dx = hook.offset;
        machine.Intr(0x60, r);
        (void)!write(ready[1], "x", 1);
        for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    const bool registered = child > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    return registered ? child : -1;
}

void Kill(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST_F(DriverProcess, AKilledClientLosesItsHook) {
    ASSERT_EQ(Shell(Pmd()).status, 0);
    const pid_t child = StartHookingProcess(settings_, [](RegisterBlock&) {});
    ASSERT_GT(child, 0);
    EXPECT_NE(Shell(Pmd("--status")).out.find("hook held"), std::string::npos);
    Kill(child);
    EXPECT_TRUE(WaitFor([&] { return Shell(Pmd("--status")).out.find("hook held") == std::string::npos; }));
    // The driver did not stall: it still plays and answers, and goes without --force.
    ASSERT_EQ(Shell(Pmp(Demo("SAKURA.M"))).status, 0);
    EXPECT_EQ(Shell(Pmd("--remove")).status, 0);
}

TEST_F(DriverProcess, AHookThatNeverReturnsDoesNotStallTheDriver) {
    ASSERT_EQ(Shell(Pmd()).status, 0);
    ASSERT_EQ(Shell(Pmp(Demo("LOOPER.M"))).status, 0);
    const pid_t child = StartHookingProcess(settings_, [](RegisterBlock&) {
        for (;;) pause();  // never returns
    });
    ASSERT_GT(child, 0);
    const int first = MeasureOf(Shell(Pmp("--status")).out);
    EXPECT_TRUE(WaitFor([&] { return MeasureOf(Shell(Pmp("--status")).out) > first; }, 10000ms));
    Kill(child);
}

TEST_F(DriverProcess, AStaleDirectoryAfterACrashedDriverReadsAsNoDriver) {
    ASSERT_EQ(Shell(Pmd()).status, 0);
    const ShellRun status = Shell(Pmd("--status"));
    const size_t at = status.out.find("(pid ");
    ASSERT_NE(at, std::string::npos);
    const pid_t pid = std::atoi(status.out.c_str() + at + 5);
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return !Resident(); }));
    // Its socket and lock file are still there; nobody is fooled by them.
    struct stat st {};
    EXPECT_EQ(stat((machine_dir_ + "/pmd.sock").c_str(), &st), 0);
    EXPECT_EQ(stat((machine_dir_ + "/pmd.lock").c_str(), &st), 0);
    Boot(testing::MachineOptions().Bare().Host());
    platform::Machine& machine = this->machine();
    const auto t0 = std::chrono::steady_clock::now();
    std::string why;
    auto driver = platform::AttachHostDriver(machine, settings_, &why);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    EXPECT_FALSE(driver->resident());
    EXPECT_NE(why.find("lock"), std::string::npos) << why;
    EXPECT_TRUE(machine.GetVector(0x60).IsNull());
    EXPECT_EQ(Shell(Pmp("--status")).status, 1);
    // A new driver takes the directory over.
    ASSERT_EQ(Shell(Pmd()).status, 0);
    EXPECT_TRUE(Resident());
}

TEST_F(DriverProcess, ALongMachineDirectoryPathStillBinds) {
    std::string deep = root_;
    while (deep.size() < 150) {
        deep += "/a-rather-long-directory-name";
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    machine_dir_ = deep + "/machine";
    setenv("KOBRI_MACHINE", machine_dir_.c_str(), 1);
    ASSERT_EQ(Shell(Pmd()).status, 0);
    EXPECT_EQ(Shell(Pmp(Demo("SAKURA.M"))).status, 0);
    EXPECT_NE(Shell(Pmp("--status")).out.find("SAKURA.M"), std::string::npos);
    EXPECT_EQ(Shell(Pmd("--remove")).status, 0);
}

int DriverPid(const std::string& status) {
    const size_t at = status.find("(pid ");
    return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 5);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

TEST_F(DriverProcess, ADeletedLockKeepsASecondDriverOutAndTheFirstRemovable) {
    ASSERT_EQ(Shell(Pmd()).status, 0);
    const int first = DriverPid(Shell(Pmd("--status")).out);
    ASSERT_GT(first, 0);
    ASSERT_EQ(unlink((machine_dir_ + "/pmd.lock").c_str()), 0);
    const ShellRun second = Shell(Pmd());
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.out.find("already resident"), std::string::npos) << second.out;
    EXPECT_EQ(DriverPid(Shell(Pmd("--status")).out), first);
    // The first notices and locks a file under that name again: it reads as resident.
    EXPECT_TRUE(WaitFor([&] { return Resident(); }));
    EXPECT_EQ(Shell(Pmd("--remove")).status, 0);
    EXPECT_FALSE(Resident());
    EXPECT_NE(Shell(Pmd("--status")).out.find("not resident"), std::string::npos);
    // And the directory is free for a new one.
    ASSERT_EQ(Shell(Pmd()).status, 0);
    EXPECT_NE(DriverPid(Shell(Pmd("--status")).out), first);
}

// The socket removed while a tune plays: the driver listens on a new one, so pmp stops
// the music, a second install is refused, a program attaches, and the driver is removed.
// Something else put under the socket's name: the driver ends.
TEST_F(DriverProcess, ADeletedSocketIsMadeAgainAndAForeignOneEndsTheDriver) {
    ASSERT_EQ(Shell(Pmd()).status, 0);
    ASSERT_EQ(Shell(Pmp(Demo("LOOPER.M"))).status, 0);
    const int first = DriverPid(Shell(Pmd("--status")).out);
    ASSERT_GT(first, 0);
    const std::string socket = machine_dir_ + "/" + driver_protocol::SocketName;
    struct stat before {};
    ASSERT_EQ(lstat(socket.c_str(), &before), 0);
    ASSERT_EQ(unlink(socket.c_str()), 0);
    struct stat after {};
    EXPECT_TRUE(WaitFor([&] { return lstat(socket.c_str(), &after) == 0 && S_ISSOCK(after.st_mode); }));
    EXPECT_EQ(Shell(Pmp("--stop")).status, 0);
    EXPECT_EQ(Shell(Pmd()).status, 1) << "one is resident, and answers";
    EXPECT_EQ(DriverPid(Shell(Pmd("--status")).out), first);
    Boot(testing::MachineOptions().Bare().Host());
    {
        auto driver = platform::AttachHostDriver(machine(), settings_);
        EXPECT_TRUE(driver->resident());
        driver->Detach();
    }
    EXPECT_EQ(Shell(Pmd("--remove")).status, 0);
    EXPECT_FALSE(Resident());

    ASSERT_EQ(Shell(Pmd()).status, 0);
    // A file of ours put in the socket's place in one step: not the driver's socket.
    const std::string other = machine_dir_ + "/other";
    ASSERT_EQ(Shell("printf x > " + other).status, 0);
    ASSERT_EQ(rename(other.c_str(), socket.c_str()), 0);
    EXPECT_TRUE(WaitFor([&] { return !Resident(); })) << "it ends";
    struct stat left {};
    EXPECT_EQ(lstat(socket.c_str(), &left), 0);
    EXPECT_TRUE(S_ISREG(left.st_mode)) << "what stands there is left alone";
    unlink(socket.c_str());
}

TEST_F(DriverProcess, WhatIsPlantedAsTheLockIsRefusedAndNothingIsLeftBehind) {
    struct Row {
        const char* name;
        const char* plant;  // run in the machine directory
        const char* planted;  // what stays, the planter's own
        const char* says;
    };
    const Row rows[] = {
        {"fifo", "mkfifo pmd.lock", "pmd.lock", "not a regular file of yours"},
        {"link", "touch target && ln -s target pmd.lock", "pmd.lock", "not a regular file of yours"},
        {"directory as lock", "mkdir pmd.lock", "pmd.lock", "not a regular file of yours"},
        {"directory as socket", "mkdir pmd.sock", "pmd.sock", "socket"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Shell("rm -rf " + machine_dir_);
        ASSERT_EQ(mkdir(machine_dir_.c_str(), 0700), 0);
        ASSERT_EQ(Shell("cd " + machine_dir_ + " && " + row.plant).status, 0);
        // Bounded: a FIFO must be neither waited on by the driver nor by its programs.
        const ShellRun r = Shell("timeout 10 " + Pmd());
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(row.says), std::string::npos) << r.out;
        EXPECT_EQ(Shell("timeout 10 " + Pmp("--status")).status, 1);
        EXPECT_EQ(Shell("timeout 10 " + Pmd("--status")).status, 1);
        EXPECT_TRUE(Exists(machine_dir_ + "/" + row.planted));
        for (const char* made : {"pmd.lock", "pmd.seg", "pmd.seg.new", "pmd.sock"})
            if (std::string(made) != row.planted) {
                EXPECT_FALSE(Exists(machine_dir_ + "/" + made)) << made;
            }
    }
    // The segment is no file of the directory: one planted under its name neither stops an
    // install nor is touched.
    Shell("rm -rf " + machine_dir_);
    ASSERT_EQ(mkdir(machine_dir_.c_str(), 0700), 0);
    ASSERT_EQ(Shell("cd " + machine_dir_ + " && mkdir pmd.seg").status, 0);
    EXPECT_EQ(Shell("timeout 10 " + Pmd()).status, 0);
    EXPECT_EQ(Shell("timeout 10 " + Pmp("--status")).status, 0);
    EXPECT_EQ(Shell("timeout 10 " + Pmd("--remove")).status, 0);
    EXPECT_TRUE(Exists(machine_dir_ + "/pmd.seg"));
}

TEST_F(DriverProcess, ADeletedMachineDirectoryEndsTheDriverAndItsProgramsSeeNoDriver) {
    ASSERT_EQ(Shell(Pmd()).status, 0);
    ASSERT_EQ(Shell(Pmp(Demo("LOOPER.M"))).status, 0);
    Boot(testing::MachineOptions().Bare().Host());
    platform::Machine& machine = this->machine();
    auto driver = platform::AttachHostDriver(machine, settings_);
    ASSERT_TRUE(driver->resident());
    ASSERT_EQ(Shell("rm -rf " + machine_dir_).status, 0);
    EXPECT_TRUE(WaitFor([&] { return !driver->resident(); }));
    RegisterBlock r;
    r.set_ah(0x0A);
    machine.Intr(0x60, r);
    EXPECT_EQ(r.al(), 0);
    driver->Detach();
    // A new driver starts in a new directory of that name, and is the only one.
    ASSERT_EQ(Shell(Pmd()).status, 0);
    EXPECT_TRUE(Resident());
    EXPECT_EQ(Shell(Pmd("--remove")).status, 0);
    EXPECT_FALSE(Resident());
}

TEST_F(DriverProcess, SilentConnectionsAreClosedAndAFullDriverSaysBusy) {
    ASSERT_EQ(Shell(Pmd()).status, 0);
    platform::MachineDir dir;
    ASSERT_EQ(platform::MachineDir::Open(machine_dir_, dir), platform::MachineDirStatus::Ok);
    // Seventy connections that never say hello: the ones past the bound hear Busy at once.
    std::vector<int> silent;
    for (int i = 0; i < 70; ++i) silent.push_back(platform::ConnectDriver(dir));
    std::vector<bool> told(silent.size());
    auto busy = [&] {
        for (size_t i = 0; i < silent.size(); ++i) {
            std::vector<uint8_t> buffer;
            size_t bytes = 0;
            driver_protocol::MessageHeader header;
            if (!told[i] && platform::ReceivePacket(silent[i], buffer, bytes, header, 0) == platform::ReceiveResult::Message)
                told[i] = header.type == driver_protocol::MessageType::Busy;
        }
        return std::count(told.begin(), told.end(), true);
    };
    EXPECT_TRUE(WaitFor([&] { return busy() == 6; }, 500ms)) << busy();
    // Never "not resident" while the driver runs; and the silent ones are soon let go.
    const ShellRun meanwhile = Shell(Pmp("--status"));
    EXPECT_EQ(meanwhile.out.find("not resident"), std::string::npos) << meanwhile.out;
    EXPECT_TRUE(meanwhile.status == 0 || meanwhile.out.find("the driver is busy") != std::string::npos) << meanwhile.out;
    EXPECT_TRUE(WaitFor([&] { return Shell(Pmp("--status")).status == 0; }));
    for (const int fd : silent) close(fd);

    // As many programs as the driver serves, all greeted: the next one is told it is busy.
    std::vector<int> greeted;
    for (;;) {
        driver_protocol::HelloReply hello;
        platform::GreetResult result;
        const int fd = platform::GreetDriver(dir, 0, hello, result, 2000);
        if (fd < 0) {
            EXPECT_EQ(result, platform::GreetResult::Busy);
            break;
        }
        greeted.push_back(fd);
        ASSERT_LT(greeted.size(), 1000u);
    }
    EXPECT_EQ(greeted.size(), 64u);
    for (const std::string& program : {Pmp("--status"), Pmp(Demo("SAKURA.M")), Pmd("--status"), Pmd("--remove")}) {
        const ShellRun r = Shell(program);
        EXPECT_EQ(r.status, 1) << program;
        EXPECT_NE(r.out.find("the driver is busy"), std::string::npos) << program << ": " << r.out;
    }
    Boot(testing::MachineOptions().Bare().Host());
    platform::Machine& machine = this->machine();
    std::string why;
    EXPECT_FALSE(platform::AttachHostDriver(machine, settings_, &why)->resident());
    EXPECT_NE(why.find("busy"), std::string::npos) << why;
    const ShellRun kobri = Shell(Built("kobri") + " < /dev/null");
    EXPECT_NE(kobri.out.find("kobri: the driver is busy"), std::string::npos) << kobri.out;
    close(greeted.back());
    greeted.pop_back();
    EXPECT_TRUE(WaitFor([&] { return Shell(Pmp("--status")).status == 0; }));
    for (const int fd : greeted) close(fd);
}

// Sends `type` with `payload` on `fd` and reads the answer; false when none came.
template <typename Payload, typename Answer>
bool Ask(int fd, driver_protocol::MessageType type, const Payload& payload, Answer& answer) {
    std::vector<uint8_t> buffer;
    size_t bytes = 0;
    driver_protocol::MessageHeader header;
    return platform::Send(fd, type, 7, payload) &&
           platform::ReceivePacket(fd, buffer, bytes, header, 5000) == platform::ReceiveResult::Message &&
           driver_protocol::ParsePayload(buffer.data(), bytes, answer);
}

TEST_F(DriverProcess, AJumpOnATuneThatNeverEndsLetsOtherProgramsBeServed) {
    // Parts of counted loops in loops, 255^3 rounds long: they neither end nor loop, so a
    // jump to a measure beyond them runs the whole bound of silent ticks.
    const auto image = standin::NeverEndingTune();
    const std::string tune = root_ + "/ENDLESS.M";
    FILE* f = std::fopen(tune.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    ASSERT_EQ(Shell(Pmd()).status, 0);
    ASSERT_EQ(Shell(Pmp(tune)).status, 0);

    platform::MachineDir dir;
    ASSERT_EQ(platform::MachineDir::Open(machine_dir_, dir), platform::MachineDirStatus::Ok);
    driver_protocol::HelloReply hello;
    platform::GreetResult result;
    const int jumper = platform::GreetDriver(dir, 0, hello, result, 2000);
    const int other = platform::GreetDriver(dir, 0, hello, result, 2000);
    ASSERT_GE(jumper, 0);
    ASSERT_GE(other, 0);
    auto status = std::make_unique<driver_protocol::StatusReply>();
    ASSERT_TRUE(Ask(other, driver_protocol::MessageType::Status, char{0}, *status));
    // While the silent run goes on, the other program is answered: the driver serves it
    // (and its timer) between the run's slices instead of after the whole run. The run is
    // short (tens of milliseconds), so a test held off the processor for that long on a
    // loaded machine asks only after it ended: such a try proves nothing and is made
    // again. A driver that serves nobody during the run loses every try.
    bool answered_during_run = false;
    for (uint16_t attempt = 0; attempt < 20 && !answered_during_run; ++attempt) {
        SCOPED_TRACE(attempt);
        const uint16_t sequence = static_cast<uint16_t>(9 + attempt);
        RegisterBlock r;
        r.set_ah(0x1C);
        r.dx = 60000;
        ASSERT_TRUE(platform::Send(jumper, driver_protocol::MessageType::Request, sequence, driver_protocol::Request{r}));
        std::vector<uint8_t> buffer;
        size_t bytes = 0;
        driver_protocol::MessageHeader header;
        // The first answer may come from the pass that began the run; the second is asked
        // for once the run has begun.
        ASSERT_TRUE(Ask(other, driver_protocol::MessageType::Status, char{0}, *status));
        ASSERT_TRUE(Ask(other, driver_protocol::MessageType::Status, char{0}, *status));
        answered_during_run =
            platform::ReceivePacket(jumper, buffer, bytes, header, 0) == platform::ReceiveResult::Timeout;
        // The answer comes at the run's end: the measure was not reached, the music went on.
        if (answered_during_run) {
            ASSERT_EQ(platform::ReceivePacket(jumper, buffer, bytes, header, 20000), platform::ReceiveResult::Message);
        }
        EXPECT_EQ(header.type, driver_protocol::MessageType::Reply);
        driver_protocol::Reply reply;
        ASSERT_TRUE(driver_protocol::ParsePayload(buffer.data(), bytes, reply));
        EXPECT_EQ(reply.regs.al(), 1);
        EXPECT_EQ(header.sequence, sequence);
    }
    EXPECT_TRUE(answered_during_run) << "the other program was answered only after the run, every time";
    EXPECT_EQ(Shell(Pmp("--status")).out.find("State    : Stop"), std::string::npos);
    close(jumper);
    close(other);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

TEST_F(DriverProcess, PmpShowsTitlesAsTextAndFilesByTheNamesTheUserGave) {
    ASSERT_EQ(Shell(Pmd()).status, 0);
    // Memos that would retitle and recolour the terminal if written to it raw.
    standin::TuneWriter w;
    w.Part(0).Note(3, 0, 96).Note(3, 2, 96);
    w.memos().title = "\x1b]0;owned\x07\x1b[31mRed";
    w.memos().composer = "one\rtwo\x7f";
    w.memos().arranger = "\x1b[2J\x1b[H";
    ASSERT_TRUE(WriteFile(root_ + "/ESCAPES.M", w.Build()));
    ASSERT_EQ(symlink((root_ + "/ESCAPES.M").c_str(), (root_ + "/link.m").c_str()), 0);
    ASSERT_EQ(Shell(Pmp(root_ + "/link.m")).status, 0);
    const ShellRun status = Shell(Pmp("--status"));
    for (const char c : status.out) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u == '\n' || (u >= 0x20 && u != 0x7F)) << "raw byte " << int(u) << " in " << status.out;
    }
    struct Row {
        const char* line;
    };
    for (const Row row : {Row{"File     : LINK.M\n"}, Row{"Title    : \\x1B]0;owned\\x07\\x1B[31mRed\n"},
                          Row{"Composer : one\\x0Dtwo\\x7F\n"}, Row{"Arranger : \\x1B[2J\\x1B[H\n"}})
        EXPECT_NE(status.out.find(row.line), std::string::npos) << row.line << " in\n" << status.out;

    // A text file named like a tune is not taken for music.
    ASSERT_EQ(Shell("printf '#Title  A tune\\nA l8 cdefgab>c\\n' > " + root_ + "/TEXT.M").status, 0);
    const ShellRun text = Shell(Pmp(root_ + "/TEXT.M"));
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("TEXT.M: not a compiled PMD music file"), std::string::npos) << text.out;
    EXPECT_NE(Shell(Pmp("--status")).out.find("File     : LINK.M"), std::string::npos);
}

TEST_F(DriverProcess, TheVersionByteOfTheUsageTextAndOfEveryHexadecimalFormInstalls48h) {
    const ShellRun usage = Shell(Pmd("--help"));
    const size_t at = usage.out.find("/V:");
    ASSERT_NE(at, std::string::npos) << usage.out;
    const std::string shown = usage.out.substr(at, usage.out.find_first_of(" )", at) - at);
    for (const std::string& form : {shown, std::string("/V:48h"), std::string("/v:&H48"), std::string("--version-byte=0x48"),
                                    std::string("--VERSION-BYTE=72")}) {
        SCOPED_TRACE(form);
        ASSERT_EQ(Shell(Pmd("'" + form + "'")).status, 0);
        EXPECT_NE(Shell(Pmd("--status")).out.find("version byte 48h"), std::string::npos);
        ASSERT_EQ(Shell(Pmd("--remove")).status, 0);
    }
}

TEST_F(DriverProcess, ARelativeMachineDirectoryIsTakenFromWhereTheDriverWasStarted) {
    // The daemon works from "/": the directory must still be the one beside the user.
    const std::string in_root = "cd " + root_ + " && KOBRI_MACHINE=machine ";
    ASSERT_EQ(Shell(in_root + Pmd()).status, 0);
    EXPECT_TRUE(Resident());
    EXPECT_EQ(Shell(in_root + Pmp(Demo("SAKURA.M"))).status, 0);
    EXPECT_EQ(Shell(in_root + Pmd("--remove")).status, 0);
    EXPECT_FALSE(Resident());
}

TEST(MachineDir, ADefaultDirectoryMadeByAnotherUserSaysSoAndHowToChooseAnother) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can act as two users";
    // A user of our own making, and their default directory made first by root.
    const int uid = 60000 + static_cast<int>(getpid() % 5000);
    const std::string squatted = "/tmp/kobri-" + std::to_string(uid);
    Shell("rm -rf " + squatted);
    ASSERT_EQ(mkdir(squatted.c_str(), 0700), 0);
    const std::string as_user = "env -u KOBRI_MACHINE -u XDG_RUNTIME_DIR setpriv --reuid " + std::to_string(uid) +
                                " --regid " + std::to_string(uid) + " --clear-groups ";
    for (const char* program : {"pmd --status", "pmp --status", "pmd", "kobri < /dev/null"}) {
        SCOPED_TRACE(program);
        const ShellRun r = Shell(as_user + Built(program));
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(squatted + " belongs to another user"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("KOBRI_MACHINE"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("XDG_RUNTIME_DIR"), std::string::npos) << r.out;
    }
    Shell("rm -rf " + squatted);
}

TEST(MachineDir, RefusesWhatIsNotOurOwnPrivateDirectory) {
    char templ[] = "/tmp/kobri-dir-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string root = templ;
    struct Row {
        const char* name;
        const char* setup;  // shell command run in the root first
        platform::MachineDirStatus status;
    };
    const Row rows[] = {
        {"fresh", "true", platform::MachineDirStatus::Ok},
        {"open", "mkdir open && chmod 0755 open", platform::MachineDirStatus::OpenToOthers},
        {"group", "mkdir group && chmod 0770 group", platform::MachineDirStatus::OpenToOthers},
        {"link", "mkdir target && chmod 0700 target && ln -s target link", platform::MachineDirStatus::NotADirectory},
        {"link/", "true", platform::MachineDirStatus::NotADirectory},  // a trailing slash follows no link
        {"link//", "true", platform::MachineDirStatus::NotADirectory},
        {"file", "touch file", platform::MachineDirStatus::NotADirectory},
        {"other", "mkdir other && chmod 0700 other && chown 65534 other", platform::MachineDirStatus::OwnedByOther},
        {"missing/below", "true", platform::MachineDirStatus::CannotCreate},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (std::string(row.name) == "other" && geteuid() != 0) continue;  // only root can give a directory away
        ASSERT_EQ(Shell("cd " + root + " && " + row.setup).status, 0);
        platform::MachineDir dir;
        std::string message;
        EXPECT_EQ(platform::MachineDir::Open(root + "/" + row.name, dir, &message), row.status) << message;
        if (row.status == platform::MachineDirStatus::Ok) {
            struct stat st {};
            ASSERT_EQ(stat((root + "/fresh").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        } else {
            EXPECT_FALSE(message.empty());
        }
    }
    Shell("rm -rf " + root);
}

// A program that watches some of the driver's bytes gets notices only when one of them
// changes (a playing tune's ticks move the position in the measure, not its play state);
// and once nothing has changed for HookRestTicks ticks the hook is not called any more
// and the timer sleeps, until a request wakes it. The tune runs at Timer-B 250 (577 ticks a second).
TEST_F(DriverProcess, WatchedNoticesAndAHookAtRestWhileNothingChanges) {
    ASSERT_EQ(Shell(Pmd()).status, 0);
    const std::string tune = root_ + "/FAST.M";
    {
        standin::TuneWriter w;
        w.Part(6).TimerB(250);
        for (int i = 0; i < 400; ++i) w.Part(0).Note(3, i % 12, 6);
        const auto image = w.Build();
        FILE* f = std::fopen(tune.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    ASSERT_EQ(Shell(Pmp(tune)).status, 0);

    Boot(testing::MachineOptions().Bare().Host());
    platform::Machine& machine = this->machine();
    auto driver = platform::AttachHostDriver(machine, settings_);
    ASSERT_TRUE(driver->resident());
    std::atomic<int> calls = 0;
    const FarPointer hook{driver->hook_segment(), 0x0100};
    machine.PlaceRoutine(hook, [&](RegisterBlock&) { ++calls; });
    RegisterBlock r;
    r.set_ah(0x13);
    r.ds = hook.segment;
    r.dx = hook.offset;
    machine.Intr(0x60, r);

    // A second program, watching the play state only.
    platform::MachineDir dir;
    ASSERT_EQ(platform::MachineDir::Open(machine_dir_, dir), platform::MachineDirStatus::Ok);
    const int fd = platform::ConnectDriver(dir);
    ASSERT_GE(fd, 0);
    namespace dp = driver_protocol;
    ASSERT_TRUE(platform::Send(fd, dp::MessageType::Hello, 1, dp::Hello{dp::HelloWantsChanged, 0}));
    std::vector<uint8_t> buffer;
    size_t bytes = 0;
    dp::MessageHeader header;
    ASSERT_EQ(platform::ReceivePacket(fd, buffer, bytes, header, 2000), platform::ReceiveResult::Message);
    dp::Watch watch;
    watch.count = 1;
    watch.ranges[0] = {static_cast<uint16_t>(layout::DriverWorkBase + layout::work::PlayState), 1};
    ASSERT_TRUE(platform::Send(fd, dp::MessageType::Watch, 2, watch));
    auto notices = [&] {  // Changed messages waiting, taken
        int n = 0;
        while (platform::ReceivePacket(fd, buffer, bytes, header, 0) == platform::ReceiveResult::Message)
            if (header.type == dp::MessageType::Changed) ++n;
        return n;
    };
    auto position = [&] {
        return machine.memory().ReadByte(address_map::DriverSegment, layout::DriverWorkBase + layout::work::MeasurePosition);
    };
    ASSERT_TRUE(WaitFor([&] { return calls > 20; }));
    (void)notices();
    // Two hundred ticks of a playing tune: the position moves, the play state does not.
    const int from = calls;
    const uint8_t at = position();
    ASSERT_TRUE(WaitFor([&] { return calls > from + 200; }));
    EXPECT_NE(position(), at);
    EXPECT_EQ(notices(), 0);
    // The position watched from a tick the measure never reaches: its moves are no
    // notice; watched from its first tick, they are.
    watch.count = 2;
    watch.ranges[1] = {static_cast<uint16_t>(layout::DriverWorkBase + layout::work::MeasurePosition), 1, 255};
    ASSERT_TRUE(platform::Send(fd, dp::MessageType::Watch, 3, watch));
    const int watched_from = calls;
    ASSERT_TRUE(WaitFor([&] { return calls > watched_from + 200; }));
    EXPECT_EQ(notices(), 0);
    watch.ranges[1].from = 0;
    ASSERT_TRUE(platform::Send(fd, dp::MessageType::Watch, 4, watch));
    EXPECT_TRUE(WaitFor([&] { return notices() > 0; }));
    watch.count = 1;
    ASSERT_TRUE(platform::Send(fd, dp::MessageType::Watch, 5, watch));
    (void)notices();
    // Stopped: one notice, and the hook comes to rest.
    const int at_stop = calls;
    ASSERT_EQ(Shell(Pmp("--stop")).status, 0);
    EXPECT_TRUE(WaitFor([&] { return notices() > 0; }));
    // At rest the driver sleeps: the generation word (which every tick moves) and the
    // calls both stand still.
    auto generation = [&] {
        return machine.memory().ReadWord(address_map::DriverSegment, layout::Generation);
    };
    auto still_for = [&](std::chrono::milliseconds span) {
        const uint16_t g = generation();
        const int c = calls;
        std::this_thread::sleep_for(span);
        return generation() == g && calls == c;
    };
    EXPECT_TRUE(WaitFor([&] { return still_for(300ms); }, 20000ms));
    const int resting = calls;
    // Called on for the quiet ticks after the stop (some lost to a call still out when
    // the machine is busy).
    EXPECT_GE(resting - at_stop, static_cast<int>(dp::HookRestTicks) / 2);
    EXPECT_TRUE(still_for(1000ms));
    // Asleep, it still sees its directory change: a deleted lock is taken again at once
    // (the slow look round comes only every 5 s).
    struct stat lock {};
    ASSERT_EQ(unlink((machine_dir_ + "/pmd.lock").c_str()), 0);
    EXPECT_TRUE(WaitFor([&] { return stat((machine_dir_ + "/pmd.lock").c_str(), &lock) == 0; }, 2000ms));
    EXPECT_TRUE(still_for(300ms));
    // A request wakes it: the ticks run again, and the routine is called for them.
    const uint16_t asleep_at = generation();
    ASSERT_EQ(Shell(Pmp("--stop")).status, 0);
    EXPECT_TRUE(WaitFor([&] { return static_cast<uint16_t>(generation() - asleep_at) > 50 && calls > resting + 20; }));
    EXPECT_TRUE(WaitFor([&] { return still_for(300ms); }, 20000ms));
    const int resting_again = calls;
    // Playing again wakes it.
    ASSERT_EQ(Shell(Pmp(tune)).status, 0);
    EXPECT_TRUE(WaitFor([&] { return calls > resting_again + 10; }));
    close(fd);
    driver->Detach();
}

}  // namespace
}  // namespace kobri
