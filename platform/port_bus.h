// The I/O port bus. Devices claim ports; an unclaimed port reads FFh (open bus) and
// swallows writes. Unclaimed accesses are counted, so a test can see a stray port.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kobri::platform {

// The contract every device model keeps. Ports are dispatched here; the device never
// sees threads, terminals or sockets.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual void Reset() {}
    virtual uint8_t In(uint16_t port) = 0;
    virtual void Out(uint16_t port, uint8_t value) = 0;
};

// One port access, as a deterministic test records them.
struct PortAccess {
    bool out = false;
    uint16_t port = 0;
    uint8_t value = 0;
    friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

class PortBus {
public:
    static constexpr uint8_t OpenBus = 0xFF;

    PortBus();

    void Claim(uint16_t port, PortDevice* device) { devices_[port] = device; }
    void Release(uint16_t port) { devices_[port] = nullptr; }
    // The device that claimed `port`, or null (for a walk over every device attached).
    PortDevice* DeviceAt(uint16_t port) const { return devices_[port]; }

    uint8_t In(uint16_t port) {
        uint8_t value = OpenBus;
        if (PortDevice* d = devices_[port]) value = d->In(port);
        else unclaimed_.fetch_add(1, std::memory_order_relaxed);
        if (trace_) trace_->push_back({false, port, value});
        return value;
    }
    void Out(uint16_t port, uint8_t value) {
        if (trace_) trace_->push_back({true, port, value});
        if (PortDevice* d = devices_[port]) return d->Out(port, value);
        unclaimed_.fetch_add(1, std::memory_order_relaxed);
    }
    // Deterministic mode only: every access is appended to `trace` until it is reset.
    void SetTrace(std::vector<PortAccess>* trace) { trace_ = trace; }
    uint64_t UnclaimedAccesses() const { return unclaimed_.load(std::memory_order_relaxed); }

private:
    std::unique_ptr<std::array<PortDevice*, 0x10000>> table_;
    std::array<PortDevice*, 0x10000>& devices_;
    std::atomic<uint64_t> unclaimed_ = 0;
    std::vector<PortAccess>* trace_ = nullptr;
};

}  // namespace kobri::platform
