#include "platform/keyboard_bios.h"

#include <algorithm>

#include "platform/address_map.h"

namespace kobri::platform {

namespace {
constexpr uint8_t HeldKeys = ShiftBit | GrphBit | CtrlBit;
}

void KeyboardBios::Attach(Machine& machine, BiosInt18& bios) {
    machine_ = &machine;
    bios.Register(0x03, [this](RegisterBlock&) { DropKeys(); });
    bios.Register(0x05, [this](RegisterBlock& r) { ReadKey(r); });
    bios.Register(0x06, [this](RegisterBlock&) { DropTypedKeys(); });
}

uint8_t KeyboardBios::ShiftState() const {
    return machine_->memory().ReadByte(0, address_map::ShiftStateOffset);
}

void KeyboardBios::SetShiftState(uint8_t value) {
    machine_->memory().WriteByte(0, address_map::ShiftStateOffset, value);
}

void KeyboardBios::ReadKey(RegisterBlock& regs) {
    std::lock_guard lock(mutex_);
    // What this read hands over is a change the program has yet to act on: the idle
    // point that follows it in the same pass must not block.
    bool changed = false;
    if (key_state_shown_) {
        // The modifiers a key brought count for the pass that read it only.
        key_state_shown_ = false;
        changed = ShiftState() != held_state_;
        SetShiftState(held_state_);
    }
    while (!queue_.empty() && !queue_.front().is_key) {
        held_state_ = queue_.front().shift_state;
        SetShiftState(held_state_);
        queue_.pop_front();
        changed = true;
    }
    if (changed) machine_->Wake();
    if (!queue_.empty()) {
        const HostKey key = queue_.front().key;
        queue_.pop_front();
        SetShiftState(key.shift_state);
        key_state_shown_ = true;
        read_arrival_ = key.arrival;
        regs.ax = static_cast<uint16_t>(key.scan_code << 8 | key.character);
        regs.set_bh(1);
        machine_->Wake();
        return;
    }
    if (machine_->HostQuitRequested()) {
        held_state_ = 0;
        SetShiftState(0);
        regs.ax = static_cast<uint16_t>(EscScanCode << 8 | EscCharacter);
        regs.set_bh(1);
        return;
    }
    regs.set_bh(0);
}

void KeyboardBios::DropKeys() {
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [](const Entry& e) { return e.is_key; });
}

void KeyboardBios::DropTypedKeys() {
    std::lock_guard lock(mutex_);
    const uint32_t with = read_arrival_;
    std::erase_if(queue_, [with](const Entry& e) { return e.is_key && (with == 0 || e.key.arrival != with); });
}

void KeyboardBios::Push(const Entry& e) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= QueueCapacity) {
            // A flood the program is not reading: the newest keys are dropped, modifier
            // changes are folded into the last one so the held state stays true.
            if (e.is_key) return;
            auto last = std::find_if(queue_.rbegin(), queue_.rend(), [](const Entry& q) { return !q.is_key; });
            if (last != queue_.rend()) last->shift_state = e.shift_state;
            else queue_.back() = e;
        } else {
            queue_.push_back(e);
        }
        last_queued_shift_ = e.is_key ? e.key.shift_state : e.shift_state;
    }
    machine_->Wake();
}

void KeyboardBios::OnKey(const HostKey& key) { Push({true, key, 0}); }

void KeyboardBios::OnShiftState(uint8_t shift_state) { Push({false, {}, shift_state}); }

void KeyboardBios::OnReleaseAll() {
    uint8_t state;
    {
        std::lock_guard lock(mutex_);
        state = static_cast<uint8_t>(last_queued_shift_ & ~HeldKeys);
    }
    OnShiftState(state);
}

}  // namespace kobri::platform
