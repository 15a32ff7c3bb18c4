// Load and execute: INT 21h 4B00h with its parameter block and tail, what the child is
// given (program, tail, directory, environment, error file), and the host side of a
// silent child run for real: /dev/null in, the error file out, never through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_tree.h"
#include "platform/address_map.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "platform/host/child_process.h"
#include "platform/pc98.h"
#include "test_machine.h"

namespace kobri {
namespace {

using platform::dos::DosError;

class DosExecTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override {
        return testing::MachineOptions().Drives({{'A', a_.root()}, {'B', b_.root()}}).ProgramAt("A:\\BIN\\KOBRI.EXE");
    }
    void SetUp() override {
        MachineTest::SetUp();
        a_.File("BIN/DOSCMD");
        chmod(a_.Path("BIN/DOSCMD").c_str(), 0755);
        a_.File("NOTEXEC");
        a_.Dir("MUSIC");
        b_.Dir("SUB");
        dos().set_child_runner([this](const platform::ChildRun& run) {
            runs.push_back(run);
            return 7;
        });
    }
    std::string Variable(const platform::ChildRun& run, std::string_view name) {
        for (const std::string& e : run.environment)
            if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
                return e.substr(name.size() + 1);
        return "<none>";
    }

    testing::HostTree b_;
    std::vector<platform::ChildRun> runs;
};

TEST_F(DosExecTest, TheChildGetsTheProgramTheWholeTailAndWhereDosStands) {
    ASSERT_EQ(platform::dos::Files().ChangeDirectory("A:\\MUSIC"), DosError::None);
    ASSERT_EQ(platform::dos::Files().ChangeDirectory("B:\\SUB"), DosError::None);
    const std::string tail = "/C " + std::string(600, 'x') + ">A:\\BIN\\KOBRI.ERR";
    ASSERT_EQ(platform::dos::Execute("A:\\BIN\\DOSCMD", tail), DosError::None);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, a_.Path("BIN/DOSCMD"));
    EXPECT_EQ(runs[0].tail, tail) << "the tail is never cut";
    EXPECT_EQ(runs[0].directory, a_.Path("MUSIC"));
    EXPECT_EQ(runs[0].error_file, a_.Path("BIN/KOBRI.ERR"));
    EXPECT_EQ(Variable(runs[0], "KOBRI_CURDIRS"), "A:\\MUSIC;B:\\SUB");
    EXPECT_EQ(Variable(runs[0], "KOBRI_DRIVES"), "A=" + a_.root() + ";B=" + b_.root());
    EXPECT_EQ(platform::dos::ChildExitCode(), 7);
}

// A program directory that no drive holds becomes a drive of its own: the child gets it
// in its drive table, so the DOS paths it is handed ($N, COMSPEC) mean the same there.
TEST_F(DosExecTest, TheChildGetsTheProgramsOwnDrive) {
    testing::HostTree elsewhere;
    elsewhere.File("kobri");
    dos().set_program_dos_path("");
    dos().set_program_host_path(elsewhere.Path("kobri"));
    EXPECT_EQ(platform::dos::ProgramPath(), "Z:\\KOBRI");
    ASSERT_EQ(platform::dos::Execute("A:\\BIN\\DOSCMD", "/C X"), DosError::None);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(Variable(runs[0], "KOBRI_DRIVES"), "A=" + a_.root() + ";B=" + b_.root() + ";Z=" + elsewhere.root());
}

TEST_F(DosExecTest, AProgramThatIsNotThereIsNotRun) {
    for (std::string_view program : {"A:\\BIN\\NOSUCH", "A:\\NOTEXEC", "A:\\MUSIC", "/no/such/program"}) {
        EXPECT_EQ(platform::dos::Execute(program, "/C X"), DosError::FileNotFound) << program;
    }
    EXPECT_TRUE(runs.empty());
}

TEST_F(DosExecTest, AHostPathNamesTheProgramToo) {
    ASSERT_EQ(platform::dos::Execute(a_.Path("BIN/DOSCMD"), "/C X"), DosError::None);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, a_.Path("BIN/DOSCMD"));
}

