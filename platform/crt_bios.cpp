/*
 * Connects the display functions of INT 18h to the text GDC, graphics GDC and character generator
 * through handlers that capture this object, which must therefore outlive their use.
 */
#include "platform/crt_bios.h"

#include "platform/address_map.h"

namespace kobri::platform {

void CrtBios::Attach(BiosInt18& bios, uint8_t text_rows) {
    text_rows_ = text_rows;
    bios.Register(StartDisplay, [this](RegisterBlock&) { text_gdc_.SetDisplayOn(true); });
    bios.Register(StopDisplay, [this](RegisterBlock&) { text_gdc_.SetDisplayOn(false); });
    bios.Register(DefineUserCharacter, [this](RegisterBlock& r) { DefineCharacter(r); });
    bios.Register(SetKacMode, [this](RegisterBlock& r) { cg_.SetDotAccess(r.al() == 1); });
    bios.Register(SetDisplayArea, [this](RegisterBlock& r) { graphics_gdc_.set_display_area(r.ch()); });
    // Comes after `text_rows_` is set, because the byte written is derived from it: 25 rows give
    // 24.
    Reset();
}

void CrtBios::Reset() {
    machine_.memory().WriteByte(0x0000, address_map::LastTextRowOffset, static_cast<uint8_t>(text_rows_ - 1));
}

void CrtBios::DefineCharacter(const RegisterBlock& regs) {
    GlyphPattern pattern = {};
    const uint32_t record = Memory::Linear(regs.bx, regs.cx);
    // Skips the record's leading code; the character defined is the one in DX.
    machine_.memory().Read(record + 2, pattern.data(), static_cast<uint32_t>(pattern.size()));
    cg_.DefinePattern(regs.dx, pattern);
}

}  // namespace kobri::platform
