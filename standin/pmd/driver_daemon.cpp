#include "standin/pmd/driver_daemon.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "platform/address_map.h"
#include "platform/driver_socket.h"
#include "standin/driver_core/timer_b.h"
#include "standin/sound/render.h"

namespace kobri::standin {

namespace dp = driver_protocol;
using platform::ReceiveResult;

namespace {

constexpr const char* SegmentTemporary = "pmd.seg.new";
// Behind by more than this (the process was stopped, the machine suspended): start the
// deadlines afresh instead of rushing through the missed ticks.
constexpr uint64_t MaxCatchUpNs = 1'000'000'000;
// A 1Ch run goes on for at most this long at a time, a few ticks of the copy per step.
constexpr uint64_t JumpSliceNs = 300'000;
constexpr uint32_t JumpStepTicks = 16;
// How often the driver looks whether its directory and its lock file are still there.
constexpr uint64_t FileCheckNs = 100'000'000;
// ... while it sleeps, watching the directory for changes: what the watch cannot see (the
// directory's path given to another) is looked at this seldom.
constexpr uint64_t AsleepCheckNs = 5'000'000'000;
// The client id of a 1Ch run the media controls asked for: no program waits for its answer.
constexpr uint32_t MediaClientId = UINT32_MAX;
// A tune's length for the media controls: a silent run at load of at most this much music.
constexpr uint64_t LongestTimedTuneNs = 3600ull * 1'000'000'000ull;

uint64_t MonotonicNs() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void CopyText(char* out, size_t capacity, const std::string& text) {
    const size_t n = std::min(capacity - 1, text.size());
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

}  // namespace

DriverDaemon::DriverDaemon(platform::MachineDir dir, DriverOptions options)
    : dir_(std::move(dir)), options_(options) {}

DriverDaemon::~DriverDaemon() { Cleanup(); }

bool DriverDaemon::Setup(std::string& error, bool& already_resident) {
    already_resident = false;
    // Whatever a failed install made goes again; what it found stays.
    struct Undo {
        DriverDaemon& d;
        bool armed = true;
        ~Undo() {
            if (!armed) return;
            d.dir_.Unlink(SegmentTemporary);
            if (d.made_segment_) d.dir_.Unlink(dp::SegmentName);
            if (d.made_lock_) d.dir_.Unlink(dp::LockName);
            d.made_segment_ = d.made_lock_ = false;
        }
    } undo{*this};
    struct stat dir_stat {};
    if (fstat(dir_.fd(), &dir_stat) != 0) {
        error = "cannot read the machine directory " + dir_.path();
        return false;
    }
    dir_device_ = dir_stat.st_dev;
    dir_inode_ = dir_stat.st_ino;
    if (!TakeLock(error, already_resident)) return false;
    // A driver whose lock file was deleted still answers on its socket: it stays the one.
    if (const int other = platform::ConnectDriver(dir_); other >= 0) {
        close(other);
        already_resident = true;
        error = "a driver is already resident in " + dir_.path();
        return false;
    }

    // The segment is a sealed memory file, never a file in the directory: nobody can
    // shrink it under a mapping (which would kill every mapper with SIGBUS), and a
    // program gets it only through the socket, from this driver.
    dir_.Unlink(SegmentTemporary);  // left by an older driver
    segment_fd_ = memfd_create(dp::SegmentName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (segment_fd_ < 0 || ftruncate(segment_fd_, layout::SegmentBytes) != 0 ||
        fcntl(segment_fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        error = "cannot create the shared segment";
        return false;
    }
    void* map = mmap(nullptr, layout::SegmentBytes, PROT_READ | PROT_WRITE, MAP_SHARED, segment_fd_, 0);
    if (map == MAP_FAILED) {
        error = "cannot map the shared segment";
        return false;
    }
    segment_ = static_cast<uint8_t*>(map);
    core_ = std::make_unique<DriverCore>(segment_, address_map::DriverSegment, options_);
    core_->Install();
    // The sound: the rhythm samples from the PMD directories, out through the host's
    // server unless the setting turns it off. Nothing the program reads depends on it.
    sound_ = std::make_unique<sound::SoundDriver>(sound::LoadDrumKit(sound::PmdDirectories()));
    sound_->SetSampleDirectories(sound::PmdDirectories());
    sound_->SetRhythmLayer(options_.rhythm_layer);
    core_->AttachSoundAhead(sound_.get());

    dir_.Unlink(dp::SocketName);  // a crashed driver's socket
    if (!Listen(error)) return false;

    timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    // After the mask: the output thread inherits it, so the signals reach only signalfd.
    const char* sound_setting = std::getenv("KOBRI_SOUND");
    if (audio_.Open(sound_setting ? sound_setting : "", static_cast<uint32_t>(sound_->host_rate())))
        lead_ = std::make_unique<SoundLead>(*sound_, audio_, static_cast<uint32_t>(sound_->host_rate()));
    signal_fd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    std::signal(SIGPIPE, SIG_IGN);
    if (timer_fd_ < 0 || signal_fd_ < 0) {
        error = "cannot set up the FM timer";
        return false;
    }
    media_.Open(*this);
    // The kernel may otherwise add 50 us of slack to every timer wake-up.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    base_ns_ = MonotonicNs();
    cycles_since_base_ = 0;
    next_check_ns_ = base_ns_ + FileCheckNs;
    // A change in the directory (the lock, the socket, the directory itself) wakes a
    // sleeping driver at once for its checks.
    watch_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const std::string watched = "/proc/self/fd/" + std::to_string(dir_.fd());
    if (watch_fd_ >= 0 && inotify_add_watch(watch_fd_, watched.c_str(),
                                            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
        close(watch_fd_);
        watch_fd_ = -1;
    }
    ArmTimer();
    undo.armed = false;
    return true;
}

bool DriverDaemon::Listen(std::string& error) {
    sockaddr_un address {};
    socklen_t length = 0;
    listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0 || !dir_.SocketAddress(dp::SocketName, address, length) ||
        bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(listen_fd_, 16) != 0) {
        error = "cannot listen on the driver's socket in " + dir_.path() + ": " + std::strerror(errno);
        return false;
    }
    // Big enough for a full music buffer in one packet.
    const int bytes = static_cast<int>(dp::MaxMessageBytes * 2);
    setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    struct stat st {};
    if (fstatat(dir_.fd(), dp::SocketName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        socket_device_ = st.st_dev;
        socket_inode_ = st.st_ino;
    }
    return true;
}

bool DriverDaemon::TakeLock(std::string& error, bool& already_resident) {
    // Not blocking and not following links: a FIFO or a link planted as the lock is refused,
    // never waited on or taken for ours.
    lock_fd_ = dir_.OpenFile(dp::LockName, O_RDWR | O_NONBLOCK);
    if (lock_fd_ < 0 && errno == ENOENT) {
        lock_fd_ = dir_.OpenFile(dp::LockName, O_RDWR | O_NONBLOCK | O_CREAT | O_EXCL, 0600);
        made_lock_ = lock_fd_ >= 0;
    }
    struct stat st {};
    if (lock_fd_ < 0 || fstat(lock_fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        const bool planted = lock_fd_ >= 0 || errno == ELOOP || errno == EISDIR || errno == ENXIO;
        error = planted ? std::string(dp::LockName) + " in " + dir_.path() +
                              " is not a regular file of yours; remove it and install again"
                        : "cannot create the lock in " + dir_.path();
        if (lock_fd_ >= 0) close(lock_fd_);
        lock_fd_ = -1;
        return false;
    }
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        already_resident = true;
        error = "a driver is already resident in " + dir_.path();
        close(lock_fd_);
        lock_fd_ = -1;
        return false;
    }
    lock_device_ = st.st_dev;
    lock_inode_ = st.st_ino;
    return true;
}

void DriverDaemon::CheckFiles() {
    // The machine directory deleted (or another put in its place): nobody can reach this
    // driver any more and a new one may start there, so this one ends.
    struct stat st {};
    if (fstat(dir_.fd(), &st) != 0 || st.st_nlink == 0 ||
        (dir_.path().starts_with('/') &&
         (lstat(dir_.path().c_str(), &st) != 0 || st.st_dev != dir_device_ || st.st_ino != dir_inode_))) {
        quit_ = true;
        return;
    }
    // The socket removed: nothing could reach the driver (programs would take it for gone
    // while it plays on), so it listens on a new one; clients already connected stay.
    // Something else put under its name: it ends, as for its directory. Only a socket still
    // missing at the next look is made again: the first may fall in the middle of the whole
    // directory's removal, which a new socket would make fail.
    if (fstatat(dir_.fd(), dp::SocketName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const bool gone = errno == ENOENT;
        if (gone && !socket_missing_) {
            socket_missing_ = true;  // looked at again at the next check, in FileCheckNs
        } else {
            socket_missing_ = false;
            const int old_listen = listen_fd_;
            std::string error;
            if (!gone || !Listen(error)) {
                if (listen_fd_ >= 0 && listen_fd_ != old_listen) close(listen_fd_);
                listen_fd_ = old_listen;
                quit_ = true;
                return;
            }
            if (old_listen >= 0) close(old_listen);
        }
    } else if (st.st_dev != socket_device_ || st.st_ino != socket_inode_) {
        quit_ = true;
        return;
    } else {
        socket_missing_ = false;
    }
    if (fstatat(dir_.fd(), dp::LockName, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == lock_device_ &&
        st.st_ino == lock_inode_)
        return;
    // The path no longer names the file we locked: lock what it names now (a file left by
    // an install we refused), or a fresh one, so that we read as resident again.
    const int old_fd = lock_fd_;
    bool resident = false;
    std::string error;
    made_lock_ = false;
    if (TakeLock(error, resident)) {
        if (old_fd >= 0) close(old_fd);
    } else {
        lock_fd_ = old_fd;  // tried again at the next check
    }
}

void DriverDaemon::Cleanup() {
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        struct stat st {};
        if (fstatat(dir_.fd(), dp::SocketName, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == socket_device_ &&
            st.st_ino == socket_inode_)
            dir_.Unlink(dp::SocketName);  // ours only
    }
    for (auto& c : clients_) close(c.fd);
    clients_.clear();
    if (segment_) {
        core_.reset();
        munmap(segment_, layout::SegmentBytes);
        segment_ = nullptr;
    }
    if (segment_fd_ >= 0) close(segment_fd_);
    segment_fd_ = -1;
    if (timer_fd_ >= 0) close(timer_fd_);
    if (watch_fd_ >= 0) close(watch_fd_);
    watch_fd_ = -1;
    if (signal_fd_ >= 0) close(signal_fd_);
    timer_fd_ = signal_fd_ = -1;
    if (lock_fd_ >= 0) {
        close(lock_fd_);  // releases the lock: from now on the driver reads as not resident
        lock_fd_ = -1;
    }
}

void DriverDaemon::ArmTimer() {
    // Periodic at the current tempo, from the exact next deadline: the kernel then wakes
    // us with no timer call per tick. Its period is the exact one rounded down to a whole
    // nanosecond, so it is re-armed on the exact deadline now and then, and at every
    // tempo change.
    next_deadline_ns_ = base_ns_ + TimerBCountsToNs(cycles_since_base_);
    armed_timer_b_ = core_->sequencer().timer_b();
    ticks_since_arm_ = 0;
    const uint64_t period = TimerBTickNs(armed_timer_b_);
    itimerspec timer {};
    timer.it_value.tv_sec = static_cast<time_t>(next_deadline_ns_ / 1'000'000'000ull);
    timer.it_value.tv_nsec = static_cast<long>(next_deadline_ns_ % 1'000'000'000ull);
    if (timer.it_value.tv_sec == 0 && timer.it_value.tv_nsec == 0) timer.it_value.tv_nsec = 1;
    timer.it_interval.tv_sec = static_cast<time_t>(period / 1'000'000'000ull);
    timer.it_interval.tv_nsec = static_cast<long>(period % 1'000'000'000ull);
    timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &timer, nullptr);
}

void DriverDaemon::Run() {
    std::vector<pollfd> fds;
    while (!quit_) {
        fds.clear();
        fds.push_back({listen_fd_, POLLIN, 0});
        fds.push_back({timer_fd_, POLLIN, 0});
        fds.push_back({signal_fd_, POLLIN, 0});
        fds.push_back({media_.fd(), media_.events(), 0});  // a negative descriptor is left out
        fds.push_back({watch_fd_, POLLIN, 0});
        for (const auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});
        int timeout_ms = media_.timeout_ms();
        if (jump_.client_id) {
            timeout_ms = 0;  // a 1Ch run goes on between the events
        } else if (timing_) {
            timeout_ms = 0;  // so does the run that times a tune
        } else if (pending_.client_id) {
            const uint64_t now = MonotonicNs();
            const int hook_ms = now >= pending_.deadline_ns ? 0 : static_cast<int>((pending_.deadline_ns - now) / 1'000'000 + 1);
            timeout_ms = timeout_ms < 0 ? hook_ms : std::min(timeout_ms, hook_ms);
        } else if (asleep_) {
            // No tick brings the file checks round: the poll does.
            const uint64_t now = MonotonicNs();
            const int check_ms = now >= next_check_ns_ ? 0 : static_cast<int>((next_check_ns_ - now) / 1'000'000 + 1);
            timeout_ms = timeout_ms < 0 ? check_ms : std::min(timeout_ms, check_ms);
        }
        const int ready = poll(fds.data(), fds.size(), timeout_ms);
        if (ready < 0 && errno != EINTR) break;
        if (pending_.client_id && MonotonicNs() >= pending_.deadline_ns) pending_ = {};
        if (fds[3].revents || media_.timeout_ms() == 0) media_.Process();
        if (fds[4].revents) {
            alignas(inotify_event) char events[4096];
            while (read(watch_fd_, events, sizeof events) > 0) {
            }
            CheckFiles();
        }
        if (asleep_) CheckFilesWhenDue(MonotonicNs());
        if (ready <= 0) {
            if (jump_.client_id) RunJumpSlice();
            else if (timing_) RunTimingSlice();
            continue;
        }
        if (fds[2].revents) {
            signalfd_siginfo info;
            while (read(signal_fd_, &info, sizeof info) == sizeof info) quit_ = true;
        }
        // Clients by id: the timer and Serve may drop some, and Accept adds.
        std::vector<uint32_t> ready_ids;
        for (size_t i = 5; i < fds.size(); ++i)
            if (fds[i].revents) ready_ids.push_back(clients_[i - 5].id);
        if (fds[1].revents) OnTimer();
        for (uint32_t id : ready_ids) {
            for (size_t i = 0; i < clients_.size(); ++i) {
                if (clients_[i].id != id) continue;
                if (!Serve(clients_[i])) Drop(i);
                break;
            }
        }
        if (fds[0].revents) Accept();
        if (jump_.client_id) RunJumpSlice();
        else if (timing_) RunTimingSlice();
    }
    Cleanup();
}

void DriverDaemon::Accept() {
    for (;;) {
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        // Only our own user's programs may talk to the driver.
        if (platform::PeerUid(fd) != static_cast<long>(geteuid())) {
            close(fd);
            continue;
        }
        if (clients_.size() >= MaxClients) {
            platform::Send(fd, dp::MessageType::Busy, 0, dp::Busy{static_cast<uint16_t>(MaxClients)}, {}, true);
            close(fd);
            continue;
        }
        const int bytes = static_cast<int>(dp::MaxMessageBytes * 2);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        Client c;
        c.fd = fd;
        c.id = next_client_id_++;
        c.hook_segment = FreeHookSegment();
        c.accepted_ns = MonotonicNs();
        next_check_ns_ = std::min(next_check_ns_, c.accepted_ns + FileCheckNs);
        clients_.push_back(c);
    }
}

uint16_t DriverDaemon::FreeHookSegment() const {
    // 2000h, 2100h, ...: below the driver's own segment, one per live client.
    for (uint16_t slot = 0;; ++slot) {
        const uint16_t segment = static_cast<uint16_t>(0x2000 + slot * 0x100);
        bool used = false;
        for (const auto& c : clients_) used = used || c.hook_segment == segment;
        if (!used) return segment;
    }
}

DriverDaemon::Client* DriverDaemon::FindClient(uint32_t id) {
    for (auto& c : clients_)
        if (c.id == id) return &c;
    return nullptr;
}

void DriverDaemon::AnswerJump(uint8_t al) {
    const PendingJump jump = jump_;
    jump_ = {};
    RegisterBlock r = jump.regs;
    r.set_al(al);
    if (al == 0) Heard(static_cast<uint8_t>(DriverFunction::SetMeasure));
    if (Client* c = FindClient(jump.client_id)) platform::Send(c->fd, dp::MessageType::Reply, jump.sequence, dp::Reply{r});
    if (jump.client_id == MediaClientId) {
        // As fast-forward and rewind do after the jump: every part unmasked.
        for (uint8_t part = 0; part < 16; ++part) {
            RegisterBlock unmask;
            unmask.set_ah(static_cast<uint8_t>(DriverFunction::MaskPart));
            unmask.set_al(static_cast<uint8_t>(0x80 + part));
            core_->Request(unmask);
        }
    }
    if (al == 0) UpdateMedia(true);
    NotifyChanged(jump.client_id);
}

void DriverDaemon::RunJumpSlice() {
    // Never past the next tick's deadline, and never long: no tick waits for the run.
    const uint64_t start = MonotonicNs();
    const uint64_t until = std::min(start + JumpSliceNs, next_deadline_ns_ > start ? next_deadline_ns_ : start);
    uint64_t now = start;
    do {
        if (const std::optional<uint8_t> answer = core_->StepJump(JumpStepTicks)) {
            AnswerJump(*answer);
            return;
        }
        now = MonotonicNs();
    } while (now < until);
}

void DriverDaemon::RunTimingSlice() {
    // As a 1Ch run's slices: never past the next tick's deadline, and never long.
    const uint64_t start = MonotonicNs();
    const uint64_t until = std::min(start + JumpSliceNs, next_deadline_ns_ > start ? next_deadline_ns_ : start);
    do {
        const DriverCore::Timing t = core_->StepTiming(JumpStepTicks * 16, LongestTimedTuneNs);
        if (t.done) {
            timing_ = false;
            media_state_.length_us = t.ns ? static_cast<int64_t>(*t.ns / 1000) : -1;
            if (t.loop_measure && t.end_measure) tune_loop_ = {*t.loop_measure, *t.end_measure};
            UpdateMedia();
            return;
        }
    } while (MonotonicNs() < until);
}

void DriverDaemon::Drop(size_t index) {
    const uint32_t id = clients_[index].id;
    close(clients_[index].fd);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
    if (pending_.client_id == id) pending_ = {};
    if (jump_.client_id == id) {
        jump_ = {};
        core_->EndJump();  // nobody waits for the run any more
    }
    if (hook_owner_ == id) {
        // The process that registered the hook is gone: nobody is hooked any more.
        hook_owner_ = 0;
        core_->ClearHook();
        NotifyChanged(0);
    }
}

bool DriverDaemon::Serve(Client& client) {
    size_t bytes = 0;
    dp::MessageHeader header;
    const ReceiveResult got = platform::ReceivePacket(client.fd, buffer_, bytes, header, 0);
    if (got == ReceiveResult::Timeout) return true;
    if (got != ReceiveResult::Message) return false;
    const uint8_t* data = buffer_.data();
    if (!client.greeted && header.type != dp::MessageType::Hello) return false;
    switch (header.type) {
    case dp::MessageType::Hello: {
        dp::Hello hello;
        if (!dp::ParsePayload(data, bytes, hello)) return false;
        client.greeted = true;
        client.pid = hello.pid;
        client.wants_changed = (hello.flags & dp::HelloWantsChanged) != 0;
        // Attached again after a reinstall: its routines stand where the old driver put
        // them, and that segment names it, even if a program that came first was given it.
        if (hello.hook_segment != 0) client.hook_segment = hello.hook_segment;
        dp::HelloReply reply;
        reply.version_byte = options_.version_byte;
        reply.board = options_.board;
        reply.pdr = options_.pdr ? 1 : 0;
        reply.hook_segment = client.hook_segment;
        reply.driver_segment = address_map::DriverSegment;
        reply.driver_pid = static_cast<uint32_t>(getpid());
        const int pass = (hello.flags & dp::HelloWantsSegment) != 0 ? segment_fd_ : -1;
        return platform::Send(client.fd, dp::MessageType::HelloReply, header.sequence, reply, {}, false, pass);
    }
    case dp::MessageType::Request:
    case dp::MessageType::PdrRequest: {
        dp::Request request;
        if (!dp::ParsePayload(data, bytes, request)) return false;
        Wake();
        RegisterBlock& r = request.regs;
        if (header.type == dp::MessageType::Request && r.ah() == static_cast<uint8_t>(DriverFunction::SetMeasure)) {
            // The silent run goes on in slices between ticks; the answer waits for its end.
            if (jump_.client_id) AnswerJump(1);  // overtaken by this one
            if (const std::optional<uint8_t> answer = core_->BeginJump(r.dx); !answer) {
                jump_ = {client.id, header.sequence, r};
                return true;
            } else {
                r.set_al(*answer);
                if (*answer == 0) Heard(r.ah());
            }
        } else if (header.type == dp::MessageType::PdrRequest) {
            core_->PdrRequest(r);
        } else {
            const bool hook_call = r.ah() == static_cast<uint8_t>(DriverFunction::SetFmHook);
            const uint8_t function = r.ah();
            core_->Request(r);
            Heard(function);
            if (hook_call) {
                // The routine lives in the process whose hook segment it is in: the
                // caller's own first, else another's (a program giving back the routine it
                // chained to); else the caller's.
                const FarPointer hook = core_->Hook();
                hook_owner_ = hook.IsNull() ? 0 : client.id;
                if (!hook.IsNull() && client.hook_segment != hook.segment)
                    for (const auto& c : clients_)
                        if (c.hook_segment == hook.segment) hook_owner_ = c.id;
                pending_ = {};
            }
        }
        const uint32_t id = client.id;
        const bool ok = platform::Send(client.fd, dp::MessageType::Reply, header.sequence, dp::Reply{r});
        NotifyChanged(id);
        return ok;
    }
    case dp::MessageType::HookDone: {
        if (pending_.client_id != client.id || pending_.sequence != header.sequence) return true;
        const uint32_t hops = pending_.hops;
        pending_ = {};
        dp::HookCall done;
        if (dp::ParsePayload(data, bytes, done)) CallChained(client, done, hops);
        return true;
    }
    case dp::MessageType::Wake:
        Wake();
        return true;
    case dp::MessageType::Watch: {
        dp::Watch watch;
        if (!dp::ParsePayload(data, bytes, watch)) return false;
        client.watch.clear();
        for (uint32_t k = 0; k < std::min<uint32_t>(watch.count, dp::MaxWatchRanges); ++k) {
            dp::WatchRange r = watch.ranges[k];
            r.bytes = static_cast<uint16_t>(std::min<uint32_t>(r.bytes, layout::SegmentBytes - r.offset));
            client.watch.push_back(r);
        }
        client.watched.clear();
        (void)WatchedChanged(client);
        return true;
    }
    case dp::MessageType::LoadMusic: {
        dp::LoadMusic load;
        if (!dp::ParsePayload(data, bytes, load)) return false;
        Wake();
        const size_t image_at = sizeof(dp::MessageHeader) + sizeof(dp::LoadMusic);
        dp::LoadReply reply;
        if (load.path_bytes > dp::MaxLoadPathBytes || bytes < image_at ||
            uint64_t{load.image_bytes} + load.path_bytes != bytes - image_at) {
            reply.status = dp::LoadStatus::Malformed;
            CopyText(reply.message, sizeof reply.message, "the file arrived damaged");
        } else {
            load.dos_name[sizeof load.dos_name - 1] = 0;
            const std::string host_path(reinterpret_cast<const char*>(data + image_at + load.image_bytes), load.path_bytes);
            sound_->SetTuneDirectory(host_path.starts_with('/') ? host_path.substr(0, host_path.rfind('/') + 1) : std::string());
            const LoadResult r = core_->LoadMusic({data + image_at, load.image_bytes}, load.dos_name, load.play != 0);
            if (r.ok) Heard(load.play != 0 ? static_cast<uint8_t>(DriverFunction::Play) : static_cast<uint8_t>(DriverFunction::Stop));
            reply.status = r.ok ? dp::LoadStatus::Ok : r.too_large ? dp::LoadStatus::TooLarge : dp::LoadStatus::Malformed;
            CopyText(reply.message, sizeof reply.message, r.message);
            if (r.ok) DescribeTune(host_path);
        }
        const bool ok = platform::Send(client.fd, dp::MessageType::LoadReply, header.sequence, reply);
        NotifyChanged(client.id);
        return ok;
    }
    case dp::MessageType::Status: {
        auto status = std::make_unique<dp::StatusReply>();
        FillStatus(*status);
        uint8_t reset = 0;
        dp::ParsePayload(data, bytes, reset);
        if (reset == 1) {
            std::fill(lateness_.begin(), lateness_.end(), 0);
            late_samples_ = late_max_us_ = 0;
        }
        return platform::Send(client.fd, dp::MessageType::StatusReply, header.sequence, *status);
    }
    case dp::MessageType::Remove: {
        dp::Remove remove;
        if (!dp::ParsePayload(data, bytes, remove)) return false;
        const bool held = hook_owner_ != 0 && !core_->Hook().IsNull() && hook_owner_ != client.id;
        dp::RemoveReply reply;
        reply.status = held && !remove.force ? dp::RemoveStatus::HookHeld : dp::RemoveStatus::Removed;
        if (reply.status == dp::RemoveStatus::Removed) quit_ = true;
        return platform::Send(client.fd, dp::MessageType::RemoveReply, header.sequence, reply);
    }
    default: return false;
    }
}

void DriverDaemon::FillStatus(dp::StatusReply& s) const {
    const Sequencer& seq = core_->sequencer();
    s.driver_pid = static_cast<uint32_t>(getpid());
    s.version_byte = options_.version_byte;
    s.board = options_.board;
    s.pdr = options_.pdr ? 1 : 0;
    s.play_state = seq.play_state();
    s.paused = core_->paused() ? 1 : 0;
    s.fade_level = core_->fade_level();
    s.timer_b = seq.timer_b();
    s.hook_held = hook_owner_ != 0 ? 1 : 0;
    s.measure = seq.measure();
    s.measure_position = seq.measure_position();
    s.clients = static_cast<uint8_t>(clients_.empty() ? 0 : clients_.size() - 1);  // not the one asking
    s.ticks = ticks_;
    s.late_samples = late_samples_;
    s.late_max_us = late_max_us_;
    uint32_t seen = 0;
    bool have_p50 = false;
    for (size_t i = 0; i < lateness_.size() && late_samples_ > 0; ++i) {
        seen += lateness_[i];
        if (!have_p50 && seen * 2 >= late_samples_) {
            s.late_p50_us = static_cast<uint32_t>(i * 10);
            have_p50 = true;
        }
        if (uint64_t{seen} * 100 >= uint64_t{late_samples_} * 99) {
            s.late_p99_us = static_cast<uint32_t>(i * 10);
            break;
        }
    }
    CopyText(s.file_name, sizeof s.file_name, core_->file_name());
    for (int n = 1; n <= 4; ++n) CopyText(s.memo[n - 1], sizeof s.memo[n - 1], core_->Memo(n));
    CopyText(s.sound, sizeof s.sound, audio_.description());
    s.sound_latency_ms = lead_ ? lead_->latency_ms() : 0;
    s.sound_underruns = audio_.underruns();
    s.sound_dropped_frames = lead_ ? lead_->dropped_frames() : 0;
    CopyText(s.media, sizeof s.media, media_.description());
}

void DriverDaemon::OnTimer() {
    uint64_t expirations = 0;
    if (read(timer_fd_, &expirations, sizeof expirations) < 0 && errno != EAGAIN) return;
    uint64_t now = MonotonicNs();
    if (now > next_deadline_ns_ + MaxCatchUpNs) {
        base_ns_ = now;
        cycles_since_base_ = 0;
        next_deadline_ns_ = now;
    }
    // The kernel's rounded period may wake us a few nanoseconds before the exact deadline.
    constexpr uint64_t EarlyNs = 2000;
    while (now + EarlyNs >= next_deadline_ns_) {
        RecordLateness(now > next_deadline_ns_ ? now - next_deadline_ns_ : 0);
        TickOnce(now);
        ++ticks_since_arm_;
        // The period that follows is the one of the tempo this tick left.
        cycles_since_base_ += TimerBCountsPerTick(core_->sequencer().timer_b());
        next_deadline_ns_ = base_ns_ + TimerBCountsToNs(cycles_since_base_);
        now = MonotonicNs();
    }
    if (quiet_ticks_ > dp::HookRestTicks && !jump_.client_id) {
        // Every routine has drawn all there was (or none is hooked) and nothing moves:
        // the timer stops until a request or a new hook.
        asleep_ = true;
        const itimerspec off {};
        timerfd_settime(timer_fd_, 0, &off, nullptr);
    } else if (core_->sequencer().timer_b() != armed_timer_b_ || ticks_since_arm_ >= 1000) {
        ArmTimer();
    }
    CheckFilesWhenDue(now);
}

void DriverDaemon::CheckFilesWhenDue(uint64_t now_ns) {
    if (now_ns < next_check_ns_) return;
    CheckFiles();
    DropSilent(now_ns);
    bool silent = false;  // a connection yet to say hello, to be let go in time
    for (const auto& c : clients_) silent = silent || !c.greeted;
    next_check_ns_ = now_ns + (asleep_ && watch_fd_ >= 0 && !silent && !socket_missing_ ? AsleepCheckNs : FileCheckNs);
}

void DriverDaemon::Heard(uint8_t function) {
    if (lead_) lead_->Requested(*core_, function, MonotonicNs(), next_deadline_ns_);
}

void DriverDaemon::Wake() {
    quiet_ticks_ = 0;
    if (!asleep_) return;
    asleep_ = false;
    base_ns_ = MonotonicNs();
    next_check_ns_ = std::min(next_check_ns_, base_ns_ + FileCheckNs);
    cycles_since_base_ = 0;
    ArmTimer();
}

void DriverDaemon::DropSilent(uint64_t now_ns) {
    for (size_t i = clients_.size(); i-- > 0;)
        if (!clients_[i].greeted && now_ns - clients_[i].accepted_ns > HelloWaitNs) Drop(i);
}

void DriverDaemon::RecordLateness(uint64_t late_ns) {
    const uint64_t us = late_ns / 1000;
    ++lateness_[std::min<size_t>(us / 10, lateness_.size() - 1)];
    ++late_samples_;
    late_max_us_ = std::max(late_max_us_, static_cast<uint32_t>(std::min<uint64_t>(us, UINT32_MAX)));
}

void DriverDaemon::TickOnce(uint64_t now_ns) {
    const bool changed = core_->Tick();
    ++ticks_;
    if (lead_ && !audio_.active()) lead_.reset();  // the server went away: silent from here on
    if (lead_) lead_->Follow(*core_, now_ns);
    const FarPointer hook = core_->Hook();
    uint32_t called = 0;
    // A call still out when the next tick comes makes that tick lost for the routine. After
    // a long quiet spell the routine has nothing left to draw: no call until a change.
    quiet_ticks_ = changed ? 0 : quiet_ticks_ + 1;
    if (!hook.IsNull() && hook_owner_ != 0 && pending_.client_id == 0 && quiet_ticks_ <= dp::HookRestTicks) {
        if (Client* owner = FindClient(hook_owner_)) {
            const uint32_t sequence = next_sequence_++;
            if (platform::Send(owner->fd, dp::MessageType::HookCall, sequence, dp::HookCall{hook, ticks_, {}}, {}, true)) {
                pending_ = {owner->id, sequence, now_ns + HookWaitNs};
                called = owner->id;
            }
        }
    }
    // A stopped or silent tick changes nothing a program shows: no one is woken for it.
    if (changed) NotifyChanged(called);
}

void DriverDaemon::CallChained(const Client& from, const dp::HookCall& done, uint32_t hops) {
    // A routine chained to itself, or a chain longer than there are programs, goes no further.
    if (done.chain.IsNull() || done.chain == done.hook || hops >= clients_.size()) return;
    for (const Client& c : clients_) {
        if (c.id == from.id || c.hook_segment != done.chain.segment) continue;
        const uint32_t sequence = next_sequence_++;
        if (platform::Send(c.fd, dp::MessageType::HookCall, sequence, dp::HookCall{done.chain, done.tick, {}}, {}, true))
            pending_ = {c.id, sequence, MonotonicNs() + HookWaitNs, hops + 1};
        return;
    }
}

void DriverDaemon::NotifyChanged(uint32_t except_id) {
    UpdateMedia();
    const uint32_t sequence = next_sequence_++;
    for (auto& c : clients_) {
        if (!c.wants_changed || c.id == except_id) continue;
        if (!c.watch.empty() && !WatchedChanged(c)) continue;
        // Never blocks: a client that does not read its socket just misses wake-ups.
        platform::Send(c.fd, dp::MessageType::Changed, sequence, core_->generation(), {}, true);
    }
}

bool DriverDaemon::WatchedChanged(Client& client) {
    uint8_t* segment = core_->segment();
    bool changed = client.watched.empty();
    size_t i = 0;
    for (const auto& r : client.watch)
        for (uint32_t k = 0; k < r.bytes; ++k, ++i) {
            const uint8_t now = std::atomic_ref<uint8_t>(segment[r.offset + k]).load(std::memory_order_relaxed);
            if (i >= client.watched.size()) {
                client.watched.push_back(now);
            } else if (client.watched[i] != now) {
                client.watched[i] = now;
                if (now >= r.from) changed = true;
            }
        }
    return changed;
}

void DriverDaemon::MediaRequest(DriverFunction function, uint8_t al, uint16_t dx) {
    Wake();
    RegisterBlock r;
    r.set_ah(static_cast<uint8_t>(function));
    r.set_al(al);
    r.dx = dx;
    core_->Request(r);
    Heard(static_cast<uint8_t>(function));
    NotifyChanged(0);
}

void DriverDaemon::MediaPlay() {
    const Sequencer& seq = core_->sequencer();
    if (seq.paused()) MediaRequest(DriverFunction::Resume);
    else if (!seq.playing()) MediaRequest(DriverFunction::Play);
}

void DriverDaemon::MediaPause() {
    const Sequencer& seq = core_->sequencer();
    if (seq.playing() && !seq.paused()) MediaRequest(DriverFunction::Pause);
}

void DriverDaemon::MediaPlayPause() {
    const Sequencer& seq = core_->sequencer();
    if (seq.paused()) MediaRequest(DriverFunction::Resume);
    else if (seq.playing()) MediaRequest(DriverFunction::Pause);
    else MediaRequest(DriverFunction::Play);
}

void DriverDaemon::MediaStop() {
    if (core_->sequencer().playing()) MediaRequest(DriverFunction::Stop);
}

void DriverDaemon::MediaSeek(int64_t offset_us) {
    const Sequencer& seq = core_->sequencer();
    const uint64_t measure_ns = uint64_t{seq.measure_length()} * core_->TickPeriodNs();
    if (!seq.playing() || offset_us == 0 || measure_ns == 0) return;
    int64_t measures = std::llround(static_cast<double>(offset_us) * 1000.0 / static_cast<double>(measure_ns));
    if (measures == 0) measures = offset_us > 0 ? 1 : -1;
    int64_t target = std::clamp<int64_t>(int64_t{seq.measure()} + measures, 0, 0xFFFF);
    // Past the loop's last measure the counter is back in the loop: so is the target.
    if (tune_loop_ && target >= tune_loop_->second)
        target = tune_loop_->first + (target - tune_loop_->first) % (tune_loop_->second - tune_loop_->first);
    if (target == seq.measure()) return;
    Wake();
    // A jump under way for a program is overtaken, as a newer program's 1Ch would.
    if (jump_.client_id) AnswerJump(1);
    RegisterBlock r;
    r.set_ah(static_cast<uint8_t>(DriverFunction::SetMeasure));
    r.dx = static_cast<uint16_t>(target);
    jump_ = {MediaClientId, 0, r};
    if (const std::optional<uint8_t> answer = core_->BeginJump(r.dx)) AnswerJump(*answer);
}

void DriverDaemon::MediaSetPosition(int64_t position_us) { MediaSeek(position_us - MediaPosition()); }

void DriverDaemon::MediaSetFadeLevel(uint8_t level) { MediaRequest(DriverFunction::SetVolumeDown, level); }

int64_t DriverDaemon::MediaPosition() {
    return static_cast<int64_t>(TimerBCountsToNs(core_->sequencer().elapsed_counts()) / 1000);
}

void DriverDaemon::DescribeTune(const std::string& host_path) {
    MediaState& s = media_state_;
    ++s.track;
    if (s.track == 0) s.track = 1;
    s.title = MemoToUtf8(core_->Memo(1));
    s.artist = MemoToUtf8(core_->Memo(2));
    s.arranger = MemoToUtf8(core_->Memo(3));
    s.url = host_path.starts_with('/') ? FileUrl(host_path) : std::string();
    // Its length (or its loop) comes once the silent run that times it is over.
    s.length_us = -1;
    tune_loop_.reset();
    core_->BeginTiming();
    timing_ = true;
}

void DriverDaemon::UpdateMedia(bool jumped) {
    const Sequencer& seq = core_->sequencer();
    media_state_.status = !seq.playing() ? MediaStatus::Stopped : seq.paused() ? MediaStatus::Paused : MediaStatus::Playing;
    media_state_.fade_level = core_->fade_level();
    media_.Update(media_state_);
    const int64_t position = MediaPosition();
    if (jumped || position < media_position_us_) media_.Seeked(position);
    media_position_us_ = position;
}

}  // namespace kobri::standin
