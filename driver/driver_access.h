// How the program finds and calls PMD and PDR, and what it reads of PMD's memory.
//
// PMD is reached through INT 60h, PDR through INT 64h (found through vector 63h). Memo
// and file-name texts are read from the driver's memory with hard bounds (255 and 12
// bytes, and never past the end of the 64 KB segment the pointer names), whatever that
// memory holds: the driver is another program and its bytes are not trusted.
#pragma once

#include <array>
#include <cstdint>

#include "platform/register_block.h"
#include "platform/text.h"

namespace kobri {

// Driver functions (AH of INT 60h) the program uses.
enum class DriverFunction : uint8_t {
    Play = 0x00,
    Stop = 0x01,
    Fade = 0x02,             // AL = 3
    GetVolumeDown = 0x08,    // AL = overall volume-down
    GetBoard = 0x09,         // AL = the code the level meters use
    GetWorkAddresses = 0x10, // DS:DX = part table; DS:DX-2 = DriverWork offset
    SetFmHook = 0x13,        // DS:DX = routine, 0:0 removes
    GetPps = 0x17,
    SetPps = 0x18,
    SetVolumeDown = 0x19,
    Pause = 0x1A,
    Resume = 0x1B,
    SetMeasure = 0x1C,       // DX = measure
    GetMemoText = 0x1D,      // AL = 1-4; DS:DX = zero-terminated text
    MaskPart = 0x1E,         // AL = part, bit 7 set to unmask
    GetFileNameText = 0x21,  // DS:DX = zero-terminated name
};

// PDR functions (AH of INT 64h).
enum class PdrFunction : uint8_t {
    SetMode = 0x05,  // AL = 0, DX = mode
    GetMode = 0x06,  // AL = 0; DX = mode
};

// Byte offsets of the `DriverWork` fields the program reads and writes.
namespace driver_work {
inline constexpr uint16_t HookOffset = 0x0E;
inline constexpr uint16_t HookSegment = 0x10;
inline constexpr uint16_t VolumeDown = 0x1F;      // 1Fh-22h, sources 1-4
inline constexpr uint16_t PlayState = 0x26;       // FFh: no music playing
inline constexpr uint16_t FadeLevel = 0x29;       // 255 minus it scales the meters
inline constexpr uint16_t MeasurePosition = 0x2C;
inline constexpr uint16_t RhythmHits = 0x42;      // the meters read and clear 42h, 4Ah, 4Bh
inline constexpr uint16_t RhythmHits2 = 0x4A;
inline constexpr uint16_t RhythmHits3 = 0x4B;
inline constexpr uint16_t Pause = 0x51;           // bit 0: paused
inline constexpr uint16_t Measure = 0x6F;         // 16 bits
inline constexpr uint16_t VolumeDownCopy = 0x78;  // 78h-7Bh
}  // namespace driver_work

// Byte offsets within a `PartWork`.
namespace part_work {
inline constexpr uint16_t Address = 0x00;         // position in the part's data; 0 unused
inline constexpr uint16_t Length = 0x04;          // length counter, reloaded at each note
inline constexpr uint16_t Release = 0x05;         // not below Length: released
inline constexpr uint16_t Tone = 0x06;            // 0 while no tone
inline constexpr uint16_t PitchOffset = 0x0A;     // signed
inline constexpr uint16_t Volume = 0x12;
inline constexpr uint16_t VolumeOverride = 0x1D;  // replaces Volume while not 0
inline constexpr uint16_t Pan = 0x2F;             // bits 7 and 6
inline constexpr uint16_t Mask = 0x3B;            // bit 0: masked
inline constexpr uint16_t KeyOff = 0x3C;          // bit 0 released, unless bit 1 (tied)
inline constexpr uint16_t Note = 0x55;            // octave << 4 | note, FFh rest
}  // namespace part_work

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
