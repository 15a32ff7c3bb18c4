/*
 * Finds, creates and checks one directory per user, then reaches the files in it through the
 * descriptor kept from that check. Open has to succeed first: it fills the caller's object only
 * after owner and mode have passed. OpenFile and Unlink then go by the descriptor, so a later
 * rename of the path does not lead them elsewhere. SocketAddress needs a path as text and turns to
 * the descriptor only when that text is too long.
 */
#include "platform/machine_dir.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kobri::platform {

std::string DefaultMachineDirPath() {
    // An empty variable counts as unset. With /run/user/1000 the result is /run/user/1000/kobri;
    // without it, user 1000 gets /tmp/kobri-1000.
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return std::string(run) + "/kobri";
    return "/tmp/kobri-" + std::to_string(getuid());
}

MachineDir::~MachineDir() {
    if (fd_ >= 0) close(fd_);
}

MachineDir::MachineDir(MachineDir&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    // The source gives up its descriptor, so only one of the two objects closes it.
    other.fd_ = -1;
}

MachineDir& MachineDir::operator=(MachineDir&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

const char* MachineDirStatusText(MachineDirStatus status) {
    switch (status) {
    case MachineDirStatus::Ok: return "ready";
    case MachineDirStatus::CannotCreate: return "cannot be created";
    case MachineDirStatus::NotADirectory: return "is not a directory";
    case MachineDirStatus::OwnedByOther: return "belongs to another user";
    case MachineDirStatus::OpenToOthers: return "is open to other users (want mode 0700)";
    case MachineDirStatus::CannotOpen: return "cannot be opened";
    }
    return "?";
}

MachineDirStatus MachineDir::Open(const std::string& given, MachineDir& out, std::string* message) {
    // Trailing slashes make the system follow a link in the last component: without them
    // a link is refused however the path is written.
    std::string path = given;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    auto fail = [&](MachineDirStatus status) {
        if (message) {
            *message = "machine directory " + path + " " + MachineDirStatusText(status);
            if (status == MachineDirStatus::OwnedByOther || status == MachineDirStatus::OpenToOthers)
                *message += "; choose another with KOBRI_MACHINE (or set XDG_RUNTIME_DIR)";
        }
        return status;
    };
    if (path.empty()) return fail(MachineDirStatus::CannotCreate);
    // A directory that already exists is accepted here and judged by the checks below. A missing
    // parent is not created, so it ends in CannotCreate.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(MachineDirStatus::CannotCreate);
    // O_NOFOLLOW: a symbolic link planted in place of the directory is refused, not followed.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // The open has already failed; these lookups only choose which reason to report.
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return fail(MachineDirStatus::NotADirectory);
        // Someone else's directory, made there before us (in /tmp anyone can).
        if (lstat(path.c_str(), &st) == 0 && st.st_uid != geteuid()) return fail(MachineDirStatus::OwnedByOther);
        return fail(MachineDirStatus::CannotOpen);
    }
    struct stat st {};
    // Asked of the descriptor, not the path, so the answers concern the directory that was opened
    // even if the path now leads elsewhere.
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        close(fd);
        return fail(MachineDirStatus::NotADirectory);
    }
    if (st.st_uid != geteuid()) {
        close(fd);
        return fail(MachineDirStatus::OwnedByOther);
    }
    // A single group or other bit is enough to refuse: 0750 leaves 050, while 0700 leaves 0. The
    // mode is not corrected.
    if ((st.st_mode & 077) != 0) {
        close(fd);
        return fail(MachineDirStatus::OpenToOthers);
    }
    // Assigning an empty object closes a directory that out still held. The failure returns above
    // leave out untouched.
    out = MachineDir();
    out.path_ = path;
    out.fd_ = fd;
    return MachineDirStatus::Ok;
}

int MachineDir::OpenFile(const char* name, int flags, int mode) const {
    return openat(fd_, name, flags | O_CLOEXEC | O_NOFOLLOW, mode);
}

bool MachineDir::Unlink(const char* name) const { return unlinkat(fd_, name, 0) == 0; }

bool MachineDir::SocketAddress(const char* name, sockaddr_un& address, socklen_t& length) const {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::string full = path_ + "/" + name;
    // The comparison keeps one byte for the terminating zero, which the memset supplied. The /proc
    // form stays short however long path_ is, but it resolves only in this process and while fd_
    // is open.
    if (full.size() >= sizeof address.sun_path)
        full = "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
    if (full.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, full.data(), full.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + full.size() + 1);
    return true;
}

}  // namespace kobri::platform
