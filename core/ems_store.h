// The program's thin layer over the expanded-memory manager (INT 67h), and the two screen
// copies into the screen handle's pages.
//
// Every operation returns the manager's status (AH; 0 = done) where the manager gives
// one. The screen copies act only when their mappings succeeded: copying through a frame
// that still shows the file table would overwrite it.
#pragma once

#include <array>
#include <cstdint>

namespace kobri {

inline constexpr uint8_t EmsOk = 0x00;
using EmsName = std::array<char, 8>;

bool EmsPresent();
uint16_t EmsFreePages();
uint8_t EmsAllocate(uint16_t pages, uint16_t& handle);
uint8_t EmsSetHandleName(uint16_t handle, const EmsName& name);
uint8_t EmsMap(uint16_t handle, uint16_t logical_page, uint8_t physical_page);
uint16_t EmsFrameSegment();  // 0 when the manager refuses
uint8_t EmsFree(uint16_t handle);

// The 16 KB of text video memory (characters, then attributes) to and from logical
// page 0 of the screen handle, seen through physical page 0. Both leave physical pages 0
// and 1 showing the screen handle's pages. False when the manager refused a mapping.
bool SaveScreen();
bool RestoreScreen();

}  // namespace kobri
