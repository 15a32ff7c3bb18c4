#include "platform/host/driver_client.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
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

// A driver that takes longer than this to answer is treated as gone for this request.
constexpr auto ReplyTimeout = std::chrono::seconds(2);

void NullResults(RegisterBlock& r) {
    r.set_al(0);
    r.ds = 0;
    r.dx = 0;
}

class NotResident final : public HostDriver {
public:
    bool resident() const override { return false; }
    uint16_t hook_segment() const override { return 0; }
    void Detach() override {}
};

class Connected final : public HostDriver {
public:
    Connected(Machine& machine, int fd, uint8_t* segment, const dp::HelloReply& hello)
        : machine_(machine), fd_(fd), segment_(segment), hello_(hello) {
        const uint32_t first = Memory::Linear(address_map::DriverSegment, 0) / Memory::PageBytes;
        for (uint32_t i = 0; i < layout::SegmentBytes / Memory::PageBytes; ++i)
            machine_.memory().MapPage(first + i, segment_ + i * Memory::PageBytes);
        const FarPointer pmd{address_map::DriverSegment, layout::PmdEntry};
        machine_.PlaceRoutine(pmd, [this](RegisterBlock& r) { Request(r); });
        machine_.SetVector(0x60, pmd);
        if (hello_.pdr) {
            machine_.SetVector(0x63, {address_map::DriverSegment, layout::PdrSignature});
            const FarPointer pdr{address_map::DriverSegment, layout::PdrEntry};
            machine_.PlaceRoutine(pdr, [this](RegisterBlock& r) { Call(dp::MessageType::PdrRequest, r); });
            machine_.SetVector(0x64, pdr);
        }
        if (hello_.hook_segment != 0) machine_.set_hook_segment(hello_.hook_segment);
        reader_ = std::thread([this] { ReadLoop(); });
    }

    ~Connected() override { Detach(); }

    bool resident() const override { return alive_.load(std::memory_order_acquire); }
    uint16_t hook_segment() const override { return hello_.hook_segment; }

    void Detach() override {
        if (fd_ < 0) return;
        shutdown(fd_, SHUT_RDWR);
        if (reader_.joinable()) reader_.join();
        close(fd_);
        fd_ = -1;
        alive_.store(false, std::memory_order_release);
        machine_.SetVector(0x60, {});
        machine_.RemoveRoutine({address_map::DriverSegment, layout::PmdEntry});
        if (hello_.pdr) {
            machine_.SetVector(0x63, {});
            machine_.SetVector(0x64, {});
            machine_.RemoveRoutine({address_map::DriverSegment, layout::PdrEntry});
        }
        const uint32_t first = Memory::Linear(address_map::DriverSegment, 0) / Memory::PageBytes;
        for (uint32_t i = 0; i < layout::SegmentBytes / Memory::PageBytes; ++i)
            machine_.memory().MapPage(first + i, nullptr);
        munmap(segment_, layout::SegmentBytes);
        segment_ = nullptr;
    }

private:
    uint8_t SegmentByte(uint16_t offset) const {
        return std::atomic_ref<uint8_t>(segment_[offset]).load(std::memory_order_relaxed);
    }

