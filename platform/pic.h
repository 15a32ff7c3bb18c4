// The two interrupt controllers of the PC-98 (8259A pair): the master on ports 00h/02h,
// the slave on 08h/0Ah, cascaded on the master's line 7. Requests are edge-free: a
// device raises a line, the controller holds it in its request register until the line
// is unmasked and not in service, then asks the machine for the vector; the machine's
// acknowledge cycle moves it into service (or drops it when the line was masked in the
// meantime). End of interrupt is the non-specific one the program sends.
//
//   port  dir  meaning
//   00h   out  master OCW2/OCW3: 20h end of interrupt; 0Ah/0Bh select IRR/ISR for reads
//   00h   in   master request (IRR) or in-service (ISR) register, as OCW3 selected
//   02h   i/o  master mask (IMR), bit n = line n masked
//   08h   out  slave OCW2/OCW3, as 00h
//   08h   in   slave IRR or ISR
//   0Ah   i/o  slave mask
//
//   vectors: master line n -> 08h + n; slave line n -> 10h + n (the bus mouse, slave
//   line 5, is vector 15h)
//
// Initialisation words (ICW1-4) are accepted and otherwise ignored: the program never
// reprograms the controllers, and the vector bases stay the PC-98's.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/machine.h"
#include "platform/bits.h"
#include "platform/port_bus.h"

namespace kobri::platform {

class InterruptControllers final : public PortDevice {
public:
    static constexpr uint16_t MasterCommandPort = 0x00;
    static constexpr uint16_t MasterMaskPort = 0x02;
    static constexpr uint16_t SlaveCommandPort = 0x08;
    static constexpr uint16_t SlaveMaskPort = 0x0A;
    static constexpr int CascadeLine = 7;
    static constexpr uint8_t MasterVectorBase = 0x08;
    static constexpr uint8_t SlaveVectorBase = 0x10;
    // Our choice of the masks DOS leaves: the timer, keyboard and vertical-retrace lines
    // and the cascade open on the master, every slave line closed.
    static constexpr uint8_t InitialMasterMask = 0x78;
    static constexpr uint8_t InitialSlaveMask = 0xFF;

    void Attach(Machine& machine);
    void Detach();

    void Reset() override;
    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

    // A device raises line `line` (0-7) of the slave (`slave` true) or the master.
    void Raise(bool slave, int line);

private:
    struct Chip {
        uint8_t irr = 0;
        uint8_t isr = 0;
        uint8_t imr = 0;
        bool read_isr = false;  // OCW3 RR/RIS: what a read of the command port returns
        uint8_t requested = 0;  // lines handed to the machine, not yet acknowledged
    };

    void Command(Chip& chip, uint8_t value);
    void Evaluate();  // with mutex_ held
    bool Acknowledge(uint8_t vector);

    Machine* machine_ = nullptr;
    mutable std::mutex mutex_;
    Chip master_;
    Chip slave_;
};

}  // namespace kobri::platform
