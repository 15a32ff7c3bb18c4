/*
 * Turns the first word of a command into a host executable and runs it as a child process. A name
 * with a path in it is resolved directly, while a bare name becomes a list of lower-case
 * candidates that is tried in each PATH directory and then in doscmd's own. The remaining words
 * become host paths where they name something that exists. The child gets the shell's streams,
 * environment and current directory, and the caller waits for its exit status.
 */
#include "standin/doscmd/programs.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "standin/doscmd/messages.h"

namespace kobri::standin::doscmd {

namespace {

// DOS's order of program extensions.
constexpr std::array<std::string_view, 3> ProgramExtensions = {".com", ".exe", ".bat"};

// Folds ASCII letters only, whatever the locale, so the bytes of multibyte UTF-8 characters pass
// through unchanged.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The regular-file test matters because directories usually carry the execute bit too and would
// pass access() alone.
bool IsProgramFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Expects a lower-cased name. The strict length test means a bare ".com" does not count as having
// an extension.
bool HasProgramExtension(std::string_view lower) {
    for (std::string_view e : ProgramExtensions)
        if (lower.size() > e.size() && lower.substr(lower.size() - e.size()) == e) return true;
    return false;
}

// The host names (lower-cased) a DOS program name stands for, in the order DOS tries them.
std::vector<std::string> Candidates(std::string_view lower) {
    std::vector<std::string> names;
    if (HasProgramExtension(lower)) {
        names.emplace_back(lower);
        // "pmp.exe" also tries "pmp", since host programs seldom carry an extension.
        names.emplace_back(lower.substr(0, lower.rfind('.')));
    } else {
        // "pmp" gives pmp, pmp.com, pmp.exe, pmp.bat. A name with some other suffix, such as
        // "a.b", is extended in the same way to a.b.com and so on.
        names.emplace_back(lower);
        for (std::string_view e : ProgramExtensions) names.push_back(std::string(lower) + std::string(e));
    }
    return names;
}

// One directory of PATH, looked through case-insensitively.
std::string FindInDirectory(const std::string& dir, const std::vector<std::string>& candidates) {
    // Keeps paths in the root directory from starting with "//".
    const std::string prefix = dir == "/" ? "" : dir;
    // Host programs are mostly named in lower case: those are tried by name first, and the
    // directory (thousands of names in /usr/bin) is read only for the other cases.
    for (const std::string& candidate : candidates)
        if (IsProgramFile(prefix + "/" + candidate)) return prefix + "/" + candidate;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return {};
    // One slot per candidate, so the order of the candidates decides the winner and not the order
    // in which readdir returns names. Where entries differ only in case, the first one read keeps
    // the slot.
    std::vector<std::string> hits(candidates.size());
    while (dirent* e = ::readdir(d)) {
        const std::string lower = Lower(e->d_name);
        for (size_t i = 0; i < candidates.size(); ++i)
            if (hits[i].empty() && lower == candidates[i]) hits[i] = e->d_name;
    }
    ::closedir(d);
    for (const std::string& hit : hits) {
        if (hit.empty()) continue;
        const std::string path = prefix + "/" + hit;
        if (IsProgramFile(path)) return path;
    }
    return {};
}

}  // namespace

// Returns the host path, or an empty string when nothing executable is found.
std::string FindProgram(Shell& shell, std::string_view name) {
    if (name.empty()) return {};
    if (name[0] == '/') {
        const std::string host = ToUtf8(name);
        return IsProgramFile(host) ? host : std::string();
    }
    // A DOS path is tried as written, then with each extension appended: B:\TOOL, B:\TOOL.COM,
    // B:\TOOL.EXE, B:\TOOL.BAT. PATH is not consulted.
    if (name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos) {
        std::string host;
        if (shell.files().DosPathToHost(name, host) && IsProgramFile(host)) return host;
        for (std::string_view e : ProgramExtensions) {
            std::string with = std::string(name);
            for (char c : e) with.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
            if (shell.files().DosPathToHost(with, host) && IsProgramFile(host)) return host;
        }
        return {};
    }
    const std::vector<std::string> candidates = Candidates(Lower(ToUtf8(name)));
    const std::string path = shell.Variable("PATH");
    size_t start = 0;
    // With "/a:/b" start goes 0, 3, 6 and the loop ends past size 5. An empty PATH makes one pass,
    // whose empty entry is skipped.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;  // relative PATH entries name no fixed place
        if (std::string found = FindInDirectory(dir, candidates); !found.empty()) return found;
    }
    // Last, the stand-ins' own directory: pmp and the others live beside doscmd.
    char self[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        const std::string own(self, static_cast<size_t>(n));
        // The minimum of 1 keeps "/" when the executable sits directly in the root, where rfind
        // gives 0.
        return FindInDirectory(own.substr(0, std::max<size_t>(own.rfind('/'), 1)), candidates);
    }
    return {};
}

std::string HostArgument(Shell& shell, std::string_view word) {
    // An existing file or directory goes as its host path, which begins with "/": a DOS
    // name beginning with "-" ("--STOP.M") never reaches the program as an option.
    if (word.empty() || word[0] == '/') return ToUtf8(word);
    std::string host;
    if (shell.files().DosPathToHost(word, host) && Exists(host)) return host;
    // A word that names nothing existing, such as a file yet to be created, goes as typed, only
    // converted to UTF-8.
    return ToUtf8(word);
}

// Needs at least one word. Blocks until the program ends.
int RunProgram(Shell& shell, const std::vector<std::string>& words, const Streams& streams) {
    const std::string program = FindProgram(shell, words[0]);
    if (program.empty()) {
        shell.Line(streams.err, message::BadCommand);
        return 1;
    }
    std::vector<std::string> arguments{program};
    for (size_t i = 1; i < words.size(); ++i) arguments.push_back(HostArgument(shell, words[i]));
    // argv points into the strings of arguments, which must not change from here until the spawn;
    // envp depends on environment in the same way.
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = shell.environment();
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int fds[3] = {streams.in, streams.out, streams.err};
    // These actions run in the child, so doscmd's own descriptors and current directory stay as
    // they are.
    for (int target = 0; target < 3; ++target)
        if (fds[target] != target) posix_spawn_file_actions_adddup2(&actions, fds[target], target);
    const std::string cwd = shell.HostCurrentDirectory();
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // doscmd ignores SIGXFSZ (a file-size limit is an error it reports); the program gets
    // the signals' defaults back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaulted;
    sigemptyset(&defaulted);
    for (int s : {SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaulted, s);
    posix_spawnattr_setsigdefault(&attributes, &defaulted);
    // Without this flag the set of defaulted signals is ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        shell.Line(streams.err, message::NotFoundOnPath);
        return 1;
    }
    int status = 0;
    // A signal can interrupt the wait. Without the retry, status would still be 0 and read as a
    // successful exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the convention of Unix shells: a program killed by signal 9 yields 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace kobri::standin::doscmd
