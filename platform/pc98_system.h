// The whole virtual PC-98 with MS-DOS that the program runs on: the machine and every
// device and service attached to it. Each device or service is one member, attached in
// the constructor in the order a PC-98 boots (BIOS, DOS, drivers), and detached in the
// reverse order.
#pragma once

#include <memory>

#include "platform/bios_int18.h"
#include "platform/char_generator.h"
#include "platform/crt_bios.h"
#include "platform/graphics_gdc.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "platform/pc98_console.h"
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
    dos::DosFiles& files() { return *files_; }

    // The display: character generator, the two GDCs, the CRT BIOS.
    CharGenerator& char_generator() { return char_generator_; }
    TextGdc& text_gdc() { return text_gdc_; }
    GraphicsGdc& graphics_gdc() { return graphics_gdc_; }
    CrtBios& crt_bios() { return crt_bios_; }
    // Standard input and output.
    Pc98Console& console() { return console_; }

private:
    Machine machine_;
    Settings settings_;
    BiosInt18 bios18_;

    // The display.
    CharGenerator char_generator_;
    TextGdc text_gdc_;
    GraphicsGdc graphics_gdc_;
    CrtBios crt_bios_{machine_, char_generator_, text_gdc_, graphics_gdc_};
    std::unique_ptr<dos::DosFiles> files_;
    Pc98Console console_{machine_, settings_.text_rows};  // the current console while this system lives  // the drives; the current instance while this system lives
};

}  // namespace kobri::platform
