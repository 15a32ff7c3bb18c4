// What the sequencer tells whoever makes its music heard. Every call has a no-op default,
// so the sequencer runs the same with no sound attached; the driver core attaches the
// chip's driver. Calls come in the sequencer's own order within a tick (part by part),
// then `AfterTick` once with the driver's mix (masks, fade, the program's volume-down
// values) after the tick's events were read.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "standin/driver_core/command_decoder.h"

namespace kobri::standin {

class Sequencer;

// What the driver core adds to the sequencer's state for the sound of one tick.
struct SoundMix {
    std::array<bool, 24> masked = {};        // by function 1Eh's part numbers
    uint8_t fade_level = 0;                  // 0 none ... 255 silent
    std::array<uint8_t, 4> volume_down = {}; // FM, SSG, PCM, rhythm: 0 loudest
    bool paused = false;
    uint32_t slow_steps = 0;                 // steps of the slow clock (timer_b.h) in this tick
};

class SoundPort {
public:
    virtual ~SoundPort() = default;
    // The tune starts from the top (`Start`): everything back to its initial sound.
    virtual void Started(const Sequencer&) {}
    // A command of part `part`, its operands decoded (every command read).
    virtual void Command(int /*part*/, const MusicCommand& /*command*/) {}
    // A note starts on `part`; `legato`: it joins the previous one (tie), no new key-on.
    virtual void NoteOn(int /*part*/, bool /*legato*/) {}
    // The note of `part` is released (gate, rest, end of the part).
    virtual void KeyOff(int /*part*/) {}
    // An R-pattern shot of part K: drum bits 0-10.
    virtual void Drums(uint16_t /*mask*/) {}
    virtual void AfterTick(const Sequencer&, const SoundMix&) {}
    // While on, the sequencer runs ahead silently (jump to a measure): settings apply,
    // notes do not sound.
    virtual void SetSilent(bool) {}
};

}  // namespace kobri::standin
