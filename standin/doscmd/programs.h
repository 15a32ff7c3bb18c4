// The programs doscmd runs: any first word that is no internal command.
//
// The name is looked up on the host's PATH and then in doscmd's own directory, where the
// other stand-ins live (the current directory is not searched, so a file that came with
// the music is never run by its name), case-insensitively, with an
// extension .COM, .EXE or .BAT matched as DOS matches it: "PMP" finds pmp, pmp.com,
// pmp.exe or pmp.bat, in that order; "PMP.EXE" finds pmp.exe or pmp. A name with a drive
// or a backslash is a DOS path; one that begins with "/" is a host path.
//
// Its arguments that name an existing file or directory as a DOS path (a drive letter,
// backslashes, 8.3 names or aliases, "B:NAME" from drive B's current directory) are
// handed over as host paths; other arguments (options beginning with "/" or "-"
// included) pass unchanged, in host text. The program is started directly with this
// argument vector, never through a shell, in the host directory of the DOS current
// directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "standin/doscmd/shell.h"

namespace kobri::standin::doscmd {

// The host path of the program `name` (Shift-JIS), or empty.
std::string FindProgram(Shell& shell, std::string_view name);
// An argument as the program gets it.
std::string HostArgument(Shell& shell, std::string_view word);
// Runs the program of `words[0]` with the other words; its exit status, or 1 with the
// message when there is no such program.
int RunProgram(Shell& shell, const std::vector<std::string>& words, const Streams& streams);

}  // namespace kobri::standin::doscmd
