// The protocol between the resident driver `pmd` and the programs attached to it (`kobri`,
// `pmp`), over a Unix-domain SOCK_SEQPACKET socket in the machine directory. One header so
// both sides agree byte for byte.
//
// Every message starts with `MessageHeader`: the magic, the protocol version, the message
// type and a sequence number; a message of another version is refused. Types come in blocks:
// 1xx client -> driver, 2xx driver -> client, 3xx events the driver sends unasked. Payloads
// are fixed structs, except the music image of `LoadMusic`, which follows its struct.
//
// The order of a session: the client sends Hello and gets HelloReply (the driver's options,
// the hook segment of this client, and the shared segment's descriptor when asked for), or
// Busy and a closed socket when the driver serves as many programs as it may; then
// Request/Reply pairs, LoadMusic/LoadReply, Status/StatusReply, Remove/RemoveReply, and
// Watch (no reply). The driver sends HookCall at a tick when this client registered the
// FM-timer hook (not while its work areas have stayed as they are for HookRestTicks ticks:
// the routine has drawn all there is to draw); the client answers HookDone with the same
// sequence number once the routine returned, naming the routine it called in turn when that
// one lives in another process (a program chained onto another's routine), which the
// driver then calls in that program, so both run at every tick. Wake (no reply) ends a
// quiet spell: a routine that stood still for its own reasons (the meters paused while a
// child had the screen) has something to draw again. Changed tells a client that asked for it
// (HelloFlags) that the generation counter moved, and, once it sent a Watch, that a byte
// it watches changed. A closed socket is the end of the session either way.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/register_block.h"

namespace kobri::driver_protocol {

inline constexpr uint32_t Magic = 0x49524B4B;  // "KKRI" little-endian
inline constexpr uint16_t Version = 7;

// The files of the machine directory that belong to the driver. The shared segment is
// no file there: it is a sealed memory file that cannot shrink under anyone's mapping,
// handed to the programs that ask for it with the HelloReply (SegmentName is its name).
inline constexpr const char* SocketName = "pmd.sock";
inline constexpr const char* SegmentName = "pmd.seg";
inline constexpr const char* LockName = "pmd.lock";

// Largest message: a LoadMusic with a full music buffer and the longest host path.
inline constexpr uint32_t MaxMessageBytes = 0x12000;

enum class MessageType : uint16_t {
    Hello = 100,
    Request = 101,      // INT 60h
    PdrRequest = 102,   // INT 64h
    HookDone = 103,
    LoadMusic = 104,
    Status = 105,
    Remove = 106,
    Watch = 107,        // no reply
    Wake = 108,         // no reply

    HelloReply = 200,
    Reply = 201,
    LoadReply = 202,
    StatusReply = 203,
    RemoveReply = 204,
    Busy = 205,         // instead of HelloReply: the driver serves as many programs as it may

