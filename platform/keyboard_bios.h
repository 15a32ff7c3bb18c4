// The keyboard half of the PC-98 BIOS (INT 18h), over one ordered queue of what the host
// terminal reported: keys, each with the shift state it was pressed with, and changes of
// the held modifiers between keys.
//
//   AH   function                     in / out
//   03h  keyboard interface init      drops the key buffer
//   05h  read a key, no waiting       out: BH 1 and AX = scan code << 8 | character when a
//                                     key was read; BH 0 and AX unchanged otherwise
//   06h  key buffer init              drops the key buffer
//
//   work area: 0000:053Ah shift state (bit 0 SHIFT, 1 CAPS, 2 KANA, 3 GRPH, 4 CTRL)
//
// The shift-state byte changes only when a 05h call starts: the modifier changes queued
// before the next key are applied then, and a key read sets the byte to the state it was
// pressed with. So a key and its modifiers are always seen together, and the idle
// interrupt between two reads never changes what the program sees. The state a key brought
// lasts until the next read only (that key's pass), which puts back the held state of the
// last modifier change: a terminal without release reports cannot say that a modifier is
// still held, so a typed "Q" or Ctrl+A leaves no SHIFT or CTRL behind for the clicks after
// it. Dropping the buffer drops keys only; modifier changes stay in their place. The
// buffer init after a command (06h) drops the keys typed while it ran, not the ones that
// arrived in the same terminal read as the key read last (a burst: a paste of keys, a slow
// link, tmux send-keys), which count as typed one after another; the interface init (03h)
// drops every key. After a host quit an empty queue reads as ESC, so every wait for a key
// ends.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/bios_int18.h"
#include "platform/host_input.h"
#include "platform/machine.h"

namespace kobri::platform {

class KeyboardBios final : public HostInputSink {
public:
    static constexpr size_t QueueCapacity = 256;
    static constexpr uint8_t EscScanCode = 0x00;
    static constexpr uint8_t EscCharacter = 0x1B;

    void Attach(Machine& machine, BiosInt18& bios);

    void OnKey(const HostKey& key) override;
    void OnShiftState(uint8_t shift_state) override;
    void OnReleaseAll() override;

    void ReadKey(RegisterBlock& regs);  // 05h
    void DropKeys();                    // 03h
    void DropTypedKeys();               // 06h

private:
    struct Entry {
        bool is_key = false;
        HostKey key;            // when is_key
        uint8_t shift_state = 0;  // otherwise
    };
    void Push(const Entry& e);
    uint8_t ShiftState() const;
    void SetShiftState(uint8_t value);

    Machine* machine_ = nullptr;
    std::mutex mutex_;
    std::deque<Entry> queue_;
    uint8_t last_queued_shift_ = 0;  // the state after everything queued so far
    uint8_t held_state_ = 0;         // the state of the last modifier change applied
    bool key_state_shown_ = false;   // the byte shows the state of the key read last
    uint32_t read_arrival_ = 0;      // the terminal read of the key read last (0: none)
};

}  // namespace kobri::platform
