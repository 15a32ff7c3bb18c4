// The browser's goals: ScanDirectory of 5,000 host files beside `ls -f` on the same
// directory in the same run (goal: within 1.5x), with a fresh listing cache (cold) and
// with the cache of an unchanged directory (warm); and a full page redraw of the list.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "config/rules.h"
#include "core/ems_store.h"
#include "core/program_state.h"
#include "core/program_state.h"
#include "platform/dos_files.h"
#include "platform/pc98_system.h"
#include "roof/set_up.h"

extern char** environ;

namespace {

struct Tree {
    explicit Tree(int files) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kobri-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        for (int i = 0; i < files; ++i) {
            const char* extension = i % 3 == 0 ? ".m" : i % 3 == 1 ? ".mml" : ".txt";
            std::ofstream(root + "/tune" + std::to_string(i) + extension) << "x";
        }
        for (int i = 0; i < 20; ++i) std::filesystem::create_directory(root + "/dir" + std::to_string(i));
        // Old enough that the listing cache trusts the directory's time.
        timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        utimensat(AT_FDCWD, root.c_str(), old, 0);
    }
    ~Tree() { std::filesystem::remove_all(root); }
    std::string root;
};

Tree& FiveThousand() {
    static Tree tree(5000);
    return tree;
}

kobri::platform::Settings DriveA(const std::string& root) {
    kobri::platform::Settings settings = kobri::platform::DefaultSettings();
    settings.drives = {{'A', root}};
    return settings;
}

// A deterministic system whose drive A is the tree, with the file table in EMS.
struct Browser {
    explicit Browser(const std::string& root) : system(kobri::platform::MachineMode::Deterministic, DriveA(root)) {
        kobri::platform::SetCurrentSystem(&system);
        kobri::ResetProgramState();
        kobri::EmsAllocate(4, kobri::core_state.file_table_handle);
        kobri::extension_rules[1] = {kobri::Text<12>(std::string_view("*.M")), kobri::Text<30>(std::string_view("PMP $F")), 5};
        kobri::extension_rules[2] = {kobri::Text<12>(std::string_view("*.MML")), kobri::Text<30>(std::string_view("MC $F")), 3};
        kobri::extension_rules[3] = {kobri::Text<12>(std::string_view("*.TXT")), kobri::Text<30>(std::string_view("VIEW $F")), 7};
        kobri::BuildFileTable();
    }
    ~Browser() { kobri::platform::SetCurrentSystem(nullptr); }
    kobri::platform::Pc98System system;
};

void BM_LsF(benchmark::State& state) {
    const std::string root = FiveThousand().root;
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char ls[] = "ls", f[] = "-f";
        char* argv[] = {ls, f, const_cast<char*>(root.c_str()), nullptr};
        pid_t pid = 0;
        posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ);
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
    }
}
BENCHMARK(BM_LsF)->Unit(benchmark::kMillisecond);

void BM_ScanDirectoryCold(benchmark::State& state) {
    const std::string root = FiveThousand().root;
    Browser browser(root);
    for (auto _ : state) {
        // A fresh DOS file layer has an empty listing cache: the directory is read from the host.
        kobri::platform::dos::DosFiles fresh({{'A', root}}, root);
        kobri::platform::dos::SetCurrentDosFiles(&fresh);
        kobri::ScanDirectory();
        benchmark::DoNotOptimize(kobri::file_table.fill_row);
        kobri::platform::dos::SetCurrentDosFiles(&browser.system.files());
    }
}
BENCHMARK(BM_ScanDirectoryCold)->Unit(benchmark::kMillisecond);

void BM_ScanDirectoryWarm(benchmark::State& state) {
    Browser browser(FiveThousand().root);
    kobri::ScanDirectory();
    for (auto _ : state) {
        kobri::ScanDirectory();
        benchmark::DoNotOptimize(kobri::file_table.fill_row);
    }
}
BENCHMARK(BM_ScanDirectoryWarm)->Unit(benchmark::kMillisecond);

void BM_FullPageRedraw(benchmark::State& state) {
    Browser browser(FiveThousand().root);
    kobri::ScanDirectory();
    for (auto _ : state) {
        kobri::ClearListArea();
        kobri::DrawList();
        kobri::DrawCursor();
    }
}
BENCHMARK(BM_FullPageRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
