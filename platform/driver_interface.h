// The resident driver's interface, the one description that the program (driver/, the
// meters), the stand-in driver and its client all use: the function numbers of INT 60h
// (PMD) and INT 64h (PDR), and the byte layout of the driver's 64 KB segment, at the
// offsets PMD 4.8 uses for the fields the program reads: the work area (`DriverWork`,
// PMD's open_work), the part work areas, the file name and the music image with its memo
// strings. Offsets of our own choosing are marked as such.
#pragma once

#include <cstdint>

namespace kobri {

// Driver functions (AH of INT 60h).
enum class DriverFunction : uint8_t {
    Play = 0x00,
    Stop = 0x01,
    Fade = 0x02,             // AL = speed (the program uses 3)
    GetMeasure = 0x05,       // AX = measure
    GetVolumeDown = 0x08,    // AL = overall volume-down (the fade level)
    GetBoard = 0x09,         // AL = the code the level meters use
    GetStatus = 0x0A,        // AL = the play state (status2)
    GetWorkAddresses = 0x10, // DS:DX = part table; DS:DX-2 = DriverWork offset
    SetFmHook = 0x13,        // DS:DX = routine, 0:0 removes
    GetPps = 0x17,
    SetPps = 0x18,           // AL bit 0
    SetVolumeDown = 0x19,    // AL = overall volume-down
    Pause = 0x1A,
    Resume = 0x1B,
    SetMeasure = 0x1C,       // DX = measure; AL = 0 reached
    GetMemoText = 0x1D,      // AL = 1-4; DS:DX = zero-terminated text
    MaskPart = 0x1E,         // AL = part, bit 7 set to unmask
    GetFmHook = 0x1F,        // DS:DX = the routine SetFmHook set
    GetFileNameText = 0x21,  // DS:DX = zero-terminated name
};

// PDR functions (AH of INT 64h).
enum class PdrFunction : uint8_t {
    SetMode = 0x05,  // AL = 0, DX = mode
    GetMode = 0x06,  // AL = 0; DX = mode
};

}  // namespace kobri

namespace kobri::layout {

inline constexpr uint32_t SegmentBytes = 0x10000;

// Our choice: entry points at the start of the segment. Each has a two-byte jump at +0 and
// its signature at +2..+4, the version byte (PMD only) at +5.
inline constexpr uint16_t PmdEntry = 0x0000;       // INT 60h, "PMD" + version
inline constexpr uint16_t PdrSignature = 0x0010;   // behind vector 63h, "PDR"
inline constexpr uint16_t PdrEntry = 0x0020;       // INT 64h
inline constexpr uint16_t Generation = 0x00F0;     // u32, changes at every tick and state change
// Our choice: an 80h byte where the address of a part that broke off points, so that
// it reads as ended like a part that reached its own 80h.
inline constexpr uint16_t EndMarker = 0x00F8;

// Our choice: the part pointer table, preceded by the offset of `DriverWork` (the word at
// DS:DX - 2 of function 10h).
inline constexpr uint16_t DriverWorkPointer = 0x0200;
inline constexpr uint16_t PartTable = 0x0202;
inline constexpr int PartTableEntries = 23;

inline constexpr uint16_t DriverWorkBase = 0x0300;  // our choice
inline constexpr uint16_t DriverWorkBytes = 0x0100;

// `DriverWork` fields (PMD 4.8 open_work offsets).
namespace work {
inline constexpr uint16_t HookOffset = 0x0E;      // FM-timer hook, offset
inline constexpr uint16_t HookSegment = 0x10;     // FM-timer hook, segment
inline constexpr uint16_t VolumeDown = 0x1F;      // 1Fh-22h FM, SSG, PCM, rhythm (sources 1-4)
inline constexpr uint16_t PlayState = 0x26;       // status2: FFh stopped, else loop count
inline constexpr uint16_t TempoTimerB = 0x27;     // tempo_d
inline constexpr uint16_t FadeSpeed = 0x28;
inline constexpr uint16_t FadeLevel = 0x29;       // 255 minus it scales the meters
inline constexpr uint16_t MeasureLength = 0x2B;   // syousetu_lng
inline constexpr uint16_t MeasurePosition = 0x2C; // opncount
inline constexpr uint16_t RhythmHits = 0x42;      // the meters read and clear 42h, 4Ah, 4Bh
inline constexpr uint16_t RhythmHits2 = 0x4A;
inline constexpr uint16_t RhythmHits3 = 0x4B;
inline constexpr uint16_t PlayFlag = 0x50;
inline constexpr uint16_t Pause = 0x51;           // bit 0: paused
inline constexpr uint16_t Measure = 0x6F;         // u16
inline constexpr uint16_t Tempo = 0x73;           // tempo_48, PMD's t value
inline constexpr uint16_t VolumeDownCopy = 0x78;  // 78h-7Bh
inline constexpr uint16_t FileName = 0x7E;        // mus_filename, 13 bytes
inline constexpr uint16_t FileNameBytes = 13;
}  // namespace work

inline constexpr uint16_t PartWorkBase = 0x0400;  // our choice
inline constexpr uint16_t PartWorkBytes = 98;     // PMD 4.8 part block

// `PartWork` fields.
namespace part {
inline constexpr uint16_t Address = 0x00;         // position in the part's data; 0 unused
inline constexpr uint16_t LoopPoint = 0x02;       // "L" point, 0 none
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
}  // namespace part

// Our choice: the music image, loaded at MusicBase; a 0 byte always follows it.
inline constexpr uint16_t MusicBase = 0x1000;
inline constexpr uint32_t MusicCapacity = SegmentBytes - MusicBase - 1;

constexpr uint16_t PartWorkOffset(int part) {
    return static_cast<uint16_t>(PartWorkBase + part * PartWorkBytes);
}

}  // namespace kobri::layout
