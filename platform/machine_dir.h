// The machine directory: where one virtual machine's shared state lives (the driver's
// socket, its shared segment, its lock). Created with mode 0700 when absent; an existing
// one is used only when it is a real directory (not a symbolic link) of our own user that
// nobody else may enter. Files inside are reached relative to the open directory, so a
// directory renamed or swapped under us is never followed, and a socket path longer than
// the system's limit still binds and connects.
#pragma once

#include <string>

#include <sys/socket.h>
#include <sys/un.h>

namespace kobri::platform {

enum class MachineDirStatus {
    Ok,
    CannotCreate,   // absent, and mkdir failed (missing parent, no permission)
    NotADirectory,  // a file or a symbolic link stands there
    OwnedByOther,   // owned by another user
    OpenToOthers,   // group or others have some permission on it
    CannotOpen,
};

// $XDG_RUNTIME_DIR/kobri, else /tmp/kobri-<uid>.
std::string DefaultMachineDirPath();

class MachineDir {
public:
    MachineDir() = default;
    ~MachineDir();
    MachineDir(MachineDir&& other) noexcept;
    MachineDir& operator=(MachineDir&& other) noexcept;
    MachineDir(const MachineDir&) = delete;
    MachineDir& operator=(const MachineDir&) = delete;

    // Opens `path` (creating it when absent) and checks it. On failure `message` says why
    // in a sentence fit for the user.
    static MachineDirStatus Open(const std::string& path, MachineDir& out, std::string* message = nullptr);

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }

    // openat() relative to the directory.
    int OpenFile(const char* name, int flags, int mode = 0600) const;
    bool Unlink(const char* name) const;
    // The address of socket `name` inside the directory: the plain path when it fits in
    // sun_path, else a path through /proc/self/fd to the open directory.
    bool SocketAddress(const char* name, sockaddr_un& address, socklen_t& length) const;

private:
    std::string path_;
    int fd_ = -1;
};

const char* MachineDirStatusText(MachineDirStatus status);

}  // namespace kobri::platform
