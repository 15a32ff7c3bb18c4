// The input side of the PC-98: the keyboard BIOS, the interrupt controllers and the bus
// mouse, attached together, and the one sink through which the terminal back end feeds
// them (keys and modifiers to the keyboard, the mouse to the mouse, a release of
// everything to both). In host mode the idle point (INT 28h, placed by DOS) blocks until
// one of these devices, a service of the mouse or a driver tick wakes it.
#pragma once

#include "platform/address_map.h"
#include "platform/bios_int18.h"
#include "platform/bus_mouse.h"
#include "platform/host_input.h"
#include "platform/keyboard_bios.h"
#include "platform/machine.h"
#include "platform/pic.h"

namespace kobri::platform {

class InputDevices final : public HostInputSink {
public:
    void Attach(Machine& machine, BiosInt18& bios) {
        pic_.Attach(machine);
        keyboard_.Attach(machine, bios);
        mouse_.Attach(machine, pic_);
    }
    void Detach() {
        mouse_.Detach();
        pic_.Detach();
    }

    InterruptControllers& pic() { return pic_; }
    KeyboardBios& keyboard() { return keyboard_; }
    BusMouse& mouse() { return mouse_; }

    void OnKey(const HostKey& key) override { keyboard_.OnKey(key); }
    void OnShiftState(uint8_t shift_state) override { keyboard_.OnShiftState(shift_state); }
    void OnMouse(const HostMouse& mouse) override { mouse_.OnMouse(mouse); }
    void OnReleaseAll() override {
        keyboard_.OnReleaseAll();
        mouse_.OnReleaseAll();
    }

private:
    InterruptControllers pic_;
    KeyboardBios keyboard_;
    BusMouse mouse_;
};

}  // namespace kobri::platform
