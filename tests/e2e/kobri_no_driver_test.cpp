// The built kobri as a real process with no resident driver: in a private machine
// directory, it writes its banner and "ＰＭＤが常駐していません" and exits with 1,
// whatever else its environment holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host_tree.h"

extern char** environ;

namespace kobri {
namespace {

struct ProgramRun {
    int exit_code = -1;
    std::string out;
};

// Runs kobri with the environment `env`, standard input /dev/null, standard output caught.
ProgramRun RunKobri(const std::vector<std::string>& env) {
    const std::string program = std::string(KOBRI_BUILD_DIR) + "/kobri";
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    ProgramRun run;
    if (spawned != 0) {
        close(pipe_fds[0]);
        return run;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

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

// The output of a shell command line (tmux's answers).
std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// In a real terminal: a private tmux server at 80 x 25.
TEST(KobriWithoutDriver, InATerminalShowsTheMessageAndEndsWith1) {
    testing::HostTree machine_dir;
    chmod(machine_dir.root().c_str(), 0700);
    const std::string tmux = "env -u TMUX tmux -L kobri-e2e-" + std::to_string(getpid()) + " -f /dev/null ";
    const std::string kobri = std::string(KOBRI_BUILD_DIR) + "/kobri";
    ASSERT_EQ(std::system((tmux + "new-session -d -x 80 -y 25 'env KOBRI_MACHINE=" +
                           machine_dir.root() + " " + kobri + "; echo exit=$?; exec cat'")
                              .c_str()),
              0);
    // Wait for the screen condition: the exit status under the message. (The shell shows it:
    // tmux's own pane status is not always filled in for a program this quick.)
    std::string screen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        screen = Capture(tmux + "capture-pane -p -S -");  // with history: start-up resizes may push row 0 there
        if (screen.find("exit=") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::system((tmux + "kill-server 2>/dev/null").c_str());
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
    const std::string kobri = std::string(KOBRI_BUILD_DIR) + "/kobri";
    const std::string said = Capture("cd " + tree.Path(deep) + " && KOBRI_MACHINE=" + tree.Path("machine") +
                                     " KOBRI_DRIVES=C=" + tree.Path("d") + " " + kobri + " 2>&1 >/dev/null </dev/null");
    EXPECT_NE(said.find("kobri: the current directory is too deep for DOS (its DOS path would pass 255 bytes): "
                        "starting at C:\\"),
              std::string::npos)
        << said;
}

}  // namespace
}  // namespace kobri
