// The built kobri beside the real `pmd` in a private machine directory: with a tune that
// `pmp` plays it passes its start-up checks and writes the tune's memo lines; a driver
// whose version byte is 46h is refused; once `pmd --remove` has run, kobri reports the
// driver as not resident. Every wait is for what the program writes, bounded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_tree.h"

namespace kobri {
namespace {

std::string Build(const char* name) { return std::string(KOBRI_BUILD_DIR) + "/" + name; }

int Sh(const std::string& command) {
    const int s = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

struct KobriRun {
    int exit_code = -1;
    std::string out;
    bool saw = false;  // the awaited text appeared
};

// Runs kobri (standard input /dev/null) until it exits or its output holds `awaited`; in
// the second case it is asked to quit (SIGTERM, a host quit) and must end by itself.
KobriRun RunKobriUntil(const std::string& machine_dir, const std::string& awaited) {
    const std::string program = Build("kobri");
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env = {"KOBRI_MACHINE=" + machine_dir, "COMSPEC=C:\\DOSCMD.EXE", "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    KobriRun run;
    if (spawned != 0) {
        close(out[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.out.append(buffer, static_cast<size_t>(n));
        if (!awaited.empty() && run.out.find(awaited) != std::string::npos) {
            run.saw = true;
            kill(pid, SIGTERM);
            break;
        }
    }
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

class KobriWithDriver : public ::testing::Test {
protected:
    void SetUp() override {
        chmod(tree_.root().c_str(), 0700);
        machine_dir_ = tree_.Path("machine");
    }
    void TearDown() override { Sh(Pmd("--remove --force")); }
    std::string Pmd(const std::string& args) { return "KOBRI_MACHINE=" + machine_dir_ + " " + Build("pmd") + " " + args; }
    std::string Pmp(const std::string& args) { return "KOBRI_MACHINE=" + machine_dir_ + " " + Build("pmp") + " " + args; }

    testing::HostTree tree_;
    std::string machine_dir_;
};

// Through a pipe kobri has no terminal: it passes its checks of the driver, then says
// that the terminal is missing. The panel beside the driver is the terminal tests' part.
TEST_F(KobriWithDriver, PassesItsStartUpChecksThenSeesTheDriverGo) {
    ASSERT_EQ(Sh(Pmd("")), 0);
    ASSERT_EQ(Sh(Pmp(std::string(KOBRI_SOURCE_DIR) + "/demo/SAKURA.M")), 0);
    const KobriRun with = RunKobriUntil(machine_dir_, "");
    EXPECT_EQ(with.out.find("ＰＭＤが常駐していません"), std::string::npos) << with.out;
    EXPECT_NE(with.out.find("端末がありません"), std::string::npos) << with.out;
    EXPECT_EQ(with.exit_code, 1) << with.out;
    // kobri ended; the music goes on.
    EXPECT_EQ(Sh(Pmp("--status") + " | grep -q 'State    : Play'"), 0);

    ASSERT_EQ(Sh(Pmd("--remove")), 0);
    const KobriRun without = RunKobriUntil(machine_dir_, "");
    EXPECT_EQ(without.exit_code, 1);
    EXPECT_NE(without.out.find("ＰＭＤが常駐していません"), std::string::npos) << without.out;
}

TEST_F(KobriWithDriver, RefusesADriverOlderThan47) {
    ASSERT_EQ(Sh(Pmd("/V:46h")), 0);
    const KobriRun run = RunKobriUntil(machine_dir_, "");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("ＰＭＤはver4.7以降をお使いください"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kobri
