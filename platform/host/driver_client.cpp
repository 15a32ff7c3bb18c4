#include "platform/host/driver_client.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/address_map.h"
#include "platform/driver_socket.h"
#include "platform/machine_dir.h"
#include "platform/driver_interface.h"

namespace kobri::platform {

namespace {

namespace dp = driver_protocol;
using namespace std::chrono_literals;

// A driver answers within microseconds; one that has not answered in this long is not
// waited for any more in this request, and the program goes on with null results.
constexpr auto ReplyBound = 200ms;
// After a host quit the program only gives things back: a request waits this long at most.
constexpr auto QuitReplyBound = 20ms;
// A wait looks at the host quit this often.
constexpr auto WaitSlice = 5ms;
// Misses in a row after which the driver counts as gone until it is heard from again.
constexpr int MissesForGone = 2;
// While no driver is there, this often the directory is looked at for one installed again.
constexpr int ReinstallPollMs = 250;
// How long attaching waits for the driver's greeting.
constexpr int HelloTimeoutMs = 2000;
constexpr int ReattachHelloTimeoutMs = 250;

void NullResults(RegisterBlock& r) {
    r.set_al(0);
    r.ds = 0;
    r.dx = 0;
}

// One session with a driver: its socket, its shared segment mapped here, its greeting.
struct Link {
    int fd = -1;
    uint8_t* segment = nullptr;
    dp::HelloReply hello;
};

void CloseLink(Link& link) {
    if (link.fd >= 0) close(link.fd);
    if (link.segment) munmap(link.segment, layout::SegmentBytes);
    link = {};
}

// The segment must be the driver's sealed memory file, of the full size: a mapping of a
// file that can shrink would kill this process with SIGBUS when it does.
bool SegmentUsable(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != layout::SegmentBytes) return false;
    const int seals = fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) == (F_SEAL_SHRINK | F_SEAL_GROW);
}

// Connects to the driver of `path` and maps its segment. False, with `why`, when no driver
// is resident there or it does not answer within `timeout_ms`. `hook_segment`: where the
// program's routines stand already (0 the first time).
bool OpenLink(const std::string& path, int timeout_ms, Link& link, std::string& why, uint16_t hook_segment = 0) {
    MachineDir dir;
    if (MachineDir::Open(path, dir, &why) != MachineDirStatus::Ok) return false;
    if (!DriverLockHeld(dir)) {
        why = "no driver holds the lock in " + dir.path();
        return false;
    }
    GreetResult greeted = GreetResult::NoAnswer;
    int segment_fd = -1;
    link.fd = GreetDriver(dir, dp::HelloWantsChanged | dp::HelloWantsSegment, link.hello, greeted, timeout_ms,
                          &segment_fd, hook_segment);
    if (link.fd < 0) {
        why = greeted == GreetResult::Busy ? DriverBusyText : "the driver does not answer";
        return false;
    }
    if (segment_fd < 0 || !SegmentUsable(segment_fd)) {
        if (segment_fd >= 0) close(segment_fd);
        CloseLink(link);
        why = "the driver's segment is not what it should be";
        return false;
    }
    void* map = mmap(nullptr, layout::SegmentBytes, PROT_READ | PROT_WRITE, MAP_SHARED, segment_fd, 0);
    close(segment_fd);
    if (map == MAP_FAILED) {
        CloseLink(link);
        why = "the driver's segment cannot be mapped";
        return false;
    }
    link.segment = static_cast<uint8_t*>(map);
    return true;
}

class NotResident final : public HostDriver {
public:
    bool resident() const override { return false; }
    uint16_t hook_segment() const override { return 0; }
    void Detach() override {}
};

// The program's side of a driver: one link at a time. When the driver goes (or stops
// answering), the driver's segment shows a driver at rest (stopped, no file, no memo) and
// every request returns null results at once; a driver installed again in the same
// directory is attached without a restart.
class Connected final : public HostDriver {
public:
    Connected(Machine& machine, std::string path, Link link)
        : machine_(machine), path_(std::move(path)), link_(link), hook_segment_(link.hello.hook_segment) {
        at_rest_[layout::DriverWorkBase + layout::work::PlayState] = 0xFF;
        board_ = link_.hello.board;
        stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        MapSegment(link_.segment);
        const FarPointer pmd{address_map::DriverSegment, layout::PmdEntry};
        machine_.PlaceRoutine(pmd, [this](RegisterBlock& r) { Request(r); });
        machine_.SetVector(0x60, pmd);
        SetPdrVectors(link_.hello.pdr != 0);
        if (hook_segment_ != 0) machine_.set_hook_segment(hook_segment_);
        thread_ = std::thread([this] { Run(); });
        machine_.SetDriverWatchListener([this](const std::vector<Machine::WatchRange>& ranges) { SendWatch(ranges); });
        machine_.SetHookResumeListener([this] { SendWake(); });
    }

