/*
 * Opens a program's connection to the resident driver and carries protocol messages over it, one
 * packet per message. GreetDriver runs the whole path: it connects through ConnectDriver, sends a
 * Hello and waits in ReceivePacket for the answer. The functions share no state beyond the
 * descriptor passed between them, and whoever receives a descriptor on success has to close it.
 */
#include "platform/driver_socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kobri::platform {

namespace dp = driver_protocol;

// Probes by asking for a shared lock without waiting. Only EWOULDBLOCK, meaning that another open
// file holds the lock exclusively, counts as held; a missing file or any other error reads as no
// driver.
bool DriverLockHeld(const MachineDir& dir) {
    // Never blocks on a FIFO planted as the lock; only a regular file counts.
    const int fd = dir.OpenFile(dp::LockName, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    const bool held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_SH | LOCK_NB) != 0 &&
                      errno == EWOULDBLOCK;
    close(fd);  // also drops the shared lock we may just have taken
    return held;
}

// The kernel supplies these credentials, so the answer does not depend on anything the peer sends.
long PeerUid(int fd) {
    ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
    return static_cast<long>(cred.uid);
}

int ConnectDriver(const MachineDir& dir) {
    sockaddr_un address {};
    socklen_t length = 0;
    if (!dir.SocketAddress(dp::SocketName, address, length)) return -1;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A failed PeerUid gives -1, which does not match our uid either, so a peer that cannot be
    // identified is dropped like a foreign one.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        PeerUid(fd) != static_cast<long>(geteuid())) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendPacket(int fd, dp::MessageType type, uint32_t sequence, const void* payload, size_t payload_bytes,
                std::span<const uint8_t> extra, bool nonblocking, int pass_fd) {
    dp::MessageHeader header;
    header.type = type;
    header.sequence = sequence;
    header.payload_bytes = static_cast<uint32_t>(payload_bytes + extra.size());
    // All parts go out in one sendmsg, because ParseHeader wants payload_bytes to equal exactly
    // what follows the header. A Hello without extra bytes is 16 + 12 = 28 bytes, with
    // payload_bytes 12.
    iovec parts[3] = {
        {&header, sizeof header},
        {const_cast<void*>(payload), payload_bytes},
        {const_cast<uint8_t*>(extra.data()), extra.size()},
    };
    msghdr msg {};
    msg.msg_iov = parts;
    msg.msg_iovlen = extra.empty() ? 2 : 3;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    // The kernel gives the receiver its own duplicate, so pass_fd stays open here and remains the
    // caller's to close.
    if (pass_fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &pass_fd, sizeof(int));
    }
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the process. Packets are sent whole or not at all, so a short count needs no
        // handling.
        const ssize_t sent = sendmsg(fd, &msg, MSG_NOSIGNAL | (nonblocking ? MSG_DONTWAIT : 0));
        if (sent >= 0) return true;
        if (errno != EINTR) return false;
    }
}

ReceiveResult ReceivePacket(int fd, std::vector<uint8_t>& buffer, size_t& bytes, dp::MessageHeader& header,
                            int timeout_ms, int* passed_fd) {
    if (passed_fd) *passed_fd = -1;
    buffer.resize(dp::MaxMessageBytes);
    pollfd p {fd, POLLIN, 0};
    for (;;) {
        // poll also reports hangups and errors, though only POLLIN is asked for, so a closing peer
        // ends the wait and recvmsg then tells what happened.
        const int ready = poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return ReceiveResult::Closed;
        if (ready == 0) return ReceiveResult::Timeout;
        break;
    }
    // A peer that closed with our packet unread reports a reset before the packets it sent
    // last (a busy driver's answer): the next read gives them.
    ssize_t got = 0;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    iovec part{buffer.data(), buffer.size()};
    msghdr msg {};
    bool reset_seen = false;
    for (;;) {
        // Rebuilt on each try, since recvmsg overwrites the header's fields, msg_controllen among
        // them.
        msg = {};
        msg.msg_iov = &part;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // MSG_TRUNC makes the result the packet's real length even when it exceeds the buffer; the
        // size check below depends on that.
        got = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
        if (got >= 0 || errno == EINTR) {
            if (got >= 0) break;
            continue;
        }
        if (errno != ECONNRESET || reset_seen) break;
        reset_seen = true;
    }
    // Descriptors that came along: the first is kept when wanted, every other one closed.
    if (got >= 0 && msg.msg_controllen > 0) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            // The length includes the control header: with a 16-byte header, two descriptors give
            // (24 - 16) / 4 = 2.
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int passed = -1;
                std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
                if (passed_fd && *passed_fd < 0) *passed_fd = passed;
                else close(passed);
            }
        }
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReceiveResult::Timeout;
    ReceiveResult result = ReceiveResult::Message;
    // Zero bytes is how the end of the connection reads; a second reset also ends up here.
    if (got <= 0) result = ReceiveResult::Closed;
    else if (static_cast<size_t>(got) > buffer.size()) result = ReceiveResult::Malformed;
    else {
        bytes = static_cast<size_t>(got);
        if (!dp::ParseHeader(buffer.data(), bytes, header)) result = ReceiveResult::Malformed;
    }
    // Callers need to look at passed_fd only after Message; on every other result it is closed
    // here and set back to -1.
    if (result != ReceiveResult::Message && passed_fd && *passed_fd >= 0) {
        close(*passed_fd);
        *passed_fd = -1;
    }
    return result;
}

int GreetDriver(const MachineDir& dir, uint32_t flags, dp::HelloReply& reply, GreetResult& result, int timeout_ms,
                int* segment_fd, uint16_t hook_segment) {
    if (segment_fd) *segment_fd = -1;
    const int fd = ConnectDriver(dir);
    if (fd < 0) {
        result = GreetResult::NotResident;
        return -1;
    }
    // A busy driver may have answered and closed before our hello went out: its answer is
    // read whether or not the hello could be sent.
    Send(fd, dp::MessageType::Hello, 0, dp::Hello{flags, static_cast<uint32_t>(getpid()), hook_segment});
    std::vector<uint8_t> buffer;
    size_t bytes = 0;
    dp::MessageHeader header;
    // Stays in force for a timeout, a closed socket, a malformed packet, an unexpected type or a
    // HelloReply too short for its struct.
    result = GreetResult::NoAnswer;
    int passed = -1;
    if (ReceivePacket(fd, buffer, bytes, header, timeout_ms, &passed) == ReceiveResult::Message) {
        if (header.type == dp::MessageType::Busy) result = GreetResult::Busy;
        if (header.type == dp::MessageType::HelloReply && dp::ParsePayload(buffer.data(), bytes, reply))
            result = GreetResult::Ok;
    }
    if (result == GreetResult::Ok && segment_fd) *segment_fd = passed;
    else if (passed >= 0) close(passed);
    if (result == GreetResult::Ok) return fd;
    close(fd);
    return -1;
}

}  // namespace kobri::platform
