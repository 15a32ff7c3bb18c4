// The built kobri as a real process with no resident driver: in a private machine
// directory, it writes its banner and "ＰＭＤが常駐していません" and exits with 1,
// whatever else its environment holds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "built_programs.h"
#include "host_tree.h"
#include "tmux_session.h"

namespace kobri {
namespace {

using testing::ProgramRun;

// Runs kobri with the environment `env`, standard input /dev/null, standard output caught.
ProgramRun RunKobri(const std::vector<std::string>& env) { return testing::RunProgram(testing::Built("kobri"), env); }

TEST(KobriWithoutDriver, WritesTheBannerAndTheMessageAndExitsWith1) {
    testing::HostTree machine_dir;
    ASSERT_FALSE(machine_dir.root().empty());
    chmod(machine_dir.root().c_str(), 0700);
    for (const char* extra : {"COMSPEC=C:\\DOSCMD.EXE", "KOBRI_EMS=none"}) {
        const ProgramRun run = RunKobri({"KOBRI_MACHINE=" + machine_dir.root(), extra, "PATH=/usr/bin:/bin"});
        EXPECT_EQ(run.exit_code, 1);
        // Four banner lines, then the message, as UTF-8 with the console's line ends.
        std::vector<std::string> lines;
        for (size_t at = 0; at < run.out.size();) {
            const size_t end = run.out.find("\r\n", at);
            if (end == std::string::npos) {
                lines.push_back(run.out.substr(at));
                break;
            }
            lines.push_back(run.out.substr(at, end - at));
            at = end + 2;
        }
        ASSERT_EQ(lines.size(), 5u) << run.out;
        EXPECT_EQ(lines[0], "");
        EXPECT_EQ(lines[1].substr(lines[1].size() - 7), "ver2.02");
        EXPECT_EQ(lines[2].substr(0, 12), std::string(12, ' '));
        EXPECT_EQ(lines[3], "");
        EXPECT_EQ(lines[4], "ＰＭＤが常駐していません");
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos);  // no raw escape reaches the host
    }
}

// In a real terminal: a private tmux server at 80 x 25.
TEST(KobriWithoutDriver, InATerminalShowsTheMessageAndEndsWith1) {
    testing::HostTree machine_dir;
    chmod(machine_dir.root().c_str(), 0700);
    std::string screen;
    {
        testing::TmuxSession tmux;
        tmux.Start("env KOBRI_MACHINE=" + machine_dir.root() + " " + testing::Built("kobri") + "; echo exit=$?; exec cat");
        // Wait for the screen condition: the exit status under the message. (The shell shows it:
        // tmux's own pane status is not always filled in for a program this quick.)
        tmux.Within(
            [&](const std::string&) {
                screen = tmux.CaptureWithHistory();  // start-up resizes may push row 0 there
                return screen.find("exit=") != std::string::npos;
            },
            std::chrono::seconds(20));
    }
    EXPECT_EQ(screen.rfind("\nKOBRI", 0), 0u) << screen;  // row 0 empty, the title on row 1
    EXPECT_NE(screen.find("ver2.02\n            "), std::string::npos) << screen;
    EXPECT_NE(screen.find("\n\nＰＭＤが常駐していません\nexit=1\n"), std::string::npos) << screen;
}

// Started in a directory too deep for a DOS path, kobri says so (and where it starts).
TEST(KobriWithoutDriver, SaysWhenTheCurrentDirectoryIsTooDeepForDos) {
    testing::HostTree tree;
    chmod(tree.root().c_str(), 0700);
    std::string deep = "d";
    for (int i = 0; i < 40; ++i) deep += "/DIRNAME1";
    tree.Dir(deep);
    const std::string kobri = testing::Built("kobri");
    const std::string said = testing::ShellOutput("cd " + tree.Path(deep) + " && KOBRI_MACHINE=" + tree.Path("machine") +
                                     " KOBRI_DRIVES=C=" + tree.Path("d") + " " + kobri + " 2>&1 >/dev/null </dev/null");
    EXPECT_NE(said.find("kobri: the current directory is too deep for DOS (its DOS path would pass 255 bytes): "
                        "starting at C:\\"),
              std::string::npos)
        << said;
}

}  // namespace
}  // namespace kobri
