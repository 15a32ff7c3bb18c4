// The byte layout of the resident driver's 64 KB segment. Everything the program can see
// of the driver lives here, at the offsets PMD 4.8 uses for the fields the program reads:
// the work area (`DriverWork`, PMD's open_work), the part work areas, the file name and
// the music image with its memo strings. Offsets of our own choosing are marked as such.
#pragma once

#include <cstdint>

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
inline constexpr uint16_t VolumeDown = 0x1F;      // 1Fh-22h FM, SSG, PCM, rhythm
inline constexpr uint16_t PlayState = 0x26;       // status2: FFh stopped, else loop count
inline constexpr uint16_t TempoTimerB = 0x27;     // tempo_d
inline constexpr uint16_t FadeSpeed = 0x28;
inline constexpr uint16_t FadeLevel = 0x29;
inline constexpr uint16_t MeasureLength = 0x2B;   // syousetu_lng
inline constexpr uint16_t MeasurePosition = 0x2C; // opncount
inline constexpr uint16_t RhythmHits = 0x42;
inline constexpr uint16_t RhythmHits2 = 0x4A;
inline constexpr uint16_t RhythmHits3 = 0x4B;
inline constexpr uint16_t PlayFlag = 0x50;
inline constexpr uint16_t Pause = 0x51;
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
inline constexpr uint16_t Address = 0x00;
inline constexpr uint16_t LoopPoint = 0x02;      // "L" point, 0 none
inline constexpr uint16_t Length = 0x04;
inline constexpr uint16_t Release = 0x05;
inline constexpr uint16_t Tone = 0x06;
inline constexpr uint16_t PitchOffset = 0x0A;
inline constexpr uint16_t Volume = 0x12;
inline constexpr uint16_t VolumeOverride = 0x1D;
inline constexpr uint16_t Pan = 0x2F;
inline constexpr uint16_t Mask = 0x3B;
inline constexpr uint16_t KeyOff = 0x3C;
inline constexpr uint16_t Note = 0x55;
}  // namespace part

// Our choice: the music image, loaded at MusicBase; a 0 byte always follows it.
inline constexpr uint16_t MusicBase = 0x1000;
inline constexpr uint32_t MusicCapacity = SegmentBytes - MusicBase - 1;

constexpr uint16_t PartWorkOffset(int part) {
    return static_cast<uint16_t>(PartWorkBase + part * PartWorkBytes);
}

}  // namespace kobri::layout
