// Where things live in the virtual PC-98's real-mode address space. Real machines place
// DOS, drivers and ROM where they happen to load; these are our fixed choices, kept in one
// place so that every device, service and stand-in agrees on them.
#pragma once

#include <cstdint>

namespace kobri::address_map {

// 0000:0000-03FF interrupt vectors; 0000:0400-07FF BIOS work area.
inline constexpr uint16_t ShiftStateOffset = 0x053A;    // 0000:053Ah keyboard shift state
inline constexpr uint16_t LastTextRowOffset = 0x0712;   // 0000:0712h last text row (24 or 19)

// DOS's own data: the list of lists and the first memory-control block.
inline constexpr uint16_t DosDataSegment = 0x0080;
inline constexpr uint16_t FirstMcbSegment = 0x0100;

// The program's own conventional memory: its data segment for the routines it
// registers (MouseHandler, MeterHook), placed by the loader.
inline constexpr uint16_t ProgramSegment = 0x1000;
// Within it, the 34-byte record the CRT BIOS reads a user-character definition from.
inline constexpr uint16_t GlyphTransferOffset = 0xF000;
// Within it, the mouse handler's data (position, limits, pointer, busy byte, its stack),
// 2000h-221Fh, and its code entry at 2300h (core/input.h has the layout).
inline constexpr uint16_t MouseDataOffset = 0x2000;
inline constexpr uint16_t MouseHandlerOffset = 0x2300;
// Within it, the run time's load-and-execute records: the program's name (256 bytes),
// the parameter block, and the command tail (count byte, text, CR) up to 3FFFh.
inline constexpr uint16_t ExecNameOffset = 0x3000;
inline constexpr uint16_t ExecBlockOffset = 0x3100;
inline constexpr uint16_t ExecTailOffset = 0x3200;
inline constexpr uint16_t ExecTailEnd = 0x4000;

// The resident driver's 64 KB segment, shared with the driver process. It must start on
// a 16 KB page boundary so the segment maps as whole pages.
inline constexpr uint16_t DriverSegment = 0x8000;

// Text video memory: characters at A000h, attributes at A200h.
inline constexpr uint16_t TextCharSegment = 0xA000;
inline constexpr uint16_t TextAttrSegment = 0xA200;
inline constexpr uint32_t TextVramLinear = 0xA0000;
inline constexpr uint32_t TextVramBytes = 0x4000;

// The EMS page frame: four 16 KB physical pages, each an indirection onto a logical page.
inline constexpr uint16_t EmsFrameSegment = 0xC000;

// The EMS manager's code segment: its device name "EMMXXXX0" stands at offset 0Ah.
inline constexpr uint16_t EmsHandlerSegment = 0xE000;

// BIOS and DOS entry points (native routines), at RomSegment:(vector number) so that
// each service has an address of its own: INT 18h at F000:0018, INT 21h at F000:0021...
inline constexpr uint16_t RomSegment = 0xF000;

}  // namespace kobri::address_map
