// Opening entries as a user meets them: the built kobri in a pseudo-terminal beside the
// real pmd, RETURN on a tune until its title is on the panel (the whole way: key decoding,
// dispatch, doscmd, pmp, the driver, the next poll, the memo line, the frame); and the cost
// of one silent doscmd run beside `sh -c true` on the same machine in the same run.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/child_process.h"
#include "platform/machine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Bin(const char* name) { return std::string(KOBRI_BUILD_DIR) + "/" + name; }

struct Tree {
    Tree() {
        std::string pattern = (fs::temp_directory_path() / "kobri-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        fs::create_directories(root / "machine");
        fs::permissions(root / "machine", fs::perms::owner_all);
        fs::create_directories(root / "music");
    }
    ~Tree() { fs::remove_all(root); }
    fs::path root;
};

// A tune whose title is one digit over and over: every cell of the title line changes
// between the two tunes, so the frame that shows it holds the digits in a row.
void MakeTune(const fs::path& dir, const std::string& name, char digit) {
    const fs::path source = dir / (name + ".MML");
    std::ofstream(source) << "#Title " << std::string(24, digit) << "\n#Tempo 120\nA o4 l4 c d e f g a b >c\n";
    const std::string command = Bin("mkm") + " " + source.string() + " " + (dir / (name + ".M")).string() + " >/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "mkm failed\n");
    fs::remove(source);
}

double Percentile(std::vector<double> v, int p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * static_cast<size_t>(p) / 100)];
}

// Reads the pseudo-terminal until `marker` has come (true) or `bound` passed.
bool ReadUntil(int fd, const std::string& marker, Clock::duration bound, std::string& seen) {
    const auto until = Clock::now() + bound;
    char buffer[65536];
    while (Clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0) continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, static_cast<size_t>(n));
        if (seen.find(marker) != std::string::npos) return true;
        if (seen.size() > (1u << 20)) seen.erase(0, seen.size() - 4096);
    }
    return false;
}

void Drain(int fd, Clock::duration quiet) {
    std::string ignored;
    ReadUntil(fd, "\x01never", quiet, ignored);
}

void BM_ReturnToTitleOnThePanel(benchmark::State& state) {
    Tree tree;
    MakeTune(tree.root / "music", "ONE", '1');
    MakeTune(tree.root / "music", "TWO", '2');
    const std::string machine = "KOBRI_MACHINE=" + (tree.root / "machine").string();
    std::system((machine + " " + Bin("pmd") + " >/dev/null 2>&1").c_str());
    const std::string drives = "KOBRI_DRIVES=A=" + (tree.root / "music").string() + ";C=/";

    winsize ws{25, 80, 0, 0};
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        chdir((tree.root / "music").c_str());
        putenv(const_cast<char*>(machine.c_str()));
        putenv(const_cast<char*>(drives.c_str()));
        setenv("TERM", "xterm-256color", 1);
        execl(Bin("kobri").c_str(), "kobri", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    ReadUntil(master, "ONE.M", std::chrono::seconds(5), seen);
    Drain(master, std::chrono::milliseconds(300));

    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i) {
            const bool second = i % 2 == 1;
            // Onto the other tune, and let its frame go by.
            (void)!write(master, second ? "\x1b[C" : "\x1b[D", 3);
            Drain(master, std::chrono::milliseconds(60));
            seen.clear();
            const auto sent = Clock::now();
            (void)!write(master, "\r", 1);
            if (!ReadUntil(master, std::string(8, second ? '2' : '1'), std::chrono::seconds(2), seen)) continue;
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            Drain(master, std::chrono::milliseconds(40));
        }
    }
    (void)!write(master, "\x1b", 1);
    Drain(master, std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(master);
    std::system((machine + " " + Bin("pmd") + " --remove --force >/dev/null 2>&1").c_str());
    if (ms.empty()) {
        state.SkipWithError("no title ever came");
        return;
    }
    state.counters["p50_ms"] = Percentile(ms, 50);
    state.counters["p99_ms"] = Percentile(ms, 99);
    state.counters["max_ms"] = Percentile(ms, 100);
    state.counters["samples"] = static_cast<double>(ms.size());
}
BENCHMARK(BM_ReturnToTitleOnThePanel)->Iterations(1)->Unit(benchmark::kMillisecond);

