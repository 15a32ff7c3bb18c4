// A large directory's first full frame: the built kobri (beside the real pmd, drive A: on
// the tree) and nnn, each started on a pseudo-terminal in a directory of
// KOBRI_BENCH_FILES (100,000) files two levels below the tree's root, timed from the start
// to the last byte before the terminal has been quiet for 300 ms (goal: kobri at most a
// third of nnn's time); and inside one process, the large directory's listing read cold
// (a fresh listing cache) and the file table filled from it. KOBRI_BENCH_KOBRI names another kobri to time (the binaries of
// before), KOBRI_BENCH_PMD its driver.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos_files.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Env(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

struct Tree {
    Tree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kobri-large-XXXXXX").string();
        root = mkdtemp(pattern.data());
        big = root + "/music/big";
        std::filesystem::create_directories(big);
        const int files = std::atoi(Env("KOBRI_BENCH_FILES", "100000").c_str());
        for (int i = 0; i < files; ++i) {
            const char* extension = i % 3 == 0 ? ".m" : i % 3 == 1 ? ".mml" : ".txt";
            std::ofstream(big + "/tune" + std::to_string(i) + extension) << "x";
        }
        // Old enough that a listing cache trusts the directories' times.
        timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        for (const std::string& d : {big, root + "/music", root}) utimensat(AT_FDCWD, d.c_str(), old, 0);
        mkdir((root + "/machine").c_str(), 0700);
    }
    ~Tree() { std::filesystem::remove_all(root); }
    std::string root, big;
};

Tree& Big() {
    static Tree tree;
    return tree;
}

// Starts `argv` on a fresh 80 x 25 pseudo-terminal in `directory`; the milliseconds from
// the start to the last byte of its first burst of output.
double FirstFrameMs(const std::vector<std::string>& argv, const std::string& directory) {
    int master = -1;
    winsize ws{25, 80, 0, 0};
    const auto start = Clock::now();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(127);
        std::vector<char*> av;
        for (const std::string& a : argv) av.push_back(const_cast<char*>(a.c_str()));
        av.push_back(nullptr);
        execvp(av[0], av.data());
        _exit(127);
    }
    Clock::time_point last = start;
    char buffer[65536];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        const int ready = poll(&p, 1, last == start ? 10'000 : 300);
        if (ready <= 0) break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        // Answer a cursor-position query, as a terminal does.
        if (std::string_view(buffer, static_cast<size_t>(n)).find("\x1b[6n") != std::string_view::npos)
            (void)!write(master, "\x1b[2;2R", 6);
        last = Clock::now();
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) (void)!read(master, buffer, sizeof buffer);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    return std::chrono::duration<double, std::milli>(last - start).count();
}

void BM_FirstFrameKobri(benchmark::State& state) {
    Tree& tree = Big();
    const std::string machine = "KOBRI_MACHINE=" + tree.root + "/machine";
    const std::string pmd = Env("KOBRI_BENCH_PMD", std::string(KOBRI_BUILD_DIR) + "/pmd");
    const std::string kobri = Env("KOBRI_BENCH_KOBRI", std::string(KOBRI_BUILD_DIR) + "/kobri");
    if (std::system((machine + " " + pmd + " >/dev/null 2>&1").c_str()) != 0) return state.SkipWithError("no pmd");
    setenv("KOBRI_MACHINE", (tree.root + "/machine").c_str(), 1);
    if (std::getenv("KOBRI_BENCH_DRIVES") == nullptr) setenv("KOBRI_DRIVES", ("A=" + tree.root).c_str(), 1);
    setenv("KOBRI_SOUND", "off", 1);
    double total = 0;
    for (auto _ : state) total += FirstFrameMs({kobri}, tree.big);
    state.counters["first_frame_ms"] = total / static_cast<double>(state.iterations());
    unsetenv("KOBRI_DRIVES");
    (void)std::system((machine + " " + pmd + " --remove --force >/dev/null 2>&1").c_str());
}
BENCHMARK(BM_FirstFrameKobri)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FirstFrameNnn(benchmark::State& state) {
    if (std::system("command -v nnn >/dev/null") != 0) return state.SkipWithError("no nnn");
    Tree& tree = Big();
    double total = 0;
    for (auto _ : state) total += FirstFrameMs({"nnn", tree.big}, tree.big);  // nnn takes $PWD, not the working directory
    state.counters["first_frame_ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FirstFrameNnn)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ListLargeDirectoryCold(benchmark::State& state) {
    Tree& tree = Big();
    for (auto _ : state) {
        kobri::platform::dos::DosFiles fresh({{'A', tree.root}}, tree.big);
        auto listing = fresh.ListHostDirectory(tree.big, false);
        for (size_t i = 0; i < listing->entries.size() && i < 4000; ++i) benchmark::DoNotOptimize(listing->Named(i));
    }
}
BENCHMARK(BM_ListLargeDirectoryCold)->Unit(benchmark::kMillisecond);

}  // namespace
