// The graphics GDC (uPD7220, slave) and the graphics display area, as far as the program
// touches them: one command with its parameter, and the CRT BIOS's function 42h.
//
//   A0h  in   status: bit 2 FIFO empty (always)
//        out  parameter byte of the last command
//   A2h  out  command byte
//        in   read data (none here: 00h)
//
// Nothing here draws: the terminal shows no graphics plane. The registers are kept so
// that the switch made while the "zuno" program is resident is visible and reversible:
// command 4Bh (CSRFORM) with parameter 01h for two lines per row (200-line graphics),
// 00h for one.
#pragma once

#include <array>
#include <cstdint>

#include "platform/port_bus.h"

namespace kobri::platform {

class GraphicsGdc final : public PortDevice {
public:
    static constexpr uint16_t StatusParameterPort = 0xA0;
    static constexpr uint16_t CommandDataPort = 0xA2;
    static constexpr uint8_t FifoEmpty = 0x04;
    static constexpr uint8_t CsrformCommand = 0x4B;

    void Attach(PortBus& bus);
    void Detach(PortBus& bus);

    void Reset() override;
    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

    uint8_t command() const { return command_; }
    // The parameters written since the last command, first one first.
    uint8_t parameter(int index) const { return parameters_[index]; }
    int parameter_count() const { return parameter_count_; }
    // The display area of INT 18h 42h (CH): 80h upper 200 lines, C0h all 400 lines.
    uint8_t display_area() const { return display_area_; }
    void set_display_area(uint8_t ch) { display_area_ = ch; }

private:
    static constexpr uint8_t FullArea = 0xC0;

    uint8_t command_ = 0;
    std::array<uint8_t, 16> parameters_ = {};
    int parameter_count_ = 0;
    uint8_t display_area_ = FullArea;
};

}  // namespace kobri::platform
