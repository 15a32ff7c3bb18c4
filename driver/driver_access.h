// How the program finds and calls PMD and PDR, and what it reads of PMD's memory.
//
// PMD is reached through INT 60h, PDR through INT 64h (found through vector 63h). Memo
// and file-name texts are read from the driver's memory with hard bounds (255 and 12
// bytes, and never past the end of the 64 KB segment the pointer names), whatever that
// memory holds: the driver is another program and its bytes are not trusted.
#pragma once

#include <array>
#include <cstdint>

#include "platform/driver_interface.h"
#include "platform/register_block.h"
#include "platform/text.h"

namespace kobri {

struct DriverIdentity {
    bool resident = false;
    uint8_t version = 0;  // 47h stands for 4.7
};

inline constexpr int PartWorkEntries = 14;

// Where the work areas are: taken once at start-up, kept for the run.
struct DriverWorkAddresses {
    uint16_t segment = 0;
    uint16_t driver_work = 0;
    std::array<uint16_t, PartWorkEntries> part_work = {};
};

// Program-wide: the addresses `SetUpEnvironment` took with `LocateDriverWork`.
inline DriverWorkAddresses driver_work_addresses = {};
void ResetDriverAccess();

DriverIdentity DetectDriver();
bool DetectPdr();
DriverWorkAddresses LocateDriverWork();

// One request to PMD: function in AH, the byte argument in AL, the word argument in DX
// (function 1Ch), or a pointer in DS:DX (function 13h). The registers come back as the
// driver left them. Never called with interrupts disabled.
RegisterBlock DriverCall(DriverFunction function, uint8_t byte_argument = 0, uint16_t word_argument = 0);
RegisterBlock DriverCallPointer(DriverFunction function, FarPointer pointer);
RegisterBlock PdrCall(PdrFunction function, uint8_t byte_argument = 0, uint16_t word_argument = 0);

Text<12> GetMusicFileName();
// Memo n: 1 title, 2 composer, 3 arranger, 4 memo.
Text<255> GetMemo(int n);

// Addresses of fields through `driver_work_addresses`.
FarPointer DriverWork(uint16_t field);
FarPointer PartWork(int part, uint16_t field);

}  // namespace kobri