int SpawnAndWait(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

void BM_ShTrue(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SpawnAndWait({"/bin/sh", "-c", "true"}));
}
BENCHMARK(BM_ShTrue)->Unit(benchmark::kMicrosecond);

// doscmd spawned as plainly as sh is above: the interpreter's own cost.
void BM_DoscmdPlain(benchmark::State& state) {
    setenv("KOBRI_DRIVES", "A=/tmp", 1);
    for (auto _ : state) benchmark::DoNotOptimize(SpawnAndWait({Bin("doscmd"), "/C EXIT"}));
}
BENCHMARK(BM_DoscmdPlain)->Unit(benchmark::kMicrosecond);

// doscmd started as the program starts a silent child: its own process group, /dev/null in,
// the error file out, the command's redirection into the same file.
void BM_SilentDoscmdRun(benchmark::State& state) {
    Tree tree;
    kobri::platform::Machine machine(kobri::platform::MachineMode::Deterministic);
    kobri::platform::ChildRun run;
    run.program = Bin("doscmd");
    run.tail = "/C ECHO done>A:\\KOBRI.ERR";
    run.directory = tree.root.string();
    run.error_file = (tree.root / "KOBRI.ERR").string();
    run.environment = {"KOBRI_DRIVES=A=" + tree.root.string(), "KOBRI_CURDIRS=A:\\", "PATH=/usr/bin:/bin"};
    for (auto _ : state) benchmark::DoNotOptimize(kobri::platform::host::RunChildProcess(run, false, machine));
}
BENCHMARK(BM_SilentDoscmdRun)->Unit(benchmark::kMicrosecond);

// The frame alone: a silent child that does nothing.
void BM_SilentDoscmdExit(benchmark::State& state) {
    Tree tree;
    kobri::platform::Machine machine(kobri::platform::MachineMode::Deterministic);
    kobri::platform::ChildRun run;
    run.program = Bin("doscmd");
    run.tail = "/C EXIT";
    run.directory = tree.root.string();
    run.error_file = (tree.root / "KOBRI.ERR").string();
    run.environment = {"KOBRI_DRIVES=A=" + tree.root.string(), "KOBRI_CURDIRS=A:\\", "PATH=/usr/bin:/bin"};
    for (auto _ : state) benchmark::DoNotOptimize(kobri::platform::host::RunChildProcess(run, false, machine));
}
BENCHMARK(BM_SilentDoscmdExit)->Unit(benchmark::kMicrosecond);

// The same with a program behind it, as a tune is played: doscmd finds PRINTF on PATH.
// Beside it, sh running the same program as a process of its own (not as its built-in).
void BM_SilentDoscmdRunsAProgram(benchmark::State& state) {
    Tree tree;
    kobri::platform::Machine machine(kobri::platform::MachineMode::Deterministic);
    kobri::platform::ChildRun run;
    run.program = Bin("doscmd");
    run.tail = "/C PRINTF done>A:\\KOBRI.ERR";
    run.directory = tree.root.string();
    run.error_file = (tree.root / "KOBRI.ERR").string();
    run.environment = {"KOBRI_DRIVES=A=" + tree.root.string(), "KOBRI_CURDIRS=A:\\", "PATH=/usr/bin:/bin"};
    for (auto _ : state) benchmark::DoNotOptimize(kobri::platform::host::RunChildProcess(run, false, machine));
}
BENCHMARK(BM_SilentDoscmdRunsAProgram)->Unit(benchmark::kMicrosecond);

void BM_ShRunsAProgram(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SpawnAndWait({"/bin/sh", "-c", "/usr/bin/printf done >/dev/null; :"}));
}
BENCHMARK(BM_ShRunsAProgram)->Unit(benchmark::kMicrosecond);

}  // namespace
