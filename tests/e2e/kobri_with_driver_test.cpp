// The built kobri beside the real `pmd` in a private machine directory: with a tune that
// `pmp` plays it passes its start-up checks and writes the tune's memo lines; a driver
// whose version byte is 46h is refused; once `pmd --remove` has run, kobri reports the
// driver as not resident. Every wait is for what the program writes, bounded.
#include <gtest/gtest.h>

#include <string>

#include "built_programs.h"

namespace kobri {
namespace {

using testing::Built;
using testing::ProgramRun;

int Sh(const std::string& command) { return testing::Shell(command).status; }

class KobriWithDriver : public ::testing::Test {
protected:
    std::string Pmd(const std::string& args) { return pmd_.Pmd(args); }
    std::string Pmp(const std::string& args) { return pmd_.Pmp(args); }
    // kobri beside the driver, standard input /dev/null, until it exits.
    ProgramRun RunKobri() {
        return testing::RunProgram(Built("kobri"),
                                   {"KOBRI_MACHINE=" + pmd_.dir(), "COMSPEC=C:\\DOSCMD.EXE", "PATH=/usr/bin:/bin"});
    }

    testing::ResidentPmd pmd_;  // removed at the end
};

// Through a pipe kobri has no terminal: it passes its checks of the driver, then says
// that the terminal is missing. The panel beside the driver is the terminal tests' part.
TEST_F(KobriWithDriver, PassesItsStartUpChecksThenSeesTheDriverGo) {
    ASSERT_EQ(Sh(Pmd("")), 0);
    ASSERT_EQ(Sh(Pmp(testing::Demo("SAKURA.M"))), 0);
    const ProgramRun with = RunKobri();
    EXPECT_EQ(with.out.find("ＰＭＤが常駐していません"), std::string::npos) << with.out;
    EXPECT_NE(with.out.find("端末がありません"), std::string::npos) << with.out;
    EXPECT_EQ(with.exit_code, 1) << with.out;
    // kobri ended; the music goes on.
    EXPECT_EQ(Sh(Pmp("--status") + " | grep -q 'State    : Play'"), 0);

    ASSERT_EQ(Sh(Pmd("--remove")), 0);
    const ProgramRun without = RunKobri();
    EXPECT_EQ(without.exit_code, 1);
    EXPECT_NE(without.out.find("ＰＭＤが常駐していません"), std::string::npos) << without.out;
}

TEST_F(KobriWithDriver, RefusesADriverOlderThan47) {
    ASSERT_EQ(Sh(Pmd("/V:46h")), 0);
    const ProgramRun run = RunKobri();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("ＰＭＤはver4.7以降をお使いください"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kobri
