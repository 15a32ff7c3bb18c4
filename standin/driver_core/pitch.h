// Pitch in the chip's own units: the FM block and F-number, the SSG tone period and the
// ADPCM DELTA-N of a note (octave << 4 | note, octave 0-7 = MML o1-o8), an F-number moved
// across the block edge, and the SSG's extended detune (DX1). The sequencer publishes these
// tones; the sound driver adds detune, LFO and portamento to them in the same units.
//
// Choices of ours where PMD leaves none to copy:
// - An F-number that detune, LFO or portamento move to 1236 (C of the block above) or
//   beyond goes into the next block 618 lower, one below 618 into the block below 618
//   higher: one octave is 618 F-number units, as PMD's compiler counts its pitch bends
//   (+618 from C an octave up, its negative bends measured from 1236). At block 0 and 7 the
//   F-number is clamped to 0-2047 instead.
// - DX1: detune plus both LFOs' pitch, in units of the o1 period, divided by 2^octave toward
//   zero, so a value and its negative move as far (a vibrato stays centred on its note); a
//   value that is not 0 moves at least one period step.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace kobri::standin::pitch {

// F-numbers and SSG tone periods (at o1) of C ... B.
inline constexpr std::array<uint16_t, 12> FmNumbers = {0x26A, 0x28F, 0x2B6, 0x2DF, 0x30B, 0x339,
                                                       0x36A, 0x39E, 0x3D5, 0x410, 0x44E, 0x48F};
inline constexpr std::array<uint16_t, 12> SsgPeriods = {0xEE8, 0xE12, 0xD48, 0xC89, 0xBD5, 0xB2B,
                                                        0xA8A, 0x9F3, 0x964, 0x8DD, 0x85E, 0x7E6};
inline constexpr int FmOctave = 0x26A;  // F-number units of one octave: C, and C an octave up less C

constexpr int Octave(uint8_t note) { return note >> 4; }
constexpr size_t Name(uint8_t note) { return static_cast<size_t>(note & 0x0F) % 12; }

// Block << 11 | F-number.
constexpr uint16_t FmTone(uint8_t note) {
    return static_cast<uint16_t>((Octave(note) << 11) | FmNumbers[Name(note)]);
}

// The o1 period shifted to the note's octave, rounded; at least 1.
constexpr uint16_t SsgPeriod(uint8_t note) {
    const int octave = Octave(note);
    const int period = (SsgPeriods[Name(note)] + (1 << octave >> 1)) >> octave;
    return static_cast<uint16_t>(std::max(period, 1));
}

// Part J plays o1-o6; a note in o7 or o8 plays as if in o6.
constexpr uint8_t PcmNote(uint8_t note) { return Octave(note) > 5 ? static_cast<uint8_t>(0x50 | (note & 0x0F)) : note; }

// DELTA-N on an equal-tempered table where o5 g plays a 16.54 kHz recording at its own
// rate (65536 x 16 540 / 55 466.7 = 19 543), a semitone a twelfth of an octave away. PMD's
// table is not published; on this one o7 d+ is the highest note the chip's 16 bits hold, as
// PMD's limits have it.
inline uint16_t PcmDeltaN(uint8_t note) {
    note = PcmNote(note);
    const int semitones = Octave(note) * 12 + static_cast<int>(Name(note)) - (4 * 12 + 7);
    const double at_g = 65536.0 * 16540.0 * 144.0 / 7987200.0;
    return static_cast<uint16_t>(std::clamp(static_cast<int>(std::lround(at_g * std::exp2(semitones / 12.0))), 1, 0xFFFF));
}

// An FM tone on a line where each block adds FmOctave: portamento's distance between two
// notes in F-number units.
constexpr int FmLine(uint16_t tone) { return (tone & 0x7FF) + FmOctave * ((tone >> 11) & 7); }

// `tone` moved by `offset` F-number units, carried across the block edges.
constexpr uint16_t FmMoved(uint16_t tone, int offset) {
    int block = (tone >> 11) & 7;
    int f = (tone & 0x7FF) + offset;
    while (f >= 2 * FmOctave && block < 7) {
        f -= FmOctave;
        ++block;
    }
    while (f < FmOctave && block > 0) {
        f += FmOctave;
        --block;
    }
    return static_cast<uint16_t>((block << 11) | std::clamp(f, 0, 0x7FF));
}

// DX1: the period steps `value` (o1 units) stands for at `octave`.
constexpr int ExtendedSteps(int value, int octave) {
    if (value == 0) return 0;
    const int steps = value < 0 ? -(-value >> octave) : value >> octave;
    return steps != 0 ? steps : (value < 0 ? -1 : 1);
}

}  // namespace kobri::standin::pitch
