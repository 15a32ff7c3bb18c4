/*
 * Carries out the commands that doscmd performs itself, such as copying, renaming, deleting and
 * listing files, changing directories and setting variables. FindInternalCommand turns an
 * upper-case name into a table entry, whose function takes the Shell and the parsed call, writes
 * to the call's streams and returns 0 or 1 as its status. Commands that take patterns split them
 * into a directory and a name, gather the matches into a list first, and then join each match back
 * onto that directory. DOS paths are resolved through shell.files(), and host calls step in where
 * a file's identity, mode or replacement in one step matters. A copy's temporary name is shared
 * with a signal handler.
 */
#include "standin/doscmd/internal_commands.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/dos_names.h"
#include "platform/write_all.h"
#include "standin/doscmd/messages.h"

namespace kobri::standin::doscmd {

namespace {

using namespace platform::dos;

// Has to fit the 16-bit count that Read takes.
constexpr uint16_t CopyChunk = 32768;
// TYPE stops at this byte, while COPY carries it over like any other.
constexpr char EndOfText = 0x1A;

// --- paths and searches ---------------------------------------------------------------------

// "A:\MUSIC\*.M" -> "A:\MUSIC\"; "B:*.M" -> "B:"; "*.M" -> "" (Shift-JIS minded).
std::string DirectoryPart(std::string_view path) {
    // `cut` ends one past the last separator: in "A:\MUSIC\*.M" that is the backslash at index 8,
    // so nine characters are kept. The trail byte of a two-byte character can equal a backslash,
    // so it is stepped over together with its lead byte.
    size_t cut = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const auto b = static_cast<uint8_t>(path[i]);
        if (IsLeadByte(b)) ++i;
        else if (b == '\\' || b == '/') cut = i + 1;
    }
    // With no separator a drive still belongs to the directory part; without it, names found by
    // "B:*.M" would be looked up on the current drive.
    if (cut == 0 && path.size() >= 2 && path[1] == ':') cut = 2;
    return std::string(path.substr(0, cut));
}

// A plain byte search is enough here, since Shift-JIS trail bytes start at 40h, above both "*" and
// "?".
bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// True when the path maps to a host path and something is there; links are followed. After false,
// `host` and `st` may not be filled, so they must not be read.
bool HostOf(Shell& shell, std::string_view dos, std::string& host, struct stat& st) {
    return shell.files().DosPathToHost(dos, host) && ::stat(host.c_str(), &st) == 0;
}

// A pattern is turned down before the host is asked, so callers can append "*.*" to whatever
// passes.
bool IsDirectory(Shell& shell, std::string_view dos) {
    std::string host;
    struct stat st {};
    return !HasWildcard(dos) && HostOf(shell, dos, host, st) && S_ISDIR(st.st_mode);
}

// A name with the directory it lives in, "A:\MUSIC\" + "SONG.M".
std::string Join(std::string_view directory, std::string_view name) {
    // A colon at the end takes no backslash: "B:" and "SONG.M" must give "B:SONG.M", relative to
    // that drive's current directory, not a file in its root. An empty directory likewise leaves
    // the bare name.
    std::string path(directory);
    if (!path.empty() && path.back() != '\\' && path.back() != ':' && path.back() != '/') path.push_back('\\');
    path += name;
    return path;
}

// The files (and, when asked, directories) a pattern names, as DOS names.
std::vector<FindData> Find(Shell& shell, std::string_view pattern, uint8_t attributes) {
    // The whole list is gathered before the caller acts on it, so renaming or deleting the matches
    // cannot disturb a search still under way. Any error ends the search, so an empty list stands
    // for a bad path as well as for no match.
    std::vector<FindData> found;
    FindData data;
    for (DosError e = shell.files().FindFirst(pattern, attributes, data); e == DosError::None;
         e = shell.files().FindNext(data)) {
        // Left out so that "*.*" never hands a command the directory itself or its parent.
        if (data.name == "." || data.name == "..") continue;
        // The details go into a copy, so FindNext gets `data` back as the search left it.
        FindData copy = data;
        shell.files().FindDetails(copy);
        found.push_back(copy);
    }
    return found;
}

// Names come without their directory; the caller puts DirectoryPart of the same pattern in front.
// Directories are dropped.
std::vector<std::string> FileNames(Shell& shell, std::string_view pattern) {
    std::vector<std::string> names;
    for (const FindData& f : Find(shell, pattern, 0))
        if (!(f.attribute & AttrDirectory)) names.emplace_back(f.name.view());
    return names;
}

// A wildcard target applied to a name, field by field as DOS does ("*.BAK" on SONG.M is
// SONG.BAK, "??X*" on ABCD.M is ABXD.M).
std::string MapName(std::string_view pattern, std::string_view name) {
    // Splits at the first dot; a name without one is all base, with an empty extension.
    auto split = [](std::string_view s, std::string_view& base, std::string_view& ext) {
        const size_t dot = s.find('.');
        base = s.substr(0, dot);
        ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    };
    auto field = [](std::string_view p, std::string_view src, size_t width) {
        std::string out;
        for (size_t i = 0; i < width && i < std::max(p.size(), size_t{0}); ++i) {
            if (p[i] == '*') {
                if (i < src.size()) out += src.substr(i, width - i);
                break;
            }
            if (p[i] == '?') {
                if (i < src.size()) out.push_back(src[i]);
            } else {
                out.push_back(p[i]);
            }
        }
        return out;
    };
    std::string_view pb, pe, nb, ne;
    split(pattern, pb, pe);
    split(name, nb, ne);
    std::string result = field(pb, nb, 8);
    const std::string ext = field(pe, ne, 3);
    // No dot is left hanging when the extension comes out empty: "*" on SONG.M gives SONG.
    if (!ext.empty()) result += "." + ext;
    return result;
}

std::string Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

// Words that are no switches ("/Y", "/W").
std::vector<std::string> Operands(const CommandCall& call) {
    // Anything that begins with "/" counts as a switch, so a path has to start with a backslash or
    // a name. An empty quoted word stays an operand.
    std::vector<std::string> operands;
    for (const std::string& w : call.words)
        if (w.empty() || w[0] != '/') operands.push_back(w);
    return operands;
}

// `letter` must be upper case; its lower-case form is derived from it. Switches run together, as
// in "/BW", are not recognised.
bool HasSwitch(const CommandCall& call, char letter) {
    for (const std::string& w : call.words)
        if (w.size() == 2 && w[0] == '/' && (w[1] == letter || w[1] == letter + ('a' - 'A'))) return true;
    return false;
}

// Returns the failing status, so that a command can report and leave in one statement.
int Fail(Shell& shell, const CommandCall& call, std::string_view message) {
    shell.Line(call.streams.err, message);
    return 1;
}

// Every other error reads as access denied, so this is meant for results already known not to be
// None.
std::string_view ErrorMessage(DosError e) {
    switch (e) {
    case DosError::FileNotFound: return message::FileNotFound;
    case DosError::PathNotFound: return message::PathNotFound;
    case DosError::InvalidDrive: return message::InvalidDrive;
    default: return message::AccessDenied;
    }
}

// "1,234,567"
std::string Grouped(uint64_t n) {
    std::string digits = std::to_string(n), out;
    // A comma goes in wherever the digits still to come number a multiple of three: 1234567 gets
    // one at i = 1 (six left) and at i = 4 (three left). The test on i keeps a comma from the
    // front of 123456.
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// Text longer than the width is left whole, so a large number widens its column instead of losing
// digits.
std::string PadLeft(std::string s, size_t width) {
    while (s.size() < width) s.insert(s.begin(), ' ');
    return s;
}

// --- copying ---------------------------------------------------------------------------------

// The temporary file of the copy being written, removed when a signal ends doscmd.
char g_copy_temporary[4096] = {};

// Runs as a signal handler, so it keeps to calls allowed there and reads a fixed buffer rather
// than a string. An empty first byte means no copy is under way. The default action is put back
// and the signal raised again, so the parent sees doscmd ended by that signal, not by an ordinary
// exit.
void RemoveCopyTemporary(int signal_number) {
    if (g_copy_temporary[0]) ::unlink(g_copy_temporary);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Called before every copy, but the handlers are installed once.
void CatchEndingSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction action {};
        action.sa_handler = RemoveCopyTemporary;
        sigemptyset(&action.sa_mask);
        // A signal that the parent had set to be ignored stays ignored, as under nohup. The query
        // overwrites `action` with the old settings, which is why the handler is filled in again
        // afterwards.
        if (::sigaction(s, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;  // left ignored
        action.sa_handler = RemoveCopyTemporary;
        action.sa_flags = 0;
        ::sigaction(s, &action, nullptr);
    }
}

// `error` is written on each call, with 0 on success.
bool WriteHost(int fd, const char* bytes, size_t count, int& error) {
    error = platform::WriteAll(fd, {bytes, count});
    return error == 0;
}

// The bytes a DOS file holds when it is opened, piece by piece to `piece` (false from it
// stops). Only as far as it held then: a file its own output is added to ("TYPE X >> X",
// "COPY X CON >> X") would otherwise be read for ever, filling the disk. False when the
// file cannot be opened (FileNotFound, AccessDenied in `opened`) or read.
template <class Piece>
bool ReadAsItStands(Shell& shell, std::string_view source, Piece&& piece, DosError& opened) {
    uint16_t in = 0;
    if ((opened = shell.files().Open(source, OpenMode::Read, in)) != DosError::None) return false;
    uint32_t size = 0, start = 0;
    // The size is found by seeking to the end, and the second seek goes back to the start for
    // reading. If either fails, nothing is read and the result is false with `opened` still None,
    // which tells a failed read from a failed open.
    const bool sized = shell.files().Seek(in, 0, 2, size) == DosError::None &&
                       shell.files().Seek(in, 0, 0, start) == DosError::None;
    std::vector<char> buffer(CopyChunk);
    bool ok = sized;
    // A file of 70000 bytes comes in pieces of 32768, 32768 and 4464. `left` counts down from the
    // size taken at the start, so bytes appended meanwhile are not reached; a file that has become
    // shorter ends the loop at an empty read, which is no failure.
    for (uint32_t left = size; ok && left > 0;) {
        uint16_t got = 0;
        const auto want = static_cast<uint16_t>(std::min<uint32_t>(left, CopyChunk));
        if (shell.files().Read(in, buffer.data(), want, got) != DosError::None) ok = false;
        if (!ok || got == 0) break;
        left -= got;
        // A stop asked for by `piece` leaves the result true, so a caller that stops because of an
        // error has to remember that itself, as CopyInto does with `written`.
        if (!piece(std::string_view(buffer.data(), got))) break;
    }
    shell.files().Close(in);
    return ok;
}

// The bytes of one DOS file onto the end of a host descriptor.
bool CopyInto(Shell& shell, std::string_view source, int destination, int& error) {
    // Kept apart from the read result, because a failed write only stops the reading and
    // ReadAsItStands still returns true.
    bool written = true;
    DosError opened = DosError::None;
    const bool read = ReadAsItStands(
        shell, source, [&](std::string_view bytes) { return written = WriteHost(destination, bytes.data(), bytes.size(), error); },
        opened);
    // A failed write has already left its errno in `error`. A source that did not open becomes
    // EACCES, and one that opened but could not be read becomes EIO.
    if (!read && written) error = opened == DosError::None ? EIO : EACCES;
    return read && written;
}

// One destination file and the sources that make it (several are joined, as DOS does).
struct CopyStep {
    // Written in this order, one after the other, into the same new file.
    std::vector<std::string> sources;  // DOS paths
    std::string destination;           // the DOS path as given
    std::string host;                  // where it lands
    // Filled by CopyDestination. WriteCopy lets its final rename replace something only when this
    // is true.
    bool exists = false;
};

mode_t NewFileMode() {
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // result is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The copy is written into a new file beside the destination and put in its place only
// once it is whole, so a full disk, a size limit or a kill leaves the old file as it was.
bool WriteCopy(Shell& shell, const CopyStep& step, std::string_view& why) {
    // The temporary has to be in the destination's own directory, because a rename cannot cross
    // file systems. The root is a special case so that its path does not begin with two slashes.
    const size_t slash = step.host.rfind('/');
    const std::string directory = slash == 0 ? std::string("/") : step.host.substr(0, slash);
    std::string temporary = (directory == "/" ? std::string() : directory) + "/.doscmd-copy-XXXXXX";
    // The handler needs the name in its fixed buffer, closing zero included, so a path that does
    // not fit is refused before any file is made.
    if (temporary.size() >= sizeof g_copy_temporary) {
        why = message::AccessDenied;
        return false;
    }
    CatchEndingSignals();
    // Made and noted with the ending signals held back, so none comes between the two.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signal_number);
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    // Saved at once, since the calls that follow may change errno before it is reported.
    const int made_errno = errno;
    if (out >= 0) {
        std::copy(temporary.begin(), temporary.end(), g_copy_temporary);
        g_copy_temporary[temporary.size()] = 0;
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (out < 0) {
        why = message::WriteFailure(made_errno);
        return false;
    }
    int error = 0;
    bool ok = true;
    // The descriptor keeps its position between sources, so each one lands behind the last. The
    // first failure ends the joining.
    for (const std::string& from : step.sources)
        if (!(ok = CopyInto(shell, from, out, error))) break;
    struct stat old {};
    const bool had = step.exists && ::stat(step.host.c_str(), &old) == 0;
    // mkostemp makes the file readable by its owner alone. A replaced file passes on its own mode,
    // and a new one gets the usual mode under the umask.
    if (ok && ::fchmod(out, had ? (old.st_mode & 07777) : NewFileMode()) != 0) ok = false, error = errno;
    // Only root can give a file to another owner. The result is dropped on purpose: a file system
    // that refuses does not spoil the copy.
    if (ok && had && ::geteuid() == 0) (void)!::fchown(out, old.st_uid, old.st_gid);
    // The data must reach the disk before the rename, or a crash could leave the destination's
    // name on an incomplete file. Write errors the system has put off also come out here.
    if (ok && ::fsync(out) != 0) ok = false, error = errno;
    // Closing can report a late write error too; an earlier error is kept in preference to this
    // one.
    if (::close(out) != 0 && ok) ok = false, error = errno;
    // A new name takes the place of nothing: what stands there unlisted (a link out of the
    // drive, one that points nowhere) is refused, never replaced.
    if (ok && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, step.host.c_str(), step.exists ? 0 : RENAME_NOREPLACE) != 0)
        ok = false, error = errno == EEXIST ? EACCES : errno;
    // After a successful rename the temporary name no longer exists, so there is something to
    // remove only on failure.
    if (!ok) ::unlink(temporary.c_str());
    // Cleared last. Were it cleared before the rename or the unlink, a signal in between would
    // leave the temporary behind.
    g_copy_temporary[0] = 0;
    if (!ok) why = message::WriteFailure(error);
    return ok;
}

// "COPY SONG.M CON": the sources shown; NUL takes them and keeps nothing; other devices
// are refused.
int CopyToDevice(Shell& shell, const CommandCall& call, Device device, const std::vector<std::string>& sources) {
    if (device != Device::Console && device != Device::Null) return Fail(shell, call, message::DeviceUnavailable);
    int copied = 0;
    for (const std::string& from : sources) {
        DosError opened = DosError::None;
        // The callback never stops the reading, so the console gets the whole file, including
        // anything after a 1Ah byte. For NUL the source is still read through, so an unreadable
        // one counts as a failure there as well.
        if (!ReadAsItStands(shell, from, [&](std::string_view bytes) {
                if (device == Device::Console) shell.Write(call.streams.out, bytes);
                return true;
            }, opened)) {
            shell.Line(call.streams.err, message::AccessDenied);
            break;
        }
        ++copied;
    }
    shell.Line(call.streams.out, PadLeft(std::to_string(copied), 9) + std::string(message::FilesCopied));
    // The first unreadable source ends the loop, so the counts differ and the status is 1.
    return copied == static_cast<int>(sources.size()) ? 0 : 1;
}

int Copy(Shell& shell, const CommandCall& call) {
    // Works in three passes: name every destination, check that none is also a source, then write.
    // A refusal in the first two leaves the disk untouched. Operands after the second are ignored.
    const std::vector<std::string> operands = Operands(call);
    if (operands.empty()) return Fail(shell, call, message::ParameterMissing);
    std::string source = operands[0];
    if (DeviceOfPath(source) != Device::None) return Fail(shell, call, message::DeviceUnavailable);
    // Has to come before the directory part is taken: "A:\MUSIC" becomes "A:\MUSIC\*.*", whose
    // directory part is "A:\MUSIC\", the prefix every source path needs.
    if (IsDirectory(shell, source)) source = Join(source, "*.*");
    const std::string source_dir = DirectoryPart(source);
    const std::vector<std::string> names = FileNames(shell, source);
    if (names.empty()) return Fail(shell, call, message::FileNotFound);
    std::vector<std::string> sources;
    for (const std::string& name : names) sources.push_back(source_dir + name);

    // A missing target stays empty, which counts below as the current directory.
    const std::string target = operands.size() > 1 ? operands[1] : std::string();
    if (const Device device = DeviceOfPath(target); device != Device::None)
        return CopyToDevice(shell, call, device, sources);
    // A bare "B:" means that drive's current directory, and Join then gives "B:SONG.M".
    const bool into_directory = target.empty() || IsDirectory(shell, target) ||
                                (target.size() == 2 && target[1] == ':');
    // A plain file name as the target collects every source into one file. This also holds for a
    // single source, which is then an ordinary copy.
    const bool joining = !into_directory && !HasWildcard(target);

    // Every destination first, and every refusal before anything is written.
    std::vector<CopyStep> steps;
    for (const std::string& from : sources) {
        const std::string name = from.substr(source_dir.size());
        std::string to;
        if (into_directory) to = Join(target, name);
        else if (HasWildcard(target)) to = DirectoryPart(target) + MapName(target.substr(DirectoryPart(target).size()), name);
        else to = target;
        // For "COPY *.M ALL.M" with A.M and B.M the first pass makes the step and the second only
        // adds its source to it, so CopyDestination is asked once.
        if (joining && !steps.empty()) {
            steps.back().sources.push_back(from);
            continue;
        }
        CopyStep step{{from}, to, {}, false};
        // The sources were found a moment ago, so a FileNotFound here is shown as a path that does
        // not exist.
        if (DosError e = shell.files().CopyDestination(from, to, step.host, step.exists); e != DosError::None) {
            shell.Line(call.streams.err, ErrorMessage(e == DosError::FileNotFound ? DosError::PathNotFound : e));
            shell.Line(call.streams.out, PadLeft("0", 9) + std::string(message::FilesCopied));
            return 1;
        }
        steps.push_back(std::move(step));
    }
    // Every existing destination is compared with every source by device and inode, not by name,
    // so another spelling or a link to the same file is caught as well. It also catches "COPY *.M
    // ALL.M" when ALL.M already exists and matches the pattern.
    for (const CopyStep& step : steps) {
        struct stat d {};
        if (!step.exists || ::stat(step.host.c_str(), &d) != 0) continue;
        for (const std::string& from : sources) {
            std::string host;
            struct stat s {};
            if (HostOf(shell, from, host, s) && s.st_dev == d.st_dev && s.st_ino == d.st_ino) {
                shell.Line(call.streams.err, message::CopyOntoItself);
                shell.Line(call.streams.out, PadLeft("0", 9) + std::string(message::FilesCopied));
                return 1;
            }
        }
    }

    int copied = 0;
    int status = 0;
    for (const CopyStep& step : steps) {
        std::string_view why;
        if (!WriteCopy(shell, step, why)) {
            shell.Line(call.streams.err, why);
            shell.Line(call.streams.err, message::CopyAbandoned);
            status = 1;
            // The first failure ends the command. Files already put in place stay, and the final
            // line counts them.
            break;
        }
        // A joined file counts as one, however many sources went into it.
        copied += joining ? 1 : static_cast<int>(step.sources.size());
    }
    shell.Line(call.streams.out, PadLeft(std::to_string(copied), 9) + std::string(message::FilesCopied));
    return status;
}

// --- renaming and deleting ----------------------------------------------------------------

int Rename(Shell& shell, const CommandCall& call) {
    const std::vector<std::string> operands = Operands(call);
    if (operands.size() < 2) return Fail(shell, call, message::SyntaxError);
    const std::string& pattern = operands[0];
    const std::string& target = operands[1];
    // The new name always lands in the source's directory, since `dir` is put in front of both
    // names below.
    if (!DirectoryPart(target).empty()) return Fail(shell, call, message::SyntaxError);  // a name, no path
    const std::string dir = DirectoryPart(pattern);
    std::vector<std::string> names;
    // Directories are asked for too, so REN also renames them.
    for (const FindData& f : Find(shell, pattern, AttrDirectory)) names.emplace_back(f.name.view());
    // The same message serves for no match and for a name already taken.
    if (names.empty()) return Fail(shell, call, message::DuplicateName);
    int status = 0;
    for (const std::string& name : names) {
        // With a plain target and several matches, the first takes the name and the others are
        // refused because it then exists. A refusal sets the status, but the remaining names are
        // still tried.
        const std::string to = HasWildcard(target) ? MapName(target, name) : target;
        // Rename refuses an existing target (it never replaces).
        if (shell.files().Rename(dir + name, dir + to) != DosError::None) {
            shell.Line(call.streams.err, message::DuplicateName);
            status = 1;
        }
    }
    return status;
}

// Judged on the pattern's expanded name fields, not on its text: a single position that asks for a
// definite character makes the answer false, and DEL then does not ask.
bool IsWholeDirectory(std::string_view name_part) {
    if (name_part.empty()) return true;
    const NameFields fields = PatternFields(name_part);
    for (uint8_t c : fields)
        if (c != '?') return false;
    return true;
}

// The answer to "are you sure": a "Y" typed at a terminal; anything else, or no terminal
// at all, is no.
bool Confirm(Shell& shell, const CommandCall& call) {
    // Goes to the error stream, so the question stays visible when the output is redirected.
    shell.Write(call.streams.err, message::DeleteAllPrompt);
    if (!::isatty(call.streams.in)) {
        shell.Line(call.streams.err, "N");
        return false;
    }
    char answer[64] = {};
    // A terminal in its usual line mode hands over the whole line after Enter, and just its first
    // byte is judged, so "yes" passes. The end of the input or a read error counts as no.
    const ssize_t n = ::read(call.streams.in, answer, sizeof answer);
    return n > 0 && (answer[0] == 'Y' || answer[0] == 'y');
}

int Delete(Shell& shell, const CommandCall& call) {
    const std::vector<std::string> operands = Operands(call);
    if (operands.empty()) return Fail(shell, call, message::ParameterMissing);
    std::string pattern = operands[0];
    // Naming a directory means all its files. The expansion has to precede the whole-directory
    // test below, so that this form asks for confirmation too.
    if (IsDirectory(shell, pattern)) pattern = Join(pattern, "*.*");
    const std::string dir = DirectoryPart(pattern);
    // Files only: subdirectories that match the pattern stay.
    const std::vector<std::string> names = FileNames(shell, pattern);
    if (names.empty()) return Fail(shell, call, message::FileNotFound);
    if (IsWholeDirectory(std::string_view(pattern).substr(dir.size())) && !Confirm(shell, call)) return 1;
    int status = 0;
    for (const std::string& name : names) {
        // A file that cannot be erased is reported and the rest are still tried; the status
        // remembers the failure.
        if (DosError e = shell.files().Erase(dir + name); e != DosError::None) {
            shell.Line(call.streams.err, ErrorMessage(e));
            status = 1;
        }
    }
    return status;
}

// --- showing -----------------------------------------------------------------------------------

int Type(Shell& shell, const CommandCall& call) {
    const std::vector<std::string> operands = Operands(call);
    if (operands.empty()) return Fail(shell, call, message::ParameterMissing);
    if (HasWildcard(operands[0])) return Fail(shell, call, message::SyntaxError);
    DosError opened = DosError::None;
    const bool read = ReadAsItStands(shell, operands[0], [&](std::string_view chunk) {
        // Without the end mark `end` is npos, and substr then passes the whole piece. With it, the
        // part before the mark is shown and the false result stops the reading.
        const size_t end = chunk.find(EndOfText);
        shell.Write(call.streams.out, chunk.substr(0, end));
        return end == std::string_view::npos;
    }, opened);
    if (!read && opened != DosError::None) return Fail(shell, call, ErrorMessage(opened));
    return 0;
}

std::string DateText(uint16_t date) {
    char text[16];
    // The year since 1980 is in the top seven bits, the month in the next four and the day in the
    // low five. 5A21h gives 45, 1 and 1, shown as "25-01-01".
    std::snprintf(text, sizeof text, "%02u-%02u-%02u", (1980u + (date >> 9)) % 100, (date >> 5) & 0x0Fu, date & 0x1Fu);
    return text;
}

std::string TimeText(uint16_t time) {
    char text[16];
    // Hours are in the top five bits and minutes in the next six; the seconds below them are not
    // shown. 6C60h gives "13:35".
    std::snprintf(text, sizeof text, "%2u:%02u", time >> 11, (time >> 5) & 0x3Fu);
    return text;
}

// "SONG     M" : the name in its 8-byte field, the extension in its 3-byte one.
std::string DirName(std::string_view name) {
    const size_t dot = name == "." || name == ".." ? std::string_view::npos : name.find('.');
    std::string base(name.substr(0, dot));
    std::string ext(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
    // The larger of the two sizes is used so that a longer field is padded to at least its column
    // but never cut.
    base.resize(std::max<size_t>(base.size(), 8), ' ');
    ext.resize(std::max<size_t>(ext.size(), 3), ' ');
    return base + " " + ext;
}

int Dir(Shell& shell, const CommandCall& call) {
    const std::vector<std::string> operands = Operands(call);
    std::string pattern = operands.empty() ? std::string("*.*") : operands[0];
    // Fills in what the user left out: a directory or a bare drive lists everything in it, and
    // "SONG" becomes "SONG.*". The dot is searched for after the directory part, so in
    // "A:\X.Y\SONG" the one in X.Y does not count as an extension.
    if (IsDirectory(shell, pattern)) pattern = Join(pattern, "*.*");
    else if (pattern.size() == 2 && pattern[1] == ':') pattern += "*.*";
    else if (!HasWildcard(pattern) && pattern.find('.', DirectoryPart(pattern).size()) == std::string::npos) pattern += ".*";
    const bool bare = HasSwitch(call, 'B'), wide = HasSwitch(call, 'W');
    const std::vector<FindData> found = Find(shell, pattern, AttrDirectory);
    const Streams& s = call.streams;
    std::string directory = DirectoryPart(pattern);
    // Counted from 0 here, while CurrentDirectoryText counts from 1, hence the +1 below. Clearing
    // bit 20h turns a lower-case drive letter into upper case.
    uint8_t drive = shell.files().CurrentDrive();
    if (directory.size() >= 2 && directory[1] == ':') drive = static_cast<uint8_t>((directory[0] & ~0x20) - 'A');
    // With no directory in the pattern, the drive's current one is written out, for the heading
    // and for the free-space query at the end.
    if (directory.empty() || (directory.size() == 2 && directory[1] == ':')) directory = shell.CurrentDirectoryText(static_cast<uint8_t>(drive + 1));
    if (!bare) {
        shell.Line(s.out, std::string(message::VolumeInDrive) + static_cast<char>('A' + drive) + ":" + std::string(message::NoVolumeLabel));
        shell.Line(s.out, std::string(message::DirectoryOf) + UpperDos(directory));
        shell.Line(s.out, "");
    }
    // Comes after the heading, so a search without matches still names the drive and directory
    // unless /B is given.
    if (found.empty()) return Fail(shell, call, message::FileNotFound);
    uint64_t bytes = 0;
    int files = 0, directories = 0, column = 0;
    for (const FindData& f : found) {
        const bool is_dir = (f.attribute & AttrDirectory) != 0;
        is_dir ? ++directories : ++files;
        if (!is_dir) bytes += f.size;
        if (bare) {
            shell.Line(s.out, f.name.view());
        } else if (wide) {
            std::string cell = is_dir ? "[" + std::string(f.name.view()) + "]" : std::string(f.name.view());
            cell.resize(16, ' ');
            shell.Write(s.out, cell);
            // Five cells of 16 characters fill an 80-column line.
            if (++column == 5) {
                shell.Line(s.out, "");
                column = 0;
            }
        } else {
            // "<DIR>" is padded to ten characters, the width of the size column, so the dates line
            // up.
            const std::string size = is_dir ? std::string("<DIR>     ") : PadLeft(Grouped(f.size), 10);
            shell.Line(s.out, DirName(f.name.view()) + " " + size + "  " + DateText(f.date) + "  " + TimeText(f.time));
        }
    }
    if (bare) return 0;
    // Ends a last row that has fewer than five cells.
    if (wide && column != 0) shell.Line(s.out, "");
    // Stays 0 when the directory cannot be mapped or queried. f_bavail counts the blocks open to
    // ordinary users, in units of f_frsize.
    uint64_t free_bytes = 0;
    std::string host;
    struct statvfs fs {};
    if (shell.files().DosPathToHost(directory, host) && ::statvfs(host.c_str(), &fs) == 0)
        free_bytes = uint64_t{fs.f_bavail} * fs.f_frsize;
    shell.Line(s.out, PadLeft(std::to_string(files), 9) + std::string(message::FilesCount) + PadLeft(Grouped(bytes), 20) +
                          std::string(message::Bytes));
    shell.Line(s.out, PadLeft(std::to_string(directories), 9) + std::string(message::DirectoriesCount) +
                          PadLeft(Grouped(free_bytes), 16) + std::string(message::BytesFree));
    return 0;
}

int Echo(Shell& shell, const CommandCall& call) {
    const std::string trimmed = Trim(call.rest);
    // `rest` still begins with the character after the name: " hello" for "ECHO hello", "." for
    // "ECHO.". Nothing or blanks alone ask for the state, while "ECHO." falls through and prints
    // an empty line.
    if (call.rest.empty() || (trimmed.empty() && call.rest[0] != '.')) {
        shell.Line(call.streams.out, message::EchoIsOn);
        return 0;
    }
    const std::string upper = UpperDos(trimmed);
    // The two settings are accepted without effect. After a dot they are ordinary text, so
    // "ECHO.ON" prints ON.
    if (call.rest[0] != '.' && (upper == "ON" || upper == "OFF")) return 0;
    // Drops exactly one separator, so further blanks in front of the text are printed.
    shell.Line(call.streams.out, std::string_view(call.rest).substr(1));
    return 0;
}

// --- directories and drives ------------------------------------------------------------------

int ChangeDirectoryCommand(Shell& shell, const CommandCall& call) {
    // Takes the rest of the line whole instead of its words, so a path with blanks inside needs no
    // quotes.
    const std::string path = Trim(call.rest);
    if (path.empty() || (path.size() == 2 && path[1] == ':')) {
        // 0 stands for the current drive and 1 for A:, so "CD b:" gives 2. A path or a bare drive
        // letter never changes the current drive here; "CD B:" only shows that drive's directory.
        uint8_t drive = 0;
        if (!path.empty()) {
            drive = static_cast<uint8_t>((path[0] & ~0x20) - 'A' + 1);
            if (!shell.files().DriveExists(drive)) return Fail(shell, call, message::InvalidDrive);
        }
        shell.Line(call.streams.out, shell.CurrentDirectoryText(drive));
        return 0;
    }
    if (DosError e = shell.files().ChangeDirectory(path); e != DosError::None)
        return Fail(shell, call, e == DosError::InvalidDrive ? message::InvalidDrive : message::PathNotFound);
    return 0;
}

int MakeDirectory(Shell& shell, const CommandCall& call) {
    const std::vector<std::string> operands = Operands(call);
    if (operands.empty()) return Fail(shell, call, message::ParameterMissing);
    std::string host;
    struct stat st {};
    // Checked in order: the path must map to the host, nothing may stand there yet, and only then
    // is the directory made, with its mode reduced by the umask.
    if (!shell.files().DosPathToHost(operands[0], host) || ::stat(host.c_str(), &st) == 0 ||
        ::mkdir(host.c_str(), 0777) != 0)
        return Fail(shell, call, message::CannotMakeDirectory);
    return 0;
}

int RemoveDirectory(Shell& shell, const CommandCall& call) {
    const std::vector<std::string> operands = Operands(call);
    if (operands.empty()) return Fail(shell, call, message::ParameterMissing);
    std::string host;
    struct stat st {}, here {};
    // DOS keeps the current directory: it is not removed.
    const bool current = ::stat(shell.HostCurrentDirectory().c_str(), &here) == 0 &&
                         HostOf(shell, operands[0], host, st) && st.st_dev == here.st_dev && st.st_ino == here.st_ino;
    // HostOf is asked again because the test above may have stopped before filling `host` and
    // `st`. rmdir itself refuses a directory that is not empty.
    if (current || !HostOf(shell, operands[0], host, st) || !S_ISDIR(st.st_mode) || ::rmdir(host.c_str()) != 0)
        return Fail(shell, call, message::CannotRemoveDirectory);
    return 0;
}

// --- the rest ------------------------------------------------------------------------------------

int Cls(Shell& shell, const CommandCall& call) {
    // Output that goes to a file or a pipe gets no escape sequence.
    if (::isatty(call.streams.out)) shell.Write(call.streams.out, "\x1b[2J\x1b[H");
    return 0;
}

int Set(Shell& shell, const CommandCall& call) {
    const std::string text = Trim(call.rest);
    if (text.empty()) {
        // The environment holds UTF-8, so entries are turned into Shift-JIS for output and back
        // again when one is set.
        for (const std::string& e : shell.environment()) shell.Line(call.streams.out, ToSjis(e));
        return 0;
    }
    const size_t eq = text.find('=');
    // A name alone is refused rather than looked up, and so is a text that starts with "=".
    if (eq == std::string::npos || eq == 0) return Fail(shell, call, message::SyntaxError);
    // Blanks around the name are dropped, but those right after "=" belong to the value: "SET a =
    // b" sets A to " b".
    shell.SetVariable(ToUtf8(UpperDos(Trim(text.substr(0, eq)))), ToUtf8(text.substr(eq + 1)));
    return 0;
}

int Pause(Shell& shell, const CommandCall& call) {
    shell.Write(call.streams.out, message::PausePrompt);
    const int in = call.streams.in;
    termios saved {};
    const bool tty = ::isatty(in) && ::tcgetattr(in, &saved) == 0;
    if (tty) {
        termios raw = saved;
        // Without line mode one key is enough, with no Enter, and without echo it does not appear
        // on the screen.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        // The read waits for one byte, with no time limit.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(in, TCSANOW, &raw);
    }
    char c = 0;
    [[maybe_unused]] const ssize_t n = ::read(in, &c, 1);  // the end of the input is a key too
    // Without this the terminal would stay without echo and line editing for whatever runs next.
    if (tty) ::tcsetattr(in, TCSANOW, &saved);
    shell.Line(call.streams.out, "");
    return 0;
}

int Exit(Shell& shell, const CommandCall&) {
    shell.RequestExit();
    return 0;
}

// Names must be in upper case, because the lookup compares them exactly. Two names for one command
// share its function.
constexpr std::array InternalCommands = {
    InternalCommand{"CD", ChangeDirectoryCommand},   InternalCommand{"CHDIR", ChangeDirectoryCommand},
    InternalCommand{"CLS", Cls},                     InternalCommand{"COPY", Copy},
    InternalCommand{"DEL", Delete},                  InternalCommand{"DIR", Dir},
    InternalCommand{"ECHO", Echo},                   InternalCommand{"ERASE", Delete},
    InternalCommand{"EXIT", Exit},                   InternalCommand{"MD", MakeDirectory},
    InternalCommand{"MKDIR", MakeDirectory},         InternalCommand{"PAUSE", Pause},
    InternalCommand{"RD", RemoveDirectory},          InternalCommand{"REN", Rename},
    InternalCommand{"RENAME", Rename},               InternalCommand{"RMDIR", RemoveDirectory},
    InternalCommand{"SET", Set},                     InternalCommand{"TYPE", Type},
};

}  // namespace

// `name` has to arrive in upper case, as SplitCommandName gives it. The pointer refers to the
// constant table, so it stays valid; nullptr means the command is not an internal one.
const InternalCommand* FindInternalCommand(std::string_view name) {
    for (const InternalCommand& c : InternalCommands)
        if (c.name == name) return &c;
    return nullptr;
}

// Exactly a letter and a colon, blanks around them aside; "B:\" is not a drive change.
bool IsDriveChange(std::string_view text) {
    const std::string t = Trim(text);
    return t.size() == 2 && t[1] == ':' && ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z'));
}

int ChangeDrive(Shell& shell, std::string_view text, const Streams& streams) {
    // Expects text that IsDriveChange accepted, since the first character is read without a test.
    const std::string t = Trim(text);
    const auto drive = static_cast<uint8_t>((t[0] & ~0x20) - 'A');
    // DriveExists counts drives from 1 and SelectDisk from 0, so "C:" is 3 here and 2 below. An
    // unknown drive leaves the current one as it was.
    if (!shell.files().DriveExists(static_cast<uint8_t>(drive + 1))) {
        shell.Line(streams.err, message::InvalidDrive);
        return 1;
    }
    shell.files().SelectDisk(drive);
    return 0;
}

}  // namespace kobri::standin::doscmd
