// A fatal error ends the process with its message kept: in "kobri.log" of the machine
// directory when one is named (appended, never through a link), on standard error when
// there is none or it cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "host_tree.h"
#include "platform/fatal.h"

namespace kobri {
namespace {

using testing::HostTree;

class FatalDeathTest : public ::testing::Test {
protected:
    // Forked, so that the dying process writes into this test's tree.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
    void TearDown() override { platform::SetFatalLogDirectory(""); }
    HostTree tree_;
};

TEST_F(FatalDeathTest, TheMessageGoesIntoTheMachineDirectorysLog) {
    tree_.File("kobri.log", "an earlier line\n");
    EXPECT_DEATH(
        {
            platform::SetFatalLogDirectory(tree_.root());
            platform::Fatal("no system to run on");
        },
        "^$");  // nothing on standard error: the terminal would lose it
    const std::string log = tree_.Read("kobri.log");
    EXPECT_EQ(log.rfind("an earlier line\n", 0), 0u) << log;
    EXPECT_NE(log.find("kobri: no system to run on\n"), std::string::npos) << log;
}

TEST_F(FatalDeathTest, ANewLogIsTheUsersAlone) {
    EXPECT_DEATH(
        {
            platform::SetFatalLogDirectory(tree_.root());
            platform::Fatal("broken");
        },
        "^$");
    struct stat st {};
    ASSERT_EQ(stat(tree_.Path("kobri.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FatalDeathTest, WithoutAWritableDirectoryItGoesToStandardError) {
    struct Case {
        const char* what;
        std::string directory;
    };
    tree_.Dir("elsewhere");
    tree_.Dir("linked");
    std::filesystem::create_symlink(tree_.Path("elsewhere/target"), tree_.Path("linked/kobri.log"));
    const Case cases[] = {
        {"no directory named", ""},
        {"a directory that is not there", tree_.Path("gone")},
        {"a log that is a link", tree_.Path("linked")},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                platform::SetFatalLogDirectory(c.directory);
                platform::Fatal("interrupts restored more often than disabled");
            },
            "kobri: interrupts restored more often than disabled")
            << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(tree_.Path("elsewhere/target")));
}

}  // namespace
}  // namespace kobri
