// The whole virtual PC-98 with MS-DOS that the program runs on: the machine and every
// device and service attached to it. Each device or service is one member, attached in
// the constructor in the order a PC-98 boots (BIOS, DOS, drivers), and detached in the
// reverse order.
#pragma once

#include <memory>

#include "platform/bios_int18.h"
#include "platform/input_devices.h"
#include "platform/machine.h"
#include "platform/settings.h"

namespace kobri::platform {

class Pc98System {
public:
    Pc98System(MachineMode mode, Settings settings);
    ~Pc98System();
    Pc98System(const Pc98System&) = delete;
    Pc98System& operator=(const Pc98System&) = delete;

    Machine& machine() { return machine_; }
    const Settings& settings() const { return settings_; }
    BiosInt18& bios18() { return bios18_; }
    // Keyboard BIOS, interrupt controllers, bus mouse; `input()` is also the terminal
    // back end's HostInputSink.
    InputDevices& input() { return input_; }

private:
    Machine machine_;
    Settings settings_;
    BiosInt18 bios18_;
    InputDevices input_;
};

}  // namespace kobri::platform
