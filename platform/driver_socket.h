// The driver connection's plumbing, shared by `pmd`, `pmp` and the program's host client:
// whether a driver is resident (its lock held), connecting with the peer's uid checked, and
// sending and receiving whole protocol messages on the SOCK_SEQPACKET socket.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/driver_protocol.h"
#include "platform/machine_dir.h"

namespace kobri::platform {

// True while a driver process holds the lock file of the directory. A crashed driver's
// lock is released by the kernel, so a stale directory reads as not resident.
bool DriverLockHeld(const MachineDir& dir);

// Connects to the driver's socket. Fails (-1) when nobody listens or the peer is not of
// our uid. The descriptor is close-on-exec.
int ConnectDriver(const MachineDir& dir);

// The uid of the process at the other end of a Unix socket, or -1.
long PeerUid(int fd);

// Sends header + payload (+ extra bytes) as one packet. False when the peer is gone or the
// socket would block (`nonblocking`). `pass_fd`, when not -1, travels with the packet.
bool SendPacket(int fd, driver_protocol::MessageType type, uint32_t sequence, const void* payload,
                size_t payload_bytes, std::span<const uint8_t> extra = {}, bool nonblocking = false,
                int pass_fd = -1);

template <typename Payload>
bool Send(int fd, driver_protocol::MessageType type, uint32_t sequence, const Payload& payload,
          std::span<const uint8_t> extra = {}, bool nonblocking = false, int pass_fd = -1) {
    return SendPacket(fd, type, sequence, &payload, sizeof payload, extra, nonblocking, pass_fd);
}

enum class ReceiveResult { Message, Closed, Timeout, Malformed };

enum class GreetResult { Ok, NotResident, Busy, NoAnswer };

// What a program says when the driver turned it away as busy.
inline constexpr const char* DriverBusyText =
    "the driver is busy: it serves as many programs as it may; end one and try again";

// Connects to the driver and says hello; the descriptor on Ok, else -1 with `result` saying
// why (nobody listens, the driver is busy, or it does not answer within `timeout_ms`). The
// shared segment's descriptor, when the flags asked for it and it came, goes to
// `segment_fd` (else -1).
int GreetDriver(const MachineDir& dir, uint32_t flags, driver_protocol::HelloReply& reply, GreetResult& result,
                int timeout_ms, int* segment_fd = nullptr, uint16_t hook_segment = 0);

// Receives one packet into `buffer` (resized to MaxMessageBytes). `timeout_ms` < 0 waits
// for ever. A packet of another protocol version is Malformed. A descriptor that came with
// the packet goes to `passed_fd` (close-on-exec), or is closed when it is not wanted; -1
// when none came.
ReceiveResult ReceivePacket(int fd, std::vector<uint8_t>& buffer, size_t& bytes,
                            driver_protocol::MessageHeader& header, int timeout_ms, int* passed_fd = nullptr);

}  // namespace kobri::platform
