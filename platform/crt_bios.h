// The CRT BIOS: the display functions of INT 18h, and the work-area byte that tells the
// program how many text rows the screen has.
//
//   AH 0Ch  start the text display
//   AH 0Dh  stop the text display
//   AH 1Ah  define a user character: DX = JIS code (row byte high), BX:CX = a record of
//           the 2-byte code followed by the 32 pattern bytes (row by row, left byte first)
//   AH 1Bh  KAC mode: AL = 0 code access, AL = 1 dot access
//   AH 42h  graphics display area: CH = 80h upper 200 lines, C0h all 400 lines
//
//   0000:0712h  last text row: 24 on a 25-row screen, 19 on a 20-row screen
//
// The keyboard functions of the same interrupt are the keyboard BIOS's (bios_int18.h).
// Function 1Ah defines the pattern whatever the KAC mode: the program sets dot access
// around it, and a BIOS that checked would change nothing it can see.
#pragma once

#include <cstdint>

#include "platform/bios_int18.h"
#include "platform/char_generator.h"
#include "platform/graphics_gdc.h"
#include "platform/machine.h"
#include "platform/text_gdc.h"

namespace kobri::platform {

class CrtBios {
public:
    static constexpr uint8_t StartDisplay = 0x0C;
    static constexpr uint8_t StopDisplay = 0x0D;
    static constexpr uint8_t DefineUserCharacter = 0x1A;
    static constexpr uint8_t SetKacMode = 0x1B;
    static constexpr uint8_t SetDisplayArea = 0x42;

    CrtBios(Machine& machine, CharGenerator& cg, TextGdc& text_gdc, GraphicsGdc& graphics_gdc)
        : machine_(machine), cg_(cg), text_gdc_(text_gdc), graphics_gdc_(graphics_gdc) {}

    // Registers the functions and writes the last-row byte for `text_rows` (20 or 25).
    void Attach(BiosInt18& bios, uint8_t text_rows);
    // Writes the last-row byte again, as the BIOS does at boot.
    void Reset();

private:
    void DefineCharacter(const RegisterBlock& regs);

    Machine& machine_;
    CharGenerator& cg_;
    TextGdc& text_gdc_;
    GraphicsGdc& graphics_gdc_;
    uint8_t text_rows_ = 25;
};

}  // namespace kobri::platform
