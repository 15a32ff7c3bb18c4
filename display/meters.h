// The level meters and the keyboard strip: `MeterHook`, the routine the resident driver
// calls from its FM timer at every tick, with its 12-byte header in the program's memory,
// and the main program's side of it (`InstallMeterHook`, `RemoveMeterHook`,
// `PauseMeters`, `ResumeMeters`).
//
// The routine runs at interrupt time (the driver's hook call, on the driver client's
// thread in host mode, under the interrupt lock). It reads the driver's work areas, keeps
// its own per-part state in `meter_state` and writes characters (never attributes) into
// rows 1-4 of the text screen. It allocates nothing, blocks on nothing and calls neither
// BIOS, DOS nor the driver. The main program and the routine meet only in the flags byte
// of the header (single-byte stores, release/acquire) and the busy flag.
//
// The routine's entry (and its header) lives at offset `MeterHookOffset` of the segment the
// machine gives for hook routines: the program segment, or in host mode the attached
// driver's segment for this process, so two programs on one driver never share an address.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/register_block.h"

namespace kobri {

// The header: EBh 0Ah (a short jump over it), 00h 00h 00h, "kobri", 00h, the flags.
inline constexpr uint16_t MeterHookOffset = 0x2400;
inline constexpr uint16_t MeterHookHeaderBytes = 12;
inline constexpr uint16_t MeterHookFlagsOffset = 11;

// Hook flags.
namespace meter_flags {
inline constexpr uint8_t Suspended = 0x01;
inline constexpr uint8_t NoFold = 0x04;    // function 09h answered 0
inline constexpr uint8_t WideLayout = 0x08; // function 09h answered 4: 23 parts
inline constexpr uint8_t BeforeInstall = 0x03;
}  // namespace meter_flags

// Per-part flags of `ChannelState`.
namespace channel_flags {
inline constexpr uint8_t Released = 0x01;
inline constexpr uint8_t Stopped = 0x02;
inline constexpr uint8_t PitchNegative = 0x10;
inline constexpr uint8_t PitchNonZero = 0x20;
inline constexpr uint8_t PanBits = 0xC0;
}  // namespace channel_flags

inline constexpr int MeterParts = 14;
inline constexpr int MeterPartsWide = 23;

struct ChannelState {
    uint8_t last_length = 0;  // the length counter at the last tick
    uint8_t last_data = 0;    // the data byte at the part's position when its last note started
    uint8_t level = 1;        // bar height 0-20
    uint8_t flags = 0;
    uint8_t timer = 0;        // decay accumulator
};

struct MeterState {
    bool installed = false;  // the main program's record: InstallMeterHook ran
    bool chained = false;
    FarPointer previous_hook;
    uint8_t removal_result = 0;
    uint16_t driver_segment = 0;
    uint16_t work_segment = 0;
    uint16_t part_table = 0;  // the word before it holds the offset of DriverWork
    uint16_t part_count = MeterParts;
    uint8_t rhythm_hits = 0;
    uint8_t scale = 0;
    std::array<ChannelState, MeterPartsWide> channels = {};
    std::array<uint16_t, 8> key_bitmap = {};  // per octave, bit n: note n sounds
};

// Static state of the routine, allocated once with the program. Only the routine writes
// `channels`, `key_bitmap`, `rhythm_hits` and `scale`; the main program writes the rest
// before the routine is registered and after it is removed.
inline MeterState meter_state = {};
// Set while the routine runs; a call that finds it set returns at once.
inline std::atomic<bool> meter_busy = false;

// Where the routine is: its header starts at the entry.
FarPointer MeterHookEntry();
// The hook flags byte in the header (read with acquire order).
uint8_t MeterHookFlags();

void InstallMeterHook();
// 0 when `MeterHook` was still the registered routine, 1 when another had taken its place;
// the routine that was there before `MeterHook` is given back either way.
uint8_t RemoveMeterHook();
void PauseMeters();
void ResumeMeters();
// What the next tick would draw, drawn now from the main loop (a tick waits meanwhile): the
// start-up's screen goes out whole, meters and strip in it, not one tick after.
void DrawMetersNow();
// Called by the driver with a far call at every FM-timer tick.
void MeterHook(RegisterBlock& regs);

// The state as the program is loaded: the header with flags 03h in the program's memory
// (on the current machine, when there is one), every ChannelState at its initial values.
void ResetMeters();

// ShutDown's warning when another routine had taken the hook's place (Shift-JIS, with its
// escapes, without the line end).
inline constexpr const char MeterHookLostWarning[] =
    "\x1b[5;31m"
    "\x82\xa0\x81\x5b\x81\x41\x83\x5f\x83\x81\x83\x5f\x83\x81\x83\x5f\x83\x81\x83\x5f\x83\x81\x81\x49\x81\x49"  // あー、ダメダメダメダメ！！
    "\x83\x8a\x83\x5a\x83\x62\x83\x67\x82\xb5\x82\xc4\x82\xa5\x82\xa5\x82\xa5\x81\x63\x81\x63(;_;)"          // リセットしてぇぇぇ……(;_;)
    "\x1b[m";

}  // namespace kobri