    // Requests that only read what the segment holds are answered here: the program polls
    // 21h and 08h at every pass of its busy loop.
    void Request(RegisterBlock& r) {
        if (!resident()) return NullResults(r);
        switch (static_cast<DriverFunction>(r.ah())) {
        case DriverFunction::GetVolumeDown: r.set_al(SegmentByte(layout::DriverWorkBase + layout::work::FadeLevel)); return;
        case DriverFunction::GetBoard: r.set_al(hello_.board); return;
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
        if (!resident()) return NullResults(r);
        const uint32_t sequence = ++next_sequence_;
        if (!Send(fd_, type, sequence, dp::Request{r})) {
            alive_.store(false, std::memory_order_release);
            return NullResults(r);
        }
        const bool answered = reply_cv_.wait_for(lock, ReplyTimeout, [&] {
            return reply_sequence_ == sequence || !resident();
        });
        if (!answered || reply_sequence_ != sequence) return NullResults(r);
        r = reply_;
    }

    bool NextIsHookCall() const {
        dp::MessageHeader next;
        const ssize_t got = recv(fd_, &next, sizeof next, MSG_PEEK | MSG_DONTWAIT);
        return got == static_cast<ssize_t>(sizeof next) && next.magic == dp::Magic &&
               next.type == dp::MessageType::HookCall;
    }

    void ReadLoop() {
        std::vector<uint8_t> buffer;
        for (;;) {
            size_t bytes = 0;
            dp::MessageHeader header;
            const ReceiveResult got = ReceivePacket(fd_, buffer, bytes, header, -1);
            if (got == ReceiveResult::Closed) break;
            if (got != ReceiveResult::Message) continue;
            switch (header.type) {
            case dp::MessageType::Reply: {
                dp::Reply reply;
                if (!dp::ParsePayload(buffer.data(), bytes, reply)) break;
                std::lock_guard lock(mutex_);
                reply_ = reply.regs;
                reply_sequence_ = header.sequence;
                reply_cv_.notify_all();
                break;
            }
            case dp::MessageType::HookCall: {
                dp::HookCall call;
                if (!dp::ParsePayload(buffer.data(), bytes, call)) break;
                // Calls that queued up while interrupts were disabled here are stale: only
                // the newest runs, as a busy routine loses the ticks that find it busy.
                if (NextIsHookCall()) break;
                {
                    InterruptsOff cli(machine_);
                    RegisterBlock regs;
                    machine_.CallFar(call.hook, regs);
                }
                Send(fd_, dp::MessageType::HookDone, header.sequence, call);
                // The routine's drawing goes to the renderer on its own; the program's
                // loop wakes only for a field it compares.
                if (machine_.DriverChangeMatters()) machine_.Wake();
                break;
            }
            case dp::MessageType::Changed:
                if (machine_.DriverChangeMatters()) machine_.Wake();
                break;
            default: break;
            }
        }
        {
            std::lock_guard lock(mutex_);
            alive_.store(false, std::memory_order_release);
            reply_cv_.notify_all();
        }
        machine_.Wake();
    }

    Machine& machine_;
    int fd_;
    uint8_t* segment_;
    dp::HelloReply hello_;
    std::atomic<bool> alive_ = true;
    std::thread reader_;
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
    MachineDir dir;
    std::string why;
    if (MachineDir::Open(settings.machine_dir, dir, &why) != MachineDirStatus::Ok) return Refuse(message, why);
    if (!DriverLockHeld(dir)) return Refuse(message, "no driver holds the lock in " + dir.path());

    const int seg_fd = dir.OpenFile(dp::SegmentName, O_RDWR);
    if (seg_fd < 0) return Refuse(message, "the driver's segment cannot be opened");
    struct stat st {};
    if (fstat(seg_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != layout::SegmentBytes ||
        st.st_uid != geteuid()) {
        close(seg_fd);
        return Refuse(message, "the driver's segment is not what it should be");
    }
    void* map = mmap(nullptr, layout::SegmentBytes, PROT_READ | PROT_WRITE, MAP_SHARED, seg_fd, 0);
    close(seg_fd);
    if (map == MAP_FAILED) return Refuse(message, "the driver's segment cannot be mapped");

    dp::HelloReply hello;
    GreetResult greeted = GreetResult::NoAnswer;
    const int fd = GreetDriver(dir, dp::HelloWantsChanged, hello, greeted, 2000);
    if (fd < 0) {
        munmap(map, layout::SegmentBytes);
        return Refuse(message, greeted == GreetResult::Busy ? DriverBusyText : "the driver does not answer");
    }
    return std::make_unique<Connected>(machine, fd, static_cast<uint8_t*>(map), hello);
}

}  // namespace kobri::platform
