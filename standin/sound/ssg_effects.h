// PMD's SSG effects as the stand-in plays them: the sounds of part K's drum shots (R
// patterns' "@" bits) and of "n k" (D4h), played on SSG channel 3, which they borrow from
// part I. PMD's own sounds are built into PMD and not published; these are ours, one for
// each of the 11 drum numbers, written as an SSG effect is: a table of frames, each held
// for some steps of the effect clock, with its tone period, noise period, mixer and level
// and how each moves at every further step.
//
// Tone periods are the real chip's (f = 124 800 / period on a 7.9872 MHz OPNA).
//
// Choices of ours:
// - Effect k is drum number k (bit k of a shot): 0 bass drum, 1 snare 1, 2-4 low, mid and
//   high tom, 5 rim shot, 6 snare 2, 7 closed and 8 open hi-hat, 9 crash, 10 ride.
// - A drum sounds at priority 0, an "n" effect at 1: a new sound starts unless one of higher
//   priority sounds; a later drum cuts an earlier one.
// - The level of every frame is lowered by the given attenuation (part K's volume's
//   distance from 15: the chip's levels are steps of about 3 dB, so v13 is 6 dB under v15
//   through the whole sound), then scaled by the driver's fade and SSG volume-downs.
// - While it sounds the effect owns channel 3's tone, level and mixer bits and the shared
//   noise period; when it ends channel 3's mixer bits go back to the parts'.
#pragma once

#include <cstdint>
#include <span>

#include "standin/sound/chip_stream.h"

namespace kobri::standin::sound {

struct SsgEffectFrame {
    uint8_t steps;        // effect-clock steps the frame lasts, 1 or more
    uint16_t tone;        // tone period at its first step
    int16_t tone_sweep;   // added at each further step
    uint8_t noise;        // noise period at its first step, 0-31
    int8_t noise_sweep;   // added at each further step
    uint8_t mix;          // EffectTone, EffectNoise or both
    uint8_t level;        // 0-15 at its first step
    int8_t level_sweep;   // eighths of a level added at each further step
};

inline constexpr uint8_t EffectTone = 1;
inline constexpr uint8_t EffectNoise = 2;
inline constexpr int SsgEffectCount = 11;
inline constexpr int DrumPriority = 0;
inline constexpr int EffectPriority = 1;

// Effect `number`'s frames (0-10); empty for any other number.
std::span<const SsgEffectFrame> SsgEffectFrames(int number);

// What an effect sets on channel 3 at one step.
struct SsgEffectStep {
    uint16_t tone = 0;
    uint8_t noise = 0;
    uint8_t mix = 0;
    uint8_t level = 0;  // before attenuation
};

// Effect `number`'s state at step `step` from its start; past its end all 0 and `ended` set.
SsgEffectStep SsgEffectAt(int number, uint32_t step, bool* ended = nullptr);

class SsgEffectPlayer {
public:
    // Starts effect `number` at `priority` unless a sound of higher priority sounds; true
    // when it started. Its first step is written at the next `Advance`.
    bool Start(int number, int priority);
    // Ends the sound: channel 3 silent, its mixer bits back to the parts' (`mixer`, the
    // value the parts keep in the mixer register).
    void Stop(ChipStream& chip, uint8_t mixer);
    // Forgets everything (a tune starts).
    void Reset() { *this = {}; }
    bool sounding() const { return number_ >= 0; }
    int number() const { return number_; }
    int priority() const { return priority_; }
    // Moves on `steps` steps of the effect clock and writes channel 3's registers, the
    // other channels' mixer bits taken from `mixer`; ends the sound after its last frame.
    // `attenuation` levels come off every frame's level, then it is scaled by `scale` / 256.
    void Advance(uint32_t steps, ChipStream& chip, uint8_t mixer, int attenuation, int scale);

private:
    int number_ = -1;
    int priority_ = 0;
    uint32_t step_ = 0;
    bool fresh_ = false;         // started: its first step not yet written
    int written_mixer_ = -1;     // the mixer value it wrote last, -1 none yet
};

}  // namespace kobri::standin::sound
