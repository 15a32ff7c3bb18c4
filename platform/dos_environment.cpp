// The program's DOS environment and its own path.
//
// The environment is the host's, held as host text and shown to the program as DOS text:
// values go to Shift-JIS; the elements of "PMD", "PMDKARA" (";" lists of directories)
// and the value of "PMDVOL" that are host absolute paths are shown as DOS paths through
// the drive table. A host path that no drive reaches is dropped from a list, and makes
// "PMDVOL" absent, so the program never gets a path into nowhere. When the environment
// has no COMSPEC at all, COMSPEC names the stand-in command interpreter, as a DOS shell
// sets it at boot; an explicitly empty COMSPEC stays empty. EDITOR, when the host has
// none or an empty one, is "vi".
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/dos_files.h"
#include "platform/dos_services.h"
#include "platform/pc98_system.h"
#include "platform/sjis_utf8.h"
#include "platform/split.h"

extern char** environ;

namespace kobri::platform {

namespace {

bool ToDosPath(std::string_view host_path, Text<255>& out) { return dos::Files().HostPathToDos(host_path, out); }

std::string DirectoryOf(const std::string& host_path) {
    const size_t slash = host_path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : host_path.substr(0, slash);
}

// A host file's DOS path, also when the directory is reached only under its real name
// (a link on the way to it).
bool ToDosPathOfFile(const std::string& host_path, Text<255>& out) {
    if (ToDosPath(host_path, out)) return true;
    char real[PATH_MAX];
    const std::string dir = DirectoryOf(host_path);
    if (dir.empty() || !realpath(dir.c_str(), real)) return false;
    const std::string again = std::string(real) + (std::string_view(real) == "/" ? "" : "/") +
                              host_path.substr(host_path.rfind('/') + 1);
    return again != host_path && ToDosPath(again, out);
}

// A value in host text as DOS text: Shift-JIS when it converts, else the bytes as given.
void ToDosText(std::string_view host_value, Text<255>& out) { out = HostTextToSjis(host_value); }

void PathListToDos(std::string_view host_list, Text<255>& out) {
    out.Clear();
    bool first = true;
    ForEachPiece(host_list, ';', [&](std::string_view element) {
        Text<255> dos_element;
        if (!element.empty() && element.front() == '/') {
            if (!ToDosPath(element, dos_element)) return;
        } else {
            ToDosText(element, dos_element);
        }
        if (!first) out.PushBack(';');
        out.Append(dos_element);
        first = false;
    });
}

}  // namespace

void DosServices::LoadHostEnvironment() {
    environment_.clear();
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry = *e;
        const size_t eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        environment_.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, static_cast<size_t>(n));
        program_host_path_ = path;
        interpreter_host_path_ = path.substr(0, path.rfind('/') + 1) + "doscmd";
    }
    ReachProgramDirectories();
}

void DosServices::set_program_host_path(std::string path) {
    program_host_path_ = std::move(path);
    ReachProgramDirectories();
}

// The program's directory (and the stand-in interpreter's beside the executable) on a
// drive of its own when the drive table reaches neither: KOBRI.CFG, KOBRI.ERR and COMSPEC
// are found whatever the user maps. The programs started from here get the same table.
void DosServices::ReachProgramDirectories() {
    dos::DosFiles* files = dos::CurrentDosFiles();
    if (!files) return;
    for (const std::string* path : {&program_host_path_, &interpreter_host_path_}) {
        Text<255> dos;
        if (path->empty() || ToDosPathOfFile(*path, dos)) continue;
        const std::string directory = DirectoryOf(*path);
        if (const char letter = files->AddDriveFor(directory); letter != 0) drives_.push_back({letter, directory});
    }
}

void DosServices::SetVariable(std::string_view name, std::string_view value) {
    UnsetVariable(name);
    environment_.emplace_back(std::string(name), std::string(value));
}

void DosServices::UnsetVariable(std::string_view name) {
    std::erase_if(environment_, [&](const auto& entry) { return entry.first == name; });
}

bool DosServices::GetEnvironment(std::string_view name, Text<255>& value) const {
    value.Clear();
    const auto it = std::find_if(environment_.begin(), environment_.end(),
                                 [&](const auto& entry) { return entry.first == name; });
    if (name == "EDITOR" && (it == environment_.end() || it->second.empty())) {
        value = DefaultEditor;
        return true;
    }
    if (it == environment_.end()) {
        if (name != "COMSPEC" || interpreter_host_path_.empty()) return false;
        return ToDosPathOfFile(interpreter_host_path_, value);
    }
    const std::string_view host = it->second;
    if (name == "PMD" || name == "PMDKARA") {
        PathListToDos(host, value);
        return true;
    }
    if (name == "PMDVOL" && !host.empty() && host.front() == '/') return ToDosPath(host, value);
    ToDosText(host, value);
    return true;
}

Text<255> DosServices::ProgramPath() const {
    if (!program_dos_path_.empty()) return program_dos_path_;
    Text<255> path;
    if (!program_host_path_.empty() && ToDosPathOfFile(program_host_path_, path)) return path;
    return {};
}

namespace dos {

bool GetEnvironment(std::string_view name, Text<255>& value) {
    if (!HasCurrentSystem()) {
        value.Clear();
        return false;
    }
    return CurrentSystem().dos().GetEnvironment(name, value);
}

Text<255> ProgramPath() { return HasCurrentSystem() ? CurrentSystem().dos().ProgramPath() : Text<255>{}; }

}  // namespace dos

}  // namespace kobri::platform
