/*
 * Carries raised device lines to the machine as interrupt vectors. Raise latches a line in irr,
 * Evaluate offers its vector to the machine and notes that in requested, and Acknowledge later
 * moves the line from irr to isr. A port write can unmask a line or end its service, so Out
 * evaluates again. One mutex guards both chips and stays held during RequestInterrupt, so that
 * call must not re-enter this class on the same thread.
 */
#include "platform/pic.h"

namespace kobri::platform {

void InterruptControllers::Attach(Machine& machine) {
    machine_ = &machine;
    Reset();
    for (uint16_t p : {MasterCommandPort, MasterMaskPort, SlaveCommandPort, SlaveMaskPort})
        machine.ports().Claim(p, this);
    machine.SetAcknowledge([this](uint8_t vector) { return Acknowledge(vector); });
}

void InterruptControllers::Detach() {
    if (!machine_) return;
    for (uint16_t p : {MasterCommandPort, MasterMaskPort, SlaveCommandPort, SlaveMaskPort})
        machine_->ports().Release(p);
    machine_->SetAcknowledge({});
    // From here on Raise still latches a line, but Evaluate returns early and offers nothing.
    machine_ = nullptr;
}

// Clears requested as well; a vector the machine still holds from before is then refused by
// Acknowledge, because its irr bit is gone.
void InterruptControllers::Reset() {
    std::lock_guard lock(mutex_);
    master_ = {};
    slave_ = {};
    master_.imr = InitialMasterMask;
    slave_.imr = InitialSlaveMask;
}

uint8_t InterruptControllers::In(uint16_t port) {
    std::lock_guard lock(mutex_);
    switch (port) {
    case MasterCommandPort: return master_.read_isr ? master_.isr : master_.irr;
    case MasterMaskPort: return master_.imr;
    case SlaveCommandPort: return slave_.read_isr ? slave_.isr : slave_.irr;
    case SlaveMaskPort: return slave_.imr;
    default: return PortBus::OpenBus;
    }
}

void InterruptControllers::Out(uint16_t port, uint8_t value) {
    std::lock_guard lock(mutex_);
    switch (port) {
    case MasterCommandPort: Command(master_, value); break;
    case MasterMaskPort: master_.imr = value; break;
    case SlaveCommandPort: Command(slave_, value); break;
    case SlaveMaskPort: slave_.imr = value; break;
    default: return;
    }
    Evaluate();
}

void InterruptControllers::Command(Chip& chip, uint8_t value) {
    if (Bit(value, 4)) return;  // ICW1: the vector bases stay fixed
    if (Bit(value, 3)) {        // OCW3
        if (Bit(value, 1)) chip.read_isr = Bit(value, 0);
        return;
    }
    // OCW2. Non-specific end of interrupt (20h) and specific (60h + line) clear a
    // line; the rotate commands are not used by anything here.
    if ((value & 0xE0) == 0x20) {
        for (int n = 0; n < 8; ++n)
            if (Bit(chip.isr, n)) {
                chip.isr = static_cast<uint8_t>(chip.isr & ~(1u << n));
                break;
            }
    } else if ((value & 0xE0) == 0x60) {
        chip.isr = static_cast<uint8_t>(chip.isr & ~(1u << (value & 7)));
    }
}


void InterruptControllers::Raise(bool slave, int line) {
    std::lock_guard lock(mutex_);
    Chip& chip = slave ? slave_ : master_;
    chip.irr = static_cast<uint8_t>(chip.irr | (1u << line));
    Evaluate();
}

void InterruptControllers::Evaluate() {
    if (!machine_) return;
    // One request per line at a time, as the chips give one vector per acknowledge.
    auto offer = [&](Chip& chip, uint8_t base, bool cascade_open, bool cascade_free) {
        for (int n = 0; n < 8; ++n) {
            const bool ready = Bit(chip.irr, n) && !Bit(chip.imr, n) && !Bit(chip.isr, n) &&
                               !Bit(chip.requested, n) && cascade_open && cascade_free;
            if (!ready) continue;
            chip.requested = static_cast<uint8_t>(chip.requested | (1u << n));
            machine_->RequestInterrupt(static_cast<uint8_t>(base + n));
        }
    };
    offer(master_, MasterVectorBase, true, true);
    offer(slave_, SlaveVectorBase, !Bit(master_.imr, CascadeLine), true);
}

bool InterruptControllers::Acknowledge(uint8_t vector) {
    std::lock_guard lock(mutex_);
    const bool from_slave = vector >= SlaveVectorBase && vector < SlaveVectorBase + 8;
    const bool from_master = vector >= MasterVectorBase && vector < MasterVectorBase + 8;
    if (!from_slave && !from_master) return true;  // not ours: a software request
    Chip& chip = from_slave ? slave_ : master_;
    const int n = vector - (from_slave ? SlaveVectorBase : MasterVectorBase);
    // Cleared even if the vector is refused below; otherwise Evaluate would keep skipping the line
    // after it is unmasked.
    chip.requested = static_cast<uint8_t>(chip.requested & ~(1u << n));
    const bool open = !Bit(chip.imr, n) && (!from_slave || !Bit(master_.imr, CascadeLine));
    if (!Bit(chip.irr, n) || !open) return false;  // masked since: stays requested in IRR
    chip.irr = static_cast<uint8_t>(chip.irr & ~(1u << n));
    chip.isr = static_cast<uint8_t>(chip.isr | (1u << n));
    // A slave interrupt occupies the cascade line too: vector 15h sets slave isr bit 5 and master
    // isr bit 7, each ended on its own chip.
    if (from_slave) master_.isr = static_cast<uint8_t>(master_.isr | (1u << CascadeLine));
    return true;
}

}  // namespace kobri::platform
