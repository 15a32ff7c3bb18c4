// One load-and-execute as the host runs it: everything in host terms. The machine's DOS
// fills it in (dos_exec.cpp); the host's services run it (host_services.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kobri::platform {

struct ChildRun {
    std::string program;                   // host path of an existing file
    std::string tail;                      // the command tail as host text: one argument
    std::string directory;                 // host directory of the DOS current directory
    std::vector<std::string> environment;  // "NAME=value", host text
    std::string error_file;                // host path of "KOBRI.ERR" in the program directory
};

// The environment variable through which a child learns the current drive and the
// current directory of every drive, current drive first: "B:\SUB;A:\;C:\HOME".
inline constexpr std::string_view DosDirectoriesVariable = "KOBRI_CURDIRS";

}  // namespace kobri::platform