    HookCall = 300,
    Changed = 301,
};

struct MessageHeader {
    uint32_t magic = Magic;
    uint16_t version = Version;
    MessageType type = MessageType::Hello;
    uint32_t sequence = 0;
    uint32_t payload_bytes = 0;  // bytes after the header
};

// The register image on the wire: RegisterBlock is a plain struct of ten words.
static_assert(std::is_trivially_copyable_v<RegisterBlock> && sizeof(RegisterBlock) == 20);

enum HelloFlags : uint32_t {
    HelloWantsChanged = 1u << 0,  // send Changed when the generation counter moves
    HelloWantsSegment = 1u << 1,  // pass the shared segment's descriptor with the HelloReply
};

struct Hello {
    uint32_t flags = 0;
    uint32_t pid = 0;
    // The hook segment the client's routines already stand in (given by a driver it was
    // attached to before this one was installed), 0 for a new one: a routine hooked there
    // is the client's, whoever else came to the new driver first.
    uint16_t hook_segment = 0;
};

struct HelloReply {
    uint8_t version_byte = 0;
    uint8_t board = 0;
    uint8_t pdr = 0;
    uint8_t reserved = 0;
    // The segment this client should place its interrupt-time routines in, so that the
    // hook addresses of two attached programs never collide. Unique among live clients.
    uint16_t hook_segment = 0;
    uint16_t driver_segment = 0;  // the segment pointers in replies carry
    uint32_t driver_pid = 0;
};

struct Busy {
    uint16_t bound = 0;  // the programs it serves at once
};

struct Request {
    RegisterBlock regs;
};

struct Reply {
    RegisterBlock regs;
};

// Watch: the bytes of the segment whose change this client's Changed notices are for
// (count 0: every change, as before any Watch). Ranges past the segment are cut. A change
// of a range's byte counts only when its new value is at least `from`.
inline constexpr size_t MaxWatchRanges = 32;
// Quiet ticks after which the hook is not called until something changes: more than the
// level meters take to sink from the top to rest (about 250 ticks), twice over.
inline constexpr uint32_t HookRestTicks = 512;
struct WatchRange {
    uint16_t offset = 0;
    uint16_t bytes = 0;
    uint16_t from = 0;
};
struct Watch {
    uint32_t count = 0;
    WatchRange ranges[MaxWatchRanges] = {};
};

struct HookCall {
    FarPointer hook;
    uint32_t tick = 0;
    // In HookDone: the far call the routine made to an address of no routine of the client's
    // own (0:0 when none), the routine it chained to in another program.
    FarPointer chain;
};

// LoadMusic: this struct, then `image_bytes` bytes of the file, then `path_bytes` bytes of
// its absolute host path (UTF-8 as the host names it; none when 0), for the desktop's
// media controls.
struct LoadMusic {
    char dos_name[13] = {};  // zero-terminated, at most 12 characters
    uint8_t play = 1;        // start playing once loaded
    uint16_t path_bytes = 0;
    uint32_t image_bytes = 0;
};
inline constexpr uint16_t MaxLoadPathBytes = 4096;

enum class LoadStatus : uint16_t {
    Ok = 0,
    TooLarge = 1,
    Malformed = 2,
};

struct LoadReply {
    LoadStatus status = LoadStatus::Ok;
    uint16_t reserved = 0;
    char message[120] = {};
};

struct StatusReply {
    uint32_t driver_pid = 0;
    uint8_t version_byte = 0;
    uint8_t board = 0;
    uint8_t pdr = 0;
    uint8_t play_state = 0xFF;  // DriverWork 26h
    uint8_t paused = 0;
    uint8_t fade_level = 0;
    uint8_t timer_b = 0;
    uint8_t hook_held = 0;      // a live client holds the FM-timer hook
    uint16_t measure = 0;
    uint8_t measure_position = 0;
    uint8_t clients = 0;        // attached programs besides the one asking
    uint32_t ticks = 0;
    // How late the FM timer's ticks ran against their deadlines, since the last reset
    // (a Status whose payload byte is 1 resets after answering).
    uint32_t late_samples = 0;
    uint32_t late_p50_us = 0;
    uint32_t late_p99_us = 0;
    uint32_t late_max_us = 0;
    char file_name[13] = {};
    char memo[4][256] = {};     // title, composer, arranger, memo (Shift-JIS)
    // How the driver is heard: the output ("PulseAudio", "ALSA default"), or why it is
    // silent ("off (...)", "none (...)"); its latency and the times it ran dry.
    char sound[96] = {};
    uint32_t sound_latency_ms = 0;
    uint32_t sound_underruns = 0;
    uint32_t sound_dropped_frames = 0;
    // The desktop's media controls: the bus name taken, or why there is none.
    char media[96] = {};
};

struct Remove {
    uint8_t force = 0;
};

enum class RemoveStatus : uint16_t {
    Removed = 0,
    HookHeld = 1,  // a live program holds the FM-timer hook; give force to remove anyway
};

struct RemoveReply {
    RemoveStatus status = RemoveStatus::Removed;
};

// Builds a message: the header followed by the payload struct.
template <typename Payload>
struct Message {
    MessageHeader header;
    Payload payload;
};

template <typename Payload>
Message<Payload> Make(MessageType type, uint32_t sequence, const Payload& payload) {
    Message<Payload> m;
    m.header.type = type;
    m.header.sequence = sequence;
    m.header.payload_bytes = sizeof(Payload);
    m.payload = payload;
    return m;
}

// Checks a received buffer: a header of this version and at least `sizeof(Payload)` bytes
// after it. Copies the payload out, since the buffer need not be aligned.
inline bool ParseHeader(const uint8_t* data, size_t bytes, MessageHeader& header) {
    if (bytes < sizeof(MessageHeader)) return false;
    std::memcpy(&header, data, sizeof header);
    return header.magic == Magic && header.version == Version &&
           header.payload_bytes == bytes - sizeof(MessageHeader);
}

template <typename Payload>
bool ParsePayload(const uint8_t* data, size_t bytes, Payload& payload) {
    if (bytes < sizeof(MessageHeader) + sizeof(Payload)) return false;
    std::memcpy(&payload, data + sizeof(MessageHeader), sizeof(Payload));
    return true;
}

}  // namespace kobri::driver_protocol