    ~Connected() override { Detach(); }

    bool resident() const override {
        return up_.load(std::memory_order_acquire) && !unresponsive_.load(std::memory_order_acquire);
    }
    uint16_t hook_segment() const override { return hook_segment_; }

    void Detach() override {
        if (detached_) return;
        detached_ = true;
        machine_.SetDriverWatchListener({});
        machine_.SetHookResumeListener({});
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            if (link_.fd >= 0) shutdown(link_.fd, SHUT_RDWR);
            reply_cv_.notify_all();
        }
        const uint64_t one = 1;
        (void)!write(stop_fd_, &one, sizeof one);
        if (thread_.joinable()) thread_.join();
        up_.store(false, std::memory_order_release);
        machine_.SetVector(0x60, {});
        machine_.RemoveRoutine({address_map::DriverSegment, layout::PmdEntry});
        SetPdrVectors(false);
        MapSegment(nullptr);
        CloseLink(link_);
        for (uint8_t* segment : retired_) munmap(segment, layout::SegmentBytes);
        retired_.clear();
        close(stop_fd_);
    }

private:
    // The driver is told which of its bytes this program compares, so that a tick that
    // moves none of them sends no notice at all. Kept, and told again to a driver
    // installed anew.
    void SendWake() {
        std::lock_guard lock(mutex_);
        if (up_ && link_.fd >= 0) Send(link_.fd, dp::MessageType::Wake, ++next_sequence_, char{0});
    }

    void SendWatch(const std::vector<Machine::WatchRange>& ranges) {
        dp::Watch watch;
        const uint32_t base = Memory::Linear(address_map::DriverSegment, 0);
        for (const auto& r : ranges) {
            if (r.linear < base || r.linear >= base + layout::SegmentBytes || watch.count >= dp::MaxWatchRanges) continue;
            watch.ranges[watch.count++] = {static_cast<uint16_t>(r.linear - base), r.bytes, r.from};
        }
        if (watch.count != ranges.size()) watch.count = 0;  // a range elsewhere: every notice
        std::lock_guard lock(mutex_);
        watch_ = watch;
        if (up_ && link_.fd >= 0) Send(link_.fd, dp::MessageType::Watch, ++next_sequence_, watch_);
    }

    // Through the machine's memory: the pages may be switched to the image at rest at any
    // moment, and a segment once mapped stays mapped until Detach, so this never faults.
    uint8_t SegmentByte(uint16_t offset) const {
        return machine_.memory().ReadByte(Memory::Linear(address_map::DriverSegment, offset));
    }

    // `backing` null: the machine's own memory again.
    void MapSegment(uint8_t* backing) {
        const uint32_t first = Memory::Linear(address_map::DriverSegment, 0) / Memory::PageBytes;
        for (uint32_t i = 0; i < layout::SegmentBytes / Memory::PageBytes; ++i)
            machine_.memory().MapPage(first + i, backing ? backing + i * Memory::PageBytes : nullptr);
    }

    void SetPdrVectors(bool pdr) {
        const FarPointer entry{address_map::DriverSegment, layout::PdrEntry};
        if (pdr == pdr_vectors_) return;
        pdr_vectors_ = pdr;
        if (pdr) {
            machine_.SetVector(0x63, {address_map::DriverSegment, layout::PdrSignature});
            machine_.PlaceRoutine(entry, [this](RegisterBlock& r) { Call(dp::MessageType::PdrRequest, r); });
            machine_.SetVector(0x64, entry);
        } else {
            machine_.SetVector(0x63, {});
            machine_.SetVector(0x64, {});
            machine_.RemoveRoutine(entry);
        }
    }

    // Requests that only read what the segment holds are answered here: the program polls
    // 21h and 08h at every pass of its busy loop.
    void Request(RegisterBlock& r) {
        if (!resident()) return NullResults(r);
        switch (static_cast<DriverFunction>(r.ah())) {
        case DriverFunction::GetVolumeDown: r.set_al(SegmentByte(layout::DriverWorkBase + layout::work::FadeLevel)); return;
        case DriverFunction::GetBoard: r.set_al(board_.load(std::memory_order_relaxed)); return;
        case DriverFunction::GetWorkAddresses:
            r.ds = address_map::DriverSegment;
            r.dx = layout::PartTable;
            return;
        case DriverFunction::GetFileNameText:
            r.ds = address_map::DriverSegment;
            r.dx = layout::DriverWorkBase + layout::work::FileName;
            return;
        default: Call(dp::MessageType::Request, r); return;
        }
    }

    void Call(dp::MessageType type, RegisterBlock& r) {
        std::unique_lock lock(mutex_);
        if (!resident() || link_.fd < 0) return NullResults(r);
        const RegisterBlock asked = r;
        const uint32_t sequence = ++next_sequence_;
        if (!Send(link_.fd, type, sequence, dp::Request{r})) return NullResults(r);
        // Every wait returns at once on a host quit; after one, requests are still sent
        // (shutdown gives the hook back) but barely waited for.
        const bool quitting = machine_.HostQuitRequested();
        const auto deadline = std::chrono::steady_clock::now() + (quitting ? QuitReplyBound : ReplyBound);
        bool timed_out = false;
        while (reply_sequence_ != sequence && up_ && !unresponsive_ && !stop_) {
            if (!quitting && machine_.HostQuitRequested()) break;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                timed_out = true;
                break;
            }
            reply_cv_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(WaitSlice, deadline - now));
        }
        if (reply_sequence_ == sequence) {
            misses_ = 0;
            r = reply_;
            if (type == dp::MessageType::Request && static_cast<DriverFunction>(asked.ah()) == DriverFunction::SetFmHook)
                hook_ = {asked.ds, asked.dx};
            return;
        }
        NullResults(r);
        if (timed_out && ++misses_ >= MissesForGone) {
            // Treated as gone until it is heard from again.
            unresponsive_.store(true, std::memory_order_release);
            MapSegment(at_rest_.data());
            machine_.Wake();
        }
    }

    // Anything well formed from the driver: it answers again. Under the mutex.
    void HeardFromDriver() {
        if (!unresponsive_.load(std::memory_order_acquire)) return;
        unresponsive_.store(false, std::memory_order_release);
        misses_ = MissesForGone - 1;  // one more miss and it is gone again
        MapSegment(link_.segment);
        machine_.Wake();
    }

    bool NextIsHookCall(int fd) const {
        dp::MessageHeader next;
        const ssize_t got = recv(fd, &next, sizeof next, MSG_PEEK | MSG_DONTWAIT);
        return got == static_cast<ssize_t>(sizeof next) && next.magic == dp::Magic &&
               next.type == dp::MessageType::HookCall;
    }

    void ReadLoop(int fd) {
        std::vector<uint8_t> buffer;
        for (;;) {
            size_t bytes = 0;
            dp::MessageHeader header;
            const ReceiveResult got = ReceivePacket(fd, buffer, bytes, header, -1);
            if (got == ReceiveResult::Closed) return;
            if (got != ReceiveResult::Message) continue;
            switch (header.type) {
            case dp::MessageType::Reply: {
                dp::Reply reply;
                if (!dp::ParsePayload(buffer.data(), bytes, reply)) break;
                std::lock_guard lock(mutex_);
                HeardFromDriver();
                reply_ = reply.regs;
                reply_sequence_ = header.sequence;
                reply_cv_.notify_all();
                break;
            }
            case dp::MessageType::HookCall: {
                dp::HookCall call;
                if (!dp::ParsePayload(buffer.data(), bytes, call)) break;
                {
                    std::lock_guard lock(mutex_);
                    HeardFromDriver();
                }
                // Calls that queued up while interrupts were disabled here are stale: only
                // the newest runs, as a busy routine loses the ticks that find it busy.
                if (NextIsHookCall(fd)) break;
                {
                    InterruptsOff cli(machine_);
                    Memory::InterruptTime at_interrupt_time;
                    RegisterBlock regs;
                    (void)Machine::TakeUnplacedCall();
                    machine_.CallFar(call.hook, regs);
                    // A routine it chained to that is not ours is another program's: the
                    // driver calls it there.
                    call.chain = Machine::TakeUnplacedCall();
                }
                Send(fd, dp::MessageType::HookDone, header.sequence, call);
                // The routine's drawing goes to the renderer on its own; the program's
                // loop wakes only for a field it compares.
                if (machine_.DriverChangeMatters()) machine_.Wake();
                break;
            }
            case dp::MessageType::Changed: {
                std::lock_guard lock(mutex_);
                HeardFromDriver();
                if (machine_.DriverChangeMatters()) machine_.Wake();
                break;
            }
            default: break;
            }
        }
    }

    // The reader: one link after another, for as long as the object lives.
    void Run() {
        for (;;) {
            ReadLoop(link_.fd);
            {
                // The driver is gone: the program sees a driver at rest from now on.
                std::lock_guard lock(mutex_);
                up_.store(false, std::memory_order_release);
                unresponsive_.store(false, std::memory_order_release);
                MapSegment(at_rest_.data());
                // The old mapping stays until Detach: the main thread may be reading
                // through a page it looked up a moment ago.
                retired_.push_back(link_.segment);
                link_.segment = nullptr;
                CloseLink(link_);
                reply_cv_.notify_all();
            }
            machine_.Wake();
            if (!AwaitReinstall()) return;
        }
    }

    // Waits for a driver installed again in the directory and attaches it. False when the
    // object is being detached.
    bool AwaitReinstall() {
        for (;;) {
            pollfd p{stop_fd_, POLLIN, 0};
            const int ready = poll(&p, 1, ReinstallPollMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready != 0) return false;
            // Only a directory that is there: looking must not make one that was deleted.
            struct stat st {};
            if (stat(path_.c_str(), &st) != 0) continue;
            Link link;
            std::string why;
            // The routines stay where they are: the new driver is told their segment, so a
            // program that reached it first (pmp) is never taken for their owner.
            if (!OpenLink(path_, ReattachHelloTimeoutMs, link, why, hook_segment_)) continue;
            std::lock_guard lock(mutex_);
            if (stop_) {
                CloseLink(link);
                return false;
            }
            link_ = link;
            board_ = link_.hello.board;
            misses_ = 0;
            MapSegment(link_.segment);
            SetPdrVectors(link_.hello.pdr != 0);
            // The routine the program hooked to the old driver's timer goes on the new one.
            if (!hook_.IsNull()) {
                RegisterBlock r;
                r.set_ah(static_cast<uint8_t>(DriverFunction::SetFmHook));
                r.ds = hook_.segment;
                r.dx = hook_.offset;
                Send(link_.fd, dp::MessageType::Request, ++next_sequence_, dp::Request{r});
            }
            if (watch_.count != 0) Send(link_.fd, dp::MessageType::Watch, ++next_sequence_, watch_);
            up_.store(true, std::memory_order_release);
            machine_.Wake();
            return true;
        }
    }

    Machine& machine_;
    const std::string path_;
    Link link_;
    const uint16_t hook_segment_;  // where the program placed its routines, at start-up
    dp::Watch watch_;              // the bytes the program compares, under the mutex
    std::array<uint8_t, layout::SegmentBytes> at_rest_ = {};
    std::vector<uint8_t*> retired_;
    std::atomic<uint8_t> board_ = 0;  // function 09h's answer, read without the mutex
    std::atomic<bool> up_ = true;
    std::atomic<bool> unresponsive_ = false;
    bool stop_ = false;
    bool detached_ = false;
    bool pdr_vectors_ = false;
    int stop_fd_ = -1;
    int misses_ = 0;
    FarPointer hook_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable reply_cv_;
    uint32_t next_sequence_ = 0;
    uint32_t reply_sequence_ = 0;
    RegisterBlock reply_;
};

std::unique_ptr<HostDriver> Refuse(std::string* message, std::string why) {
    if (message) *message = std::move(why);
    return std::make_unique<NotResident>();
}

}  // namespace

std::unique_ptr<HostDriver> AttachHostDriver(Machine& machine, const Settings& settings, std::string* message) {
    Link link;
    std::string why;
    if (!OpenLink(settings.machine_dir, HelloTimeoutMs, link, why)) return Refuse(message, why);
    return std::make_unique<Connected>(machine, settings.machine_dir, link);
}

}  // namespace kobri::platform
