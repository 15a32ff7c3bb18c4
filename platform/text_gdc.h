// The text GDC (uPD7220, master) as the program sees it: its status port, and whether the
// text display is running, which the CRT BIOS's functions 0Ch and 0Dh switch.
//
//   60h  in   status: bit 2 FIFO empty (always, commands take no time here),
//             bit 5 vertical retrace
//        out  parameter byte (swallowed: the program sends none)
//
// Bit 5 toggles at every read of the status port rather than following a clock: a wait
// for retrace polls the port without an idle point, and the deterministic clock only
// moves at idle points, so a clocked bit would never change inside such a loop.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/port_bus.h"

namespace kobri::platform {

class TextGdc final : public PortDevice {
public:
    static constexpr uint16_t StatusPort = 0x60;
    static constexpr uint8_t FifoEmpty = 0x04;
    static constexpr uint8_t VerticalRetrace = 0x20;

    void Attach(PortBus& bus) { bus.Claim(StatusPort, this); }
    void Detach(PortBus& bus) { bus.Release(StatusPort); }

    void Reset() override;
    uint8_t In(uint16_t port) override;
    void Out(uint16_t, uint8_t) override {}

    // Safe from any thread: the renderer shows a blank screen while the display is stopped.
    bool DisplayOn() const { return display_on_.load(std::memory_order_acquire); }
    void SetDisplayOn(bool on) { display_on_.store(on, std::memory_order_release); }

private:
    bool in_retrace_ = false;
    std::atomic<bool> display_on_ = true;
};

}  // namespace kobri::platform
