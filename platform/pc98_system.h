// The whole virtual PC-98 with MS-DOS that the program runs on: the machine and every
// device and service attached to it. Each device or service is one member, attached in
// the constructor in the order a PC-98 boots (BIOS, DOS, drivers), and detached in the
// reverse order.
//
// Deterministic mode (tests): no threads; the DOS environment is empty until the test
// sets it; what the console gives the host is kept in `host_output()`. Host mode: the
// environment is the process's, the console writes to standard output.
#pragma once

#include <memory>
#include <string>

#include "platform/bios_int18.h"
#include "platform/char_generator.h"
#include "platform/console.h"
#include "platform/crt_bios.h"
#include "platform/dos_files.h"
#include "platform/dos_services.h"
#include "platform/ems_manager.h"
#include "platform/graphics_gdc.h"
#include "platform/host_driver.h"
#include "platform/input_devices.h"
#include "platform/machine.h"
#include "platform/settings.h"
#include "platform/text_gdc.h"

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

    // The display: character generator, the two GDCs, the CRT BIOS.
    CharGenerator& char_generator() { return char_generator_; }
    TextGdc& text_gdc() { return text_gdc_; }
    GraphicsGdc& graphics_gdc() { return graphics_gdc_; }
    CrtBios& crt_bios() { return crt_bios_; }
    // The resident driver the host attached (host mode only; null when it attached none;
    // deterministic tests attach an in-process one).
    HostDriver* host_driver() { return host_driver_.get(); }

    // DOS: the files on the host, the register services and the environment.
    dos::DosFiles& files() { return *files_; }
    DosServices& dos() { return dos_; }
    // Null when the settings say there is no expanded-memory manager.
    EmsManager* ems() { return ems_.get(); }

    Console& console() { return console_; }
    // Deterministic mode: the UTF-8 the console handed to the host.
    const std::string& host_output() const { return host_output_; }
    // Keyboard BIOS, interrupt controllers, bus mouse; `input()` is also the terminal
    // back end's HostInputSink.
    InputDevices& input() { return input_; }

private:
    Machine machine_;
    Settings settings_;
    std::string host_output_;
    BiosInt18 bios18_;

    // The display.
    CharGenerator char_generator_;
    TextGdc text_gdc_;
    GraphicsGdc graphics_gdc_;
    CrtBios crt_bios_{machine_, char_generator_, text_gdc_, graphics_gdc_};

    // DOS and EMS.
    std::unique_ptr<dos::DosFiles> files_;  // the drives; the current instance while this system lives
    DosServices dos_;
    std::unique_ptr<EmsManager> ems_;
    std::unique_ptr<HostDriver> host_driver_;

    Console console_;
    // Input: keyboard BIOS, interrupt controllers, bus mouse.
    InputDevices input_;
};

// The system the program runs on; setting it also makes its machine the current one.
Pc98System& CurrentSystem();
void SetCurrentSystem(Pc98System* system);
bool HasCurrentSystem();

}  // namespace kobri::platform