// A tail without its CR in reach is as long as its count byte says.
TEST_F(DosExecTest, ATailWithoutItsCrTakesTheCountByte) {
    platform::Memory& m = memory();
    constexpr uint16_t Seg = 0x2000;
    const std::string name = "A:\\BIN\\DOSCMD";
    for (size_t i = 0; i <= name.size(); ++i) m.WriteByte(Seg, static_cast<uint16_t>(i), i < name.size() ? name[i] : 0);
    m.WriteWord(Seg, 0x100, 0);
    m.WriteWord(Seg, 0x102, 0x200);
    m.WriteWord(Seg, 0x104, Seg);
    m.WriteByte(Seg, 0x200, 5);
    for (uint16_t i = 0; i < 0x2000; ++i) m.WriteByte(Seg, static_cast<uint16_t>(0x201 + i), 'X');
    RegisterBlock r;
    r.ax = 0x4B00;
    r.ds = Seg;
    r.dx = 0;
    r.es = Seg;
    r.bx = 0x100;
    platform::Intr(0x21, r);
    EXPECT_FALSE(r.carry());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].tail, "XXXXX");
}

TEST_F(DosExecTest, WithoutACOMSPECTheChildIsToldTheStandInInterpreter) {
    dos().UnsetVariable("COMSPEC");
    dos().set_interpreter_host_path(a_.Path("BIN/DOSCMD"));
    ASSERT_EQ(platform::dos::Execute("A:\\BIN\\DOSCMD", "/C X"), DosError::None);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(Variable(runs[0], "COMSPEC"), a_.Path("BIN/DOSCMD"));
}

// The real host side, with the real interpreter: a silent child writes to the error file
// only, reads nothing from the program's input, and never writes through a link.
class SilentChildTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().Bare(); }
    platform::ChildRun Run(std::string tail) {
        platform::ChildRun run;
        run.program = testing::Built("doscmd");
        run.tail = std::move(tail);
        run.directory = tree_.root();
        run.error_file = tree_.Path("KOBRI.ERR");
        run.environment = {"KOBRI_DRIVES=A=" + tree_.root(), "PATH=/usr/bin:/bin"};
        return run;
    }
    testing::HostTree tree_;
};

TEST_F(SilentChildTest, OutputGoesToTheErrorFileWithTheUsersModeOnly) {
    tree_.File("KOBRI.ERR", "old text that is emptied");
    chmod(tree_.Path("KOBRI.ERR").c_str(), 0644);
    EXPECT_EQ(platform::host::RunChildProcess(Run("/C ECHO hello"), false, machine()), 0);
    EXPECT_EQ(tree_.Read("KOBRI.ERR"), "hello\r\n");
    struct stat st {};
    ASSERT_EQ(stat(tree_.Path("KOBRI.ERR").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SilentChildTest, TheErrorFileIsNeverALink) {
    tree_.File("victim", "keep me");
    ASSERT_EQ(symlink(tree_.Path("victim").c_str(), tree_.Path("KOBRI.ERR").c_str()), 0);
    EXPECT_EQ(platform::host::RunChildProcess(Run("/C ECHO hello"), false, machine()), 0);
    EXPECT_EQ(tree_.Read("victim"), "keep me");
    struct stat st {};
    ASSERT_EQ(lstat(tree_.Path("KOBRI.ERR").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(tree_.Read("KOBRI.ERR"), "hello\r\n");
}

// Standard input is /dev/null: a program reading it ends at once, and standard error goes
// to the error file beside standard output, both kept.
TEST_F(SilentChildTest, TheChildReadsNothingAndItsErrorsAreKept) {
    EXPECT_EQ(platform::host::RunChildProcess(Run("/C CAT"), false, machine()), 0);
    EXPECT_EQ(platform::host::RunChildProcess(Run("/C TYPE NOSUCH.TXT"), false, machine()), 1);
    EXPECT_NE(tree_.Read("KOBRI.ERR").size(), 0u);
    EXPECT_EQ(platform::host::RunChildProcess(Run("/C ECHO one>A:\\KOBRI.ERR"), false, machine()), 0);
    EXPECT_EQ(tree_.Read("KOBRI.ERR"), "one\r\n");
}

TEST_F(SilentChildTest, AProgramThatCannotStartGivesMinusOne) {
    platform::ChildRun run = Run("/C X");
    run.program = tree_.Path("nothing");
    EXPECT_EQ(platform::host::RunChildProcess(run, false, machine()), -1);
}

}  // namespace
}  // namespace kobri
