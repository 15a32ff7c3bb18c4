#include "platform/bus_mouse.h"

#include <algorithm>

#include "platform/address_map.h"

namespace kobri::platform {

void BusMouse::Attach(Machine& machine, InterruptControllers& pic) {
    machine_ = &machine;
    pic_ = &pic;
    Reset();
    for (uint16_t p : {PortA, PortC, ModePort}) machine.ports().Claim(p, this);
    next_interrupt_us_ = machine.NowUs() + PeriodUs;
    idle_task_ = machine.AddIdleTask([this] {
        // Counted before the early returns below, so Latch can tell that an idle point has passed
        // even when this one raises nothing.
        idle_entries_.fetch_add(1, std::memory_order_acq_rel);
        std::lock_guard lock(mutex_);
        if (machine_->deterministic()) {
            const uint64_t now = machine_->NowUs();
            if (now < next_interrupt_us_) return;
            // Stepping from the due time keeps the average rate: due at 8333 and reached at 10000,
            // the next is due at 16666. Reached at 30000 instead, 16666 is already past, so the
            // next is due at 38333 and the missed periods give one interrupt, not a burst.
            next_interrupt_us_ += PeriodUs;
            if (now >= next_interrupt_us_) next_interrupt_us_ = now + PeriodUs;  // fell behind
        } else if (machine_->in_dos_idle() && !Pending()) {
            // A main-loop pass with nothing to report: no service. A wait loop (the
            // pointer handshake, a held button) still gets one at each of its idle points.
            return;
        }
        RaiseIfEnabled();
    });
}

void BusMouse::Detach() {
    if (!machine_) return;
    machine_->RemoveIdleTask(idle_task_);
    for (uint16_t p : {PortA, PortC, ModePort}) machine_->ports().Release(p);
    machine_ = nullptr;
}

void BusMouse::Reset() {
    std::lock_guard lock(mutex_);
    port_c_ = 0x90;
    latched_x_ = latched_y_ = 0;
    shown_left_ = shown_right_ = false;
    // idle_entries_ is not reset, so zero here is older than any idle point already counted and
    // the first button change need not wait for another.
    change_taken_at_ = 0;
    took_something_ = false;
    at_x_ = StartX;
    at_y_ = StartY;
    raw_x_ = raw_y_ = 0;
    current_ = {};
    queue_head_ = queue_size_ = 0;
}

int BusMouse::MaxY() const {
    // The BIOS's last text row; the program sets its own limit from the same byte.
    const uint8_t last_row = machine_ ? machine_->memory().ReadByte(0, address_map::LastTextRowOffset) : 24;
    // A last-row byte of 24 gives 399 and one of 19 gives 319; anything larger counts as 24.
    return (std::clamp<int>(last_row, 0, 24) + 1) * 16 - 1;
}

uint8_t BusMouse::In(uint16_t port) {
    std::lock_guard lock(mutex_);
    if (port == PortC) return port_c_;
    if (port != PortA) return PortBus::OpenBus;
    const uint8_t select = (port_c_ >> 5) & 3;
    const uint8_t counter = static_cast<uint8_t>(select < 2 ? latched_x_ : latched_y_);
    // With latched_x_ at -3 the counter is FDh: select 0 yields Dh and select 1 yields Fh.
    const uint8_t nibble = (select & 1) ? (counter >> 4) : (counter & 0x0F);
    // A host quit reads as every button up, so the program's waits for a release end.
    const bool quit = machine_ && machine_->HostQuitRequested();
    const bool left = shown_left_ && !quit;
    const bool right = shown_right_ && !quit;
    return static_cast<uint8_t>(nibble | 0x50 | (left ? 0 : 0x80) | (right ? 0 : 0x20));
}

void BusMouse::Out(uint16_t port, uint8_t value) {
    std::lock_guard lock(mutex_);
    if (port == PortC) {
        SetPortC(value);
    } else if (port == ModePort && !Bit(value, 7)) {
        // 0Eh picks bit 7 with new value 0, so port C goes from 90h to 10h. Going through SetPortC
        // makes that edge latch just as a direct write to port C would.
        const int bit = (value >> 1) & 7;
        const uint8_t mask = static_cast<uint8_t>(1u << bit);
        SetPortC(static_cast<uint8_t>(Bit(value, 0) ? (port_c_ | mask) : (port_c_ & ~mask)));
    }
}

void BusMouse::SetPortC(uint8_t value) {
    const uint8_t old = port_c_;
    // Stored before the edge tests, because RaiseIfEnabled reads the interrupt bit from port_c_.
    port_c_ = value;
    if (Bit(old, 7) && !Bit(value, 7)) Latch();
    if (!Bit(old, 7) && Bit(value, 7)) {
        // The service is over (the program sets the hold bit last). Only a service that
        // took something wakes the idle point or asks for the next one; a held button
        // change waits for the idle point's own interrupt.
        if (took_something_ && machine_) {
            machine_->Wake();
            if (!machine_->deterministic() && Pending()) RaiseIfEnabled();
        }
        took_something_ = false;
    }
    if (Bit(old, 4) && !Bit(value, 4) && machine_ && !machine_->deterministic()) RaiseIfEnabled();
}

void BusMouse::Latch() {
    latched_x_ = latched_y_ = 0;
    const int max_y = MaxY();
    auto step = [](int& from, int to) {
        const int piece = std::clamp(to - from, -MaxPiece, MaxPiece);
        from += piece;
        return static_cast<int8_t>(piece);
    };
    if (raw_x_ != 0 || raw_y_ != 0) {
        int px = std::clamp(raw_x_, -MaxPiece, MaxPiece);
        int py = std::clamp(raw_y_, -MaxPiece, MaxPiece);
        raw_x_ -= px;
        raw_y_ -= py;
        latched_x_ = static_cast<int8_t>(px);
        latched_y_ = static_cast<int8_t>(py);
        at_x_ = std::clamp(at_x_ + px, 0, MaxX);
        at_y_ = std::clamp(at_y_ + py, 0, max_y);
        took_something_ = true;
        return;
    }
    for (int round = 0; round < 2; ++round) {
        const int tx = std::clamp(current_.x, 0, MaxX);
        const int ty = std::clamp(current_.y, 0, max_y);
        latched_x_ = step(at_x_, tx);
        latched_y_ = step(at_y_, ty);
        if (latched_x_ != 0 || latched_y_ != 0) {
            took_something_ = true;
            return;
        }
        if (current_.left != shown_left_ || current_.right != shown_right_) {
            const uint64_t now = idle_entries_.load(std::memory_order_acquire);
            if (now > change_taken_at_) {
                shown_left_ = current_.left;
                shown_right_ = current_.right;
                change_taken_at_ = now;
                took_something_ = true;
            }
            return;
        }
        if (queue_size_ == 0) return;
        current_ = queue_[queue_head_];
        queue_head_ = (queue_head_ + 1) % QueueCapacity;
        --queue_size_;
    }
}

bool BusMouse::Pending() const {
    return raw_x_ != 0 || raw_y_ != 0 || queue_size_ != 0 || current_.left != shown_left_ ||
           current_.right != shown_right_ || std::clamp(current_.x, 0, MaxX) != at_x_ ||
           std::clamp(current_.y, 0, MaxY()) != at_y_;
}

void BusMouse::RaiseIfEnabled() {
    if (Enabled() && pic_) pic_->Raise(true, SlaveLine);
}

void BusMouse::Push(const Waypoint& w) {
    // Motion with the same buttons only moves the last target.
    Waypoint& last = queue_size_ ? queue_[(queue_head_ + queue_size_ - 1) % QueueCapacity] : current_;
    // A full ring overwrites its newest entry, so the latest position and buttons survive at the
    // cost of an intermediate change.
    if ((last.left == w.left && last.right == w.right) || queue_size_ == QueueCapacity) {
        last = w;
    } else {
        queue_[(queue_head_ + queue_size_) % QueueCapacity] = w;
        ++queue_size_;
    }
    if (machine_ && !machine_->deterministic()) RaiseIfEnabled();
}

void BusMouse::OnMouse(const HostMouse& mouse) {
    std::lock_guard lock(mutex_);
    // The middle of the cell, 8 x 16 dots.
    constexpr int Width = screen::PixelWidth / screen::Columns, Height = screen::PixelHeight / screen::MaxRows;
    Push({std::clamp(mouse.column, 0, screen::Columns - 1) * Width + Width / 2,
          std::clamp(mouse.row, 0, screen::MaxRows - 1) * Height + Height / 2, mouse.left, mouse.right});
}

void BusMouse::OnReleaseAll() {
    std::lock_guard lock(mutex_);
    const Waypoint& last = queue_size_ ? queue_[(queue_head_ + queue_size_ - 1) % QueueCapacity] : current_;
    Push({last.x, last.y, false, false});
}

void BusMouse::MoveBy(int dx, int dy) {
    std::lock_guard lock(mutex_);
    raw_x_ += dx;
    raw_y_ += dy;
    // The hand moved the mouse: the host's cell is where it now points.
    current_.x = std::clamp(at_x_ + raw_x_, 0, MaxX);
    current_.y = std::clamp(at_y_ + raw_y_, 0, MaxY());
    if (machine_ && !machine_->deterministic()) RaiseIfEnabled();
}

}  // namespace kobri::platform
