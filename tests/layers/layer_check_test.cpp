// The layer check the build runs: over trees the test writes, a header of a layer a file
// may not use, or of a program floor above the file's own, is refused wherever and however
// it is written, and what each layer and floor may use passes; the real tree passes as it
// stands.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "host_tree.h"

namespace kobri {
namespace {

// The outcome of one run of the check script. Its defaults stand for a run that never started: not
// passed, nothing printed.
struct CheckRun {
    bool passed = false;
    // The script's standard output and error together, kept for the failure messages and searched
    // for the name of a refused file.
    std::string out;
};

// Runs the script in a separate CMake process over the tree at `root`. The script is always the
// source tree's own, so a written tree needs only sources, not a copy of the script.
CheckRun CheckLayers(const std::string& root) {
    // -DROOT has to stand before -P, since CMake hands a script only the definitions given ahead
    // of it. The single quotes keep paths with spaces whole. 2>&1 is needed because popen reads
    // standard output alone, while CMake prints its errors to standard error.
    const std::string command = std::string("'") + KOBRI_CMAKE + "' -DROOT='" + root + "' -P '" KOBRI_SOURCE_DIR
                                "/scripts/check-layers.cmake' 2>&1";
    CheckRun run;
    FILE* pipe = popen(command.c_str(), "r");
    // Without a pipe the defaults go back: a row that expects a pass fails on `passed`, and one
    // that expects a refusal fails because the output names no file.
    if (!pipe) return run;
    // The pipe is read to its end before pclose, so a long report neither blocks the child on a
    // full pipe nor gets cut off.
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
    // pclose waits for the child and returns a wait status, not an exit code, so the macros below
    // unpack it. A child ended by a signal counts as not passed, as does a nonzero exit.
    const int status = pclose(pipe);
    run.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// One row: a single file with a single include line, and the verdict expected for it.
struct Case {
    // Names the row in failure messages, and is also written as a comment at the top of the file,
    // so it must stay on one line.
    const char* what;
    const char* file;      // the file written, relative to the tree
    const char* include;   // the line that includes
    bool passes;
};

// The rows show the floors from the bottom up: core is the ground, config, display and driver the
// second, browser and commands the third, then roof. An include may be relative to its file:
// "host/cp932.h" in platform/console.cpp means platform/host/cp932.h. A project header that a new
// row names belongs in the test's header list too.
constexpr Case Cases[] = {
    {"the program on the host", "core/startup.cpp", "#include \"platform/host/host_program.h\"", false},
    {"the program on a stand-in", "driver/polling.cpp", "#include \"standin/driver_core/driver_core.h\"", false},
    {"a program header on the host", "display/panel.h", "#include \"platform/host/cp932.h\"", false},
    {"the machine on the host", "platform/console.cpp", "#include \"platform/host/cp932.h\"", false},
    {"the machine on a stand-in", "platform/pc98_system.h", "#include \"standin/driver_core/layout.h\"", false},
    {"the machine on the program", "platform/dos_files.cpp", "#include \"config/configuration.h\"", false},
    {"the host on a stand-in", "platform/host/driver_client.cpp", "#include \"standin/driver_core/layout.h\"", false},
    {"the host on the program", "platform/host/terminal.cpp", "#include \"core/startup.h\"", false},
    {"a stand-in on the program", "standin/pmd/pmd_main.cpp", "#include \"browser/file_table.h\"", false},
    {"beside the file, as the compiler finds it", "platform/console.cpp", "#include \"host/cp932.h\"", false},
    {"up and across", "core/input.cpp", "#include \"../platform/host/pc98_keys.h\"", false},
    {"in angle brackets", "commands/run.cpp", "#include <platform/host/host_program.h>", false},
    {"spaced out", "companion/lyrics.cpp", "  #  include \"platform/host/host_program.h\"", false},
    {"in a folder of the program's own", "core/private/helper.cpp", "#include \"platform/host/host_quit.h\"", false},
    {"the ground on the roof", "core/input.cpp", "#include \"roof/main_loop.h\"", false},
    {"the ground on the second floor", "core/program_state.cpp", "#include \"config/configuration.h\"", false},
    {"the ground on the third floor", "core/ems_store.cpp", "#include \"browser/file_table.h\"", false},
    {"the second floor on the third", "config/configuration.cpp", "#include \"browser/file_table.h\"", false},
    {"the second floor on the roof", "display/meters.cpp", "#include \"roof/startup.h\"", false},
    {"the third floor on the roof", "commands/run.cpp", "#include \"roof/dispatch.h\"", false},
    {"up a floor, beside the file", "driver/polling.cpp", "#include \"../browser/file_table.h\"", false},
    {"up a floor, in angle brackets", "core/private/helper.cpp", "#include <roof/startup.h>", false},
    {"the machine on the roof", "platform/dos_files.cpp", "#include \"roof/startup.h\"", false},
    {"the host on the roof", "platform/host/terminal.cpp", "#include \"roof/startup.h\"", false},
    {"the roof on every floor", "roof/startup.cpp", "#include \"browser/file_table.h\"", true},
    {"the roof on the ground", "roof/main_loop.cpp", "#include \"core/input.h\"", true},
    {"a floor on its own floor", "commands/run.cpp", "#include \"browser/file_table.h\"", true},
    {"a floor on the floor below", "browser/file_list.cpp", "#include \"config/configuration.h\"", true},
    {"a floor on the ground", "driver/polling.cpp", "#include \"core/input.h\"", true},
    {"the ground on itself", "core/ems_store.cpp", "#include \"core/input.h\"", true},
    {"the program on the machine", "core/startup.cpp", "#include \"platform/dos.h\"", true},
    {"the program on the program", "browser/file_list.cpp", "#include \"display/text_screen.h\"", true},
    {"the host on the machine", "platform/host/driver_client.cpp", "#include \"platform/driver_interface.h\"", true},
    {"a stand-in on the machine", "standin/pmd/driver_daemon.cpp", "#include \"platform/machine_dir.h\"", true},
    {"a stand-in on the host", "standin/pmd/driver_daemon.cpp", "#include \"platform/host/host_quit.h\"", true},
    {"the entry point on everything", "apps/kobri_main.cpp", "#include \"platform/host/host_program.h\"", true},
    {"a test on everything", "tests/core/startup_test.cpp", "#include \"standin/driver_core/driver_core.h\"", true},
    {"the standard library", "core/startup.cpp", "#include <string_view>", true},
    {"a commented-out include", "core/startup.cpp", "// #include \"platform/host/host_program.h\"", true},
};

TEST(LayerCheck, RefusesWhatALayerMayNotUseAndPassesTheRest) {
    for (const Case& c : Cases) {
        // A new tree for each row, so that a file refused in one row cannot fail the next.
        testing::HostTree tree;
        // Every header the cases name is there, so that includes resolve as in the real tree.
        for (const char* header : {"platform/host/host_program.h", "platform/host/cp932.h", "platform/host/pc98_keys.h",
                                   "platform/host/host_quit.h", "platform/dos.h", "platform/machine_dir.h",
                                   "platform/driver_interface.h", "standin/driver_core/driver_core.h",
                                   "standin/driver_core/layout.h", "config/configuration.h", "core/startup.h",
                                   "browser/file_table.h", "display/text_screen.h", "roof/main_loop.h",
                                   "roof/startup.h", "roof/dispatch.h", "core/input.h"})
            tree.File(header, "#pragma once\n");
        tree.File(c.file, std::string("// ") + c.what + "\n" + c.include + "\n");
        const CheckRun run = CheckLayers(tree.root());
        // EXPECT, not ASSERT, so one wrong verdict does not hide the rows after it.
        EXPECT_EQ(run.passed, c.passes) << c.what << ": " << c.file << ": " << c.include << "\n" << run.out;
        // A failed run alone does not prove a refusal, as CMake may have failed for another
        // reason. The output must also name the offending file.
        if (!c.passes) {
            EXPECT_NE(run.out.find(c.file), std::string::npos) << c.what << "\n" << run.out;
        }
    }
}

TEST(LayerCheck, TheTreeAsItStandsPasses) {
    const CheckRun run = CheckLayers(KOBRI_SOURCE_DIR);
    EXPECT_TRUE(run.passed) << run.out;
}

}  // namespace
}  // namespace kobri
