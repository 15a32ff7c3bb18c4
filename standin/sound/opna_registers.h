// The OPNA's registers by name, and the helpers that place one channel's or one operator's
// register: the sound driver, the chip and the tests address the chip through these. What
// each register's bits mean is the chip's map (opna.h; ssg.h, rhythm.h, adpcm.h for theirs).
// Which registers act when written, rather than hold a value, is ActsWhenWritten's list.
//
// Addresses are 9 bits, 100h-1FFh the second bank. FM channels are numbered 0-5: channels
// 3-5 (the chip's 4-6) sit in the second bank at the first three's offsets. Within a
// channel the four operators' registers come in register order +0 +4 +8 +Ch, which is
// operators 1, 3, 2, 4.
#pragma once

#include <cstdint>

namespace kobri::standin::sound::reg {

inline constexpr uint16_t SecondBank = 0x100;

// SSG (ssg.h).
inline constexpr uint16_t SsgToneLow = 0x00;  // two a channel: low 8 bits, then high 4
inline constexpr uint16_t SsgNoisePeriod = 0x06;
inline constexpr uint16_t SsgMixer = 0x07;
inline constexpr uint16_t SsgLevel = 0x08;  // one a channel
inline constexpr uint16_t SsgEnvelopePeriodLow = 0x0B;
inline constexpr uint16_t SsgEnvelopePeriodHigh = 0x0C;
inline constexpr uint16_t SsgEnvelopeShape = 0x0D;
inline constexpr uint16_t SsgEnd = 0x10;

// Rhythm (rhythm.h).
inline constexpr uint16_t RhythmKey = 0x10;
inline constexpr uint16_t RhythmTotalLevel = 0x11;
inline constexpr uint16_t RhythmLevel = 0x18;  // one a sound, pan in bits 6-7
inline constexpr uint16_t RhythmEnd = 0x20;

// FM, first bank only.
inline constexpr uint16_t LfoControl = 0x22;
inline constexpr uint16_t TimerControl = 0x27;  // bits 6-7: channel 3's mode
inline constexpr uint16_t KeyOnOff = 0x28;
inline constexpr uint16_t ModeEnable = 0x29;    // bit 7: channels 4-6
inline constexpr uint16_t PrescalerFirst = 0x2D;  // the normal clocks (opna.h)
inline constexpr uint16_t PrescalerLast = 0x2F;

// FM, per operator: add OperatorRegister's channel and order.
inline constexpr uint16_t DetuneMultiple = 0x30;
inline constexpr uint16_t TotalLevel = 0x40;
inline constexpr uint16_t KeyScaleAttack = 0x50;
inline constexpr uint16_t AmDecay = 0x60;
inline constexpr uint16_t SustainRate = 0x70;
inline constexpr uint16_t SustainRelease = 0x80;
inline constexpr uint16_t SsgTypeEnvelope = 0x90;

// FM, per channel: add ChannelRegister's channel.
inline constexpr uint16_t FnumLow = 0xA0;
inline constexpr uint16_t BlockFnumHigh = 0xA4;
inline constexpr uint16_t ExtraFnumLow = 0xA8;        // channel 3's operators, first bank
inline constexpr uint16_t ExtraBlockFnumHigh = 0xAC;
inline constexpr uint16_t FeedbackAlgorithm = 0xB0;
inline constexpr uint16_t PanSensitivity = 0xB4;

// ADPCM (adpcm.h), second bank.
inline constexpr uint16_t AdpcmControl = 0x100;
inline constexpr uint16_t AdpcmOutput = 0x101;
inline constexpr uint16_t AdpcmStartLow = 0x102;
inline constexpr uint16_t AdpcmStartHigh = 0x103;
inline constexpr uint16_t AdpcmStopLow = 0x104;
inline constexpr uint16_t AdpcmStopHigh = 0x105;
inline constexpr uint16_t AdpcmDeltaNLow = 0x109;
inline constexpr uint16_t AdpcmDeltaNHigh = 0x10A;
inline constexpr uint16_t AdpcmData = 0x108;   // the CPU's bytes to and from the sample memory
inline constexpr uint16_t AdpcmLevel = 0x10B;
inline constexpr uint16_t AdpcmEnd = 0x110;
inline constexpr uint16_t FlagControl = 0x110;  // the status flags' reset and masks

// Values of AdpcmControl the driver writes.
inline constexpr uint8_t AdpcmReset = 0x01;
inline constexpr uint8_t AdpcmStart = 0xA0;        // start, from memory
inline constexpr uint8_t AdpcmStartRepeat = 0xB0;  // ... and repeat at the stop address
// AdpcmOutput's memory of 8-bit words (addresses in 32-byte units), beside the pan bits.
inline constexpr uint8_t AdpcmWideMemory = 0x02;
// SsgMixer's tone on all three channels, noise on none.
inline constexpr uint8_t SsgToneOnly = 0x38;
// RhythmKey's dump of all six sounds.
inline constexpr uint8_t RhythmDumpAll = 0xBF;
// PanSensitivity's both sides, no LFO.
inline constexpr uint8_t BothSides = 0xC0;
// ModeEnable's channels 4-6 heard.
inline constexpr uint8_t SixChannels = 0x80;
// TimerControl's channel 3 with each operator at its own frequency.
inline constexpr uint8_t Channel3Separate = 0x40;

inline constexpr uint16_t End = 0x200;

// A register whose write is an action, not a value to hold: a key, a start, the SSG
// envelope's restart, a clock's choice, the timers' load and reset, a byte to or from the
// sample memory. Writing one again does something, so it is never skipped as unchanged.
constexpr bool ActsWhenWritten(uint16_t address) {
    return address == SsgEnvelopeShape || address == RhythmKey || address == TimerControl || address == KeyOnOff ||
           (address >= PrescalerFirst && address <= PrescalerLast) || address == AdpcmControl || address == AdpcmData ||
           address == FlagControl;
}

constexpr uint16_t SsgTone(int channel) { return static_cast<uint16_t>(SsgToneLow + 2 * channel); }

// The register `base` (A0h-B6h or an operator base) of FM channel 0-5, at its first operator.
constexpr uint16_t ChannelRegister(uint16_t base, int channel) {
    return static_cast<uint16_t>((channel / 3) * SecondBank + base + channel % 3);
}

// The register `base` (30h-9Eh) of FM channel 0-5's operator at register order 0-3.
constexpr uint16_t OperatorRegister(uint16_t base, int channel, int order) {
    return static_cast<uint16_t>(ChannelRegister(base, channel) + 4 * order);
}

// Register order of operator 0-3 (operators 1-4).
constexpr int OrderOfOperator(int op) { return op == 1 ? 2 : op == 2 ? 1 : op; }

// Channel 3's extra frequency registers (A8h-AEh) of operator 0-2 (operators 1-3; operator
// 4 takes the channel's own A2h/A6h).
constexpr uint16_t ExtraFnumLowOf(int op) { return static_cast<uint16_t>(ExtraFnumLow + (op == 0 ? 1 : op == 1 ? 2 : 0)); }
constexpr uint16_t ExtraBlockFnumHighOf(int op) {
    return static_cast<uint16_t>(ExtraBlockFnumHigh + (op == 0 ? 1 : op == 1 ? 2 : 0));
}

// KeyOnOff's value: `operators` (bit n = operator n + 1) keyed on, the rest off, on FM
// channel 0-5 (the register numbers channels 0-2 and 4-6).
constexpr uint8_t KeyValue(int channel, uint8_t operators) {
    return static_cast<uint8_t>((operators << 4) | (channel < 3 ? channel : channel + 1));
}

// FM channel 0-5 named by KeyOnOff's low bits, -1 for the unused 3 and 7.
constexpr int KeyChannel(uint8_t value) {
    const int c = value & 3;
    return c == 3 ? -1 : c + ((value & 4) ? 3 : 0);
}

}  // namespace kobri::standin::sound::reg
