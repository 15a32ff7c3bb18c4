// The build's own programs as a test runs them: their paths, the demo tunes, a shell
// command with its output and exit code, a bounded wait for a condition, and the real
// resident driver in a machine directory of the test's own (removed when the test ends).
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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
