// The build's own programs as a test runs them: their paths, the demo tunes, a shell
// command with its output and exit code, a word quoted for sh, a bounded wait for a condition, and the real
// resident driver in a machine directory of the test's own (removed when the test ends).
#pragma once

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
#include <thread>
#include <vector>

#include "host_tree.h"

namespace kobri::testing {

// A program of the build (kobri, pmd, pmp, doscmd, terminal_probe).
inline std::string Built(const char* name) { return std::string(KOBRI_BUILD_DIR) + "/" + name; }
// A tune (or file) of the demo tree.
inline std::string Demo(const char* name) { return std::string(KOBRI_SOURCE_DIR) + "/demo/" + name; }

struct ShellRun {
    int status = -1;  // the exit code, -1 when it did not exit
    std::string out;  // standard output and standard error
};

inline ShellRun Shell(const std::string& command) {
    ShellRun r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
    const int s = pclose(p);
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return r;
}

// A command's standard output alone, whatever its exit.
inline std::string ShellOutput(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// `s` as one word of a sh command line.
inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Waits for `condition`, polling; false after `limit`.
template <typename F>
bool WaitFor(F condition, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

struct ProgramRun {
    int exit_code = -1;  // 128 + the signal when one ended it
    std::string out;     // its standard output
    bool saw = false;    // the awaited text appeared
};

// Runs `program` with exactly the environment `env`, standard input /dev/null, standard
// output caught, until it exits; with `awaited`, once its output holds that text it is
// asked to quit (SIGTERM, a host quit) and must end by itself. At most 20 seconds of output.
inline ProgramRun RunProgram(const std::string& program, std::vector<std::string> env,
                             const std::string& awaited = "") {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    ProgramRun run;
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

// The real `pmd` and `pmp` for one machine directory (`dir()`, inside a tree of its own);
// a driver left resident is removed at the end.
class ResidentPmd {
public:
    ResidentPmd() {
        chmod(tree_.root().c_str(), 0700);
        env_ = "KOBRI_MACHINE=" + dir() + " ";
    }
    ~ResidentPmd() { Shell(Pmd("--remove --force")); }
    ResidentPmd(const ResidentPmd&) = delete;
    ResidentPmd& operator=(const ResidentPmd&) = delete;

    std::string dir() const { return tree_.Path("machine"); }
    const HostTree& tree() const { return tree_; }
    // "KOBRI_MACHINE=dir ": what a command line starts with to reach this machine.
    const std::string& env() const { return env_; }
    // The command lines of the two programs for this machine.
    std::string Pmd(const std::string& arguments = "") const { return env_ + Built("pmd") + " " + arguments; }
    std::string Pmp(const std::string& arguments = "") const { return env_ + Built("pmp") + " " + arguments; }
    // The driver's process, from its status; -1 when none is resident.
    pid_t Pid() const {
        const std::string out = Shell(Pmd("--status")).out;
        const size_t at = out.find("(pid ");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 5);
    }

private:
    HostTree tree_;
    std::string env_;
};

}  // namespace kobri::testing
