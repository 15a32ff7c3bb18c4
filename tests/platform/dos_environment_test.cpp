// The environment on real host directories: COMSPEC naming the stand-in interpreter when
// the host has none, host paths in PMD, PMDKARA and PMDVOL shown through the drive table,
// and the program's own path.
#include <gtest/gtest.h>

#include "host_tree.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "platform/pc98_system.h"
#include "test_machine.h"

namespace kobri {
namespace {

using platform::dos::GetEnvironment;
using testing::HostTree;

class DosEnvironmentTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().InProcessDriver(); }
    void SetUp() override {
        MachineTest::SetUp();
        tree.Dir("music/karaoke");
        tree.File("bin/doscmd");
        tree.File("bin/kobri");
        tree.File("balance.vol");
        Boot(testing::MachineOptions().Drives({{'A', tree.Path("music")}, {'C', tree.root()}}).InProcessDriver());
    }
    Text<255> Get(std::string_view name) {
        Text<255> v;
        EXPECT_TRUE(GetEnvironment(name, v)) << name;
        return v;
    }
    HostTree tree;
};

TEST_F(DosEnvironmentTest, ComspecNamesTheInterpreterOnlyWhenTheHostHasNone) {
    dos().set_interpreter_host_path(tree.Path("bin/doscmd"));
    dos().UnsetVariable("COMSPEC");
    EXPECT_EQ(Get("COMSPEC"), "C:\\BIN\\DOSCMD");
    dos().SetVariable("COMSPEC", "");
    EXPECT_EQ(Get("COMSPEC"), "");
    dos().SetVariable("COMSPEC", "C:\\COMMAND.COM");
    EXPECT_EQ(Get("COMSPEC"), "C:\\COMMAND.COM");
}

TEST_F(DosEnvironmentTest, HostPathsShowAsDosPaths) {
    dos().SetVariable("PMD", tree.Path("music") + ";" + tree.Path("music/karaoke"));
    EXPECT_EQ(Get("PMD"), "A:\\;A:\\KARAOKE");
    // An element no drive reaches is dropped; DOS paths and empty elements stay.
    dos().SetVariable("PMDKARA", "/nowhere/at/all;;B:\\KAR;" + tree.Path("music/karaoke"));
    EXPECT_EQ(Get("PMDKARA"), ";B:\\KAR;A:\\KARAOKE");
    dos().SetVariable("PMDVOL", tree.Path("balance.vol"));
    EXPECT_EQ(Get("PMDVOL"), "C:\\BALANCE.VOL");
    dos().SetVariable("PMDVOL", "/nowhere/pmd.vol");
    Text<255> v;
    EXPECT_FALSE(GetEnvironment("PMDVOL", v));
    // Other variables pass as they are.
    dos().SetVariable("EDITOR", tree.Path("bin/kobri"));
    EXPECT_EQ(Get("EDITOR").view(), tree.Path("bin/kobri").substr(0, 255));
}

TEST_F(DosEnvironmentTest, ProgramPathFromTheHostPath) {
    dos().set_program_dos_path("");
    dos().set_program_host_path(tree.Path("bin/kobri"));
    EXPECT_EQ(platform::dos::ProgramPath(), "C:\\BIN\\KOBRI");
}

// Drives that hold neither the program nor the interpreter beside it: their directory
// becomes a drive of its own (Z:), so KOBRI.CFG and COMSPEC are found.
class DosEnvironmentDrives : public testing::MachineTest {};

TEST_F(DosEnvironmentDrives, TheProgramsDirectoryIsAlwaysReachable) {
    HostTree tree;
    tree.Dir("music");
    tree.File("opt/kobri/kobri");
    tree.File("opt/kobri/doscmd");
    Boot(testing::MachineOptions().Drives({{'A', tree.Path("music")}}).ProgramAt(""));
    dos().set_interpreter_host_path(tree.Path("opt/kobri/doscmd"));
    dos().set_program_host_path(tree.Path("opt/kobri/kobri"));
    EXPECT_EQ(platform::dos::ProgramPath(), "Z:\\KOBRI");
    Text<255> v;
    dos().UnsetVariable("COMSPEC");
    ASSERT_TRUE(GetEnvironment("COMSPEC", v));
    EXPECT_EQ(v, "Z:\\DOSCMD");
    EXPECT_FALSE(platform::dos::Files().DriveExists('Y' - 'A' + 1)) << "one drive for both";
}

}  // namespace
}  // namespace kobri
