// Driver access: how PMD and PDR are found and called, the work-area addresses, and the
// fetches other folders share (music file name, memo strings).
//
// INTERIM (input branch): `DriverCall`, `PdrCall`, `LocateDriverWork`, the work-area
// addresses and field access are the declarations the playback controls and polling are
// written against until the driver-access module lands; driver_access_interim.cpp holds
// their minimal definitions and goes at that merge. DetectPdr, GetMusicFileName and
// GetMemo stand in display/pending_stand_ins.cpp meanwhile.
#pragma once

#include <array>
#include <cstdint>

#include "platform/register_block.h"
#include "platform/text.h"

namespace kobri {

// True when PDR is resident (vector 63h's handler shows "PDR" at +2); asked afresh.
bool DetectPdr();
// The current music file's name, at most 12 characters, empty when the driver gives none.
Text<12> GetMusicFileName();
// Memo n (1 title, 2 composer, 3 arranger, 4 memo), with its fallback when there is none.
Text<255> GetMemo(int n);

struct DriverWorkAddresses {
    uint16_t segment = 0;
    uint16_t work = 0;                    // offset of `DriverWork`
    std::array<uint16_t, 14> parts = {};  // offsets of the part work areas
};

// Taken once at start-up by `SetUpEnvironment`.
inline DriverWorkAddresses driver_work_addresses = {};

// One request to PMD (INT 60h); returns the registers as the driver left them.
RegisterBlock DriverCall(uint8_t function, uint8_t al = 0, uint16_t dx = 0);
// One request to PDR (INT 64h).
RegisterBlock PdrCall(uint8_t function, uint8_t al = 0, uint16_t dx = 0);
DriverWorkAddresses LocateDriverWork();

// Fields of `DriverWork` and `PartWork` by byte offset, read and written in place.
uint8_t DriverWorkByte(uint16_t field);
uint16_t DriverWorkWord(uint16_t field);
void SetDriverWorkByte(uint16_t field, uint8_t value);
uint8_t PartWorkByte(int part, uint16_t field);

}  // namespace kobri
