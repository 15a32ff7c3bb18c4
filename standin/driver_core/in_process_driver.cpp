/*
 * Places a DriverCore inside a machine and ticks it from the machine's idle steps. The constructor
 * maps the segment's pages and points the interrupt vectors at routines that hand the registers to
 * the core. An idle step then runs the ticks that have fallen due, and each is followed by a call
 * of the registered hook when interrupts allow it. The destructor takes task, pages and routines
 * out again.
 */
#include "standin/driver_core/in_process_driver.h"

#include "platform/address_map.h"

namespace kobri::standin {

using platform::Memory;

InProcessDriver::InProcessDriver(platform::Machine& machine, DriverOptions options)
    : machine_(machine),
      segment_(new uint8_t[layout::SegmentBytes]()),
      core_(segment_.get(), address_map::DriverSegment, options) {
    core_.Install();
    const uint32_t first_page = Memory::Linear(address_map::DriverSegment, 0) / Memory::PageBytes;
    for (uint32_t i = 0; i < layout::SegmentBytes / Memory::PageBytes; ++i)
        machine_.memory().MapPage(first_page + i, segment_.get() + i * Memory::PageBytes);

    const FarPointer pmd{address_map::DriverSegment, layout::PmdEntry};
    machine_.PlaceRoutine(pmd, [this](RegisterBlock& r) { core_.Request(r); });
    machine_.SetVector(0x60, pmd);
    if (options.pdr) {
        machine_.SetVector(0x63, {address_map::DriverSegment, layout::PdrSignature});
        const FarPointer pdr{address_map::DriverSegment, layout::PdrEntry};
        machine_.PlaceRoutine(pdr, [this](RegisterBlock& r) { core_.PdrRequest(r); });
        machine_.SetVector(0x64, pdr);
    }
    next_tick_ns_ = machine_.NowUs() * 1000 + core_.TickPeriodNs();
    idle_task_ = machine_.AddIdleTask([this] {
        if (!clock_running_) return;
        // Absolute deadlines: a long idle step catches up tick by tick.
        while (machine_.NowUs() * 1000 >= next_tick_ns_) {
            TickOnce();
            // The period is read after the tick, so a tempo which that tick changed already sets
            // the next deadline.
            next_tick_ns_ += core_.TickPeriodNs();
        }
    });
}

InProcessDriver::~InProcessDriver() {
    // The task goes first, since it captures this; the pages are unmapped while segment_ still
    // owns their memory.
    machine_.RemoveIdleTask(idle_task_);
    const uint32_t first_page = Memory::Linear(address_map::DriverSegment, 0) / Memory::PageBytes;
    for (uint32_t i = 0; i < layout::SegmentBytes / Memory::PageBytes; ++i)
        machine_.memory().MapPage(first_page + i, nullptr);
    machine_.RemoveRoutine({address_map::DriverSegment, layout::PmdEntry});
    machine_.RemoveRoutine({address_map::DriverSegment, layout::PdrEntry});
}

void InProcessDriver::RunTicks(int ticks) {
    for (int i = 0; i < ticks; ++i) TickOnce();
}

void InProcessDriver::TickOnce() {
    core_.Tick();
    const FarPointer hook = core_.Hook();
    // With interrupts disabled the tick has still advanced the music; its hook call is dropped,
    // not made up later.
    if (hook.IsNull() || machine_.InterruptsDisabled()) return;
    platform::InterruptsOff cli(machine_);
    platform::Memory::InterruptTime at_interrupt_time;
    RegisterBlock regs;
    machine_.CallFar(hook, regs);
}

}  // namespace kobri::standin
