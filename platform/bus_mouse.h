// The PC-98 bus-mouse interface (an 8255 with the mouse's counters behind it), fed by the
// host terminal's mouse reports.
//
//   port   dir  bits
//   7FD9h  in   port A: 3-0 the nibble port C selects; 5 right button, 7 left button
//               (0 = pressed); 4 and 6 read 1
//   7FDDh  i/o  port C: 7 hold (1 -> 0 latches the counters and clears them);
//               6-5 nibble select: 00 X low, 01 X high, 10 Y low, 11 Y high;
//               4 interrupt disable (1 = no interrupts)
//   7FDFh  out  mode / bit set-reset of port C: value bit 7 clear = set-reset,
//               bits 3-1 the port C bit, bit 0 the new value (08h clears bit 4, 0Fh sets
//               bit 7); bit 7 set = mode word, accepted and ignored
//
//   interrupt: slave controller line 5 (vector 15h), raised while port C bit 4 is 0.
//
// The host gives a text cell, not motion. The model keeps its own idea of where the
// program's pointer is (it starts where the program's first install puts it, 320,200)
// and, each time the counters are latched, presents the next piece of at most +-127
// dots from there towards the centre of the host's cell. Its idea stays right because
// the targets never leave the screen, so the program never clips a piece. Button
// changes queue behind the motion that came before them: one is presented only at a
// latch with no motion left, so a click always lands on its own cell; and a presented
// change is held until the program has had a pass to see it (an idle point after the
// latch that took it), so a press is never lost to the release right behind it.
//
// Interrupts. Deterministic mode: they recur every 1/120 s of virtual time while
// enabled, as the hardware's do. Host mode: one per idle point of the program, and back
// to back while there is motion or a button change left to present, never on their own
// (so nothing runs while nothing happens); the idle point is woken only when a service
// actually took something.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/host_input.h"
#include "platform/bits.h"
#include "platform/machine.h"
#include "platform/pic.h"
#include "platform/port_bus.h"
#include "platform/screen_size.h"

namespace kobri::platform {

class BusMouse final : public PortDevice, public HostInputSink {
public:
    static constexpr uint16_t PortA = 0x7FD9;
    static constexpr uint16_t PortC = 0x7FDD;
    static constexpr uint16_t ModePort = 0x7FDF;
    static constexpr int SlaveLine = 5;
    static constexpr uint64_t PeriodUs = 8333;  // 120 Hz
    static constexpr int MaxPiece = 127;
    static constexpr int MaxX = screen::PixelWidth - 1;
    static constexpr int StartX = screen::PixelWidth / 2;
    static constexpr int StartY = screen::PixelHeight / 2;

    void Attach(Machine& machine, InterruptControllers& pic);
    void Detach();

    void Reset() override;
    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

    void OnMouse(const HostMouse& mouse) override;
    void OnReleaseAll() override;

    // Raw motion in dots with no target cell, as a hand on a real mouse gives it (tests
    // of the program's clipping). Taken before any pending target.
    void MoveBy(int dx, int dy);

private:
    struct Waypoint {
        int x = StartX;  // target in dots
        int y = StartY;
        bool left = false;
        bool right = false;
    };
    static constexpr size_t QueueCapacity = 64;

    void SetPortC(uint8_t value);  // with mutex_ held
    void Latch();
    bool Pending() const;
    bool Enabled() const { return !Bit(port_c_, 4); }
    void RaiseIfEnabled();
    int MaxY() const;
    void Push(const Waypoint& w);

    Machine* machine_ = nullptr;
    InterruptControllers* pic_ = nullptr;
    int idle_task_ = 0;
    uint64_t next_interrupt_us_ = 0;
    std::atomic<uint64_t> idle_entries_ = 0;

    mutable std::mutex mutex_;
    uint8_t port_c_ = 0x90;  // held, interrupts off
    int8_t latched_x_ = 0;
    int8_t latched_y_ = 0;
    bool shown_left_ = false;
    bool shown_right_ = false;
    uint64_t change_taken_at_ = 0;  // idle_entries_ when the last button change was taken
    bool took_something_ = false;
    int at_x_ = StartX;  // where the program's pointer is, as far as we know
    int at_y_ = StartY;
    int raw_x_ = 0;
    int raw_y_ = 0;
    Waypoint current_;
    std::array<Waypoint, QueueCapacity> queue_ = {};
    size_t queue_head_ = 0;
    size_t queue_size_ = 0;
};

}  // namespace kobri::platform
