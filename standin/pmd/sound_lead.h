// The resident driver's sound, made ahead of what the programs see, as a video player keeps
// its pictures in step with its sound. What is handed to a sound server now is heard a
// buffer's length later, and a buffer the server can serve cheaply is long (audio_out.h).
// So the driver the programs see (the work areas, the hook calls, the measure counter: the
// DriverCore on the FM timer) stays exactly what it is with sound off, tick for tick and
// byte for byte; the sound comes from a lead: a copy of its music (MusicState, a value)
// that runs ahead by what waits to be heard and drives the sound driver and chip. Each
// tick's sound is then heard as the driver shows that tick (the measure counter counts the
// clocks begun, so it moves a tick before the measure's first note is read and heard, with
// sound off as with it).
//
// How the two stay together:
// - The lead makes its ticks' sound while less than LeadMs waits to be heard, and hands it
//   over RequestMs at a time, so the server is woken seldom.
// - It knows when the end of what it made is heard: from the driver's next tick deadline at
//   a restart, plus each tick's period, plus the time the output rested for a pause. What the
//   output says waits unheard must reach that far; once that has settled after a restart
//   (SettleMs), a difference of more than ToleranceMs (a drifting clock, an underrun, a
//   late start) is taken out of the frames not yet handed over: some dropped, or silence
//   put before them.
// - The sound driver and chip carry state that cannot be rewound, so the lead never goes
//   back. The sound it made and nobody heard yet is that of ticks to come, and a request
//   decides what becomes of it:
//   - play, a load that plays, a 1Ch run kept: dropped; the lead is made again from the
//     driver's music as it now stands (the chip starts afresh on a start; a 1Ch run has
//     given its settings to the sound driver) and runs ahead again from the next tick;
//   - stop (a request, or a fade's end): dropped, and the output rests;
//   - pause: taken back (the last frames handed over are kept for this) and the output
//     rests; on resume it goes out first and the lead goes on where it was, so the music
//     goes on exactly where it stopped;
//   - fade (02h) or a fade level set (19h): taken back, and handed over again through a
//     gain that follows the driver's fade level tick by tick, FadeDbPerLevel a step (about
//     what the chip's volumes lose; only for what was already made); the lead's fade
//     becomes the driver's, moved on by the ticks the lead is ahead;
//   - masks and the program's volume-down bytes reach the lead at its own ticks: they are
//     heard a buffer's length after they are set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "standin/driver_core/driver_core.h"
#include "standin/pmd/audio_out.h"
#include "standin/sound/sound_driver.h"

namespace kobri::standin {

inline constexpr uint32_t LeadMs = 400;
inline constexpr uint32_t RequestMs = 100;
inline constexpr uint32_t ToleranceMs = 5;
inline constexpr uint32_t SettleMs = 150;
inline constexpr double FadeDbPerLevel = 0.3;

class SoundLead {
public:
    SoundLead(sound::SoundDriver& sound, SoundSink& out, uint32_t rate);

    // Times are CLOCK_MONOTONIC nanoseconds; `next_tick_ns` is the driver's next tick.
    // The music to come made again from the driver's as it stands now (`started`: the tune
    // began anew), what waits unheard dropped.
    void Restart(const DriverCore& core, bool started, uint64_t now_ns, uint64_t next_tick_ns);
    // After the driver served request `function` (a load: Play when it plays, else Stop).
    void Requested(const DriverCore& core, uint8_t function, uint64_t now_ns, uint64_t next_tick_ns);
    // The driver's fade was changed by a request.
    void Refade(const DriverCore& core, uint64_t now_ns, uint64_t next_tick_ns);
    // After every request and tick: resting while the driver is stopped or paused; while it
    // plays, the sound made ahead, handed over and kept in step.
    void Follow(const DriverCore& core, uint64_t now_ns);

    bool resting() const { return resting_; }
    // What a frame handed over now waits before it is heard (resting: what it will wait,
    // the sound being made that far ahead); frames dropped to keep in step.
    uint32_t latency_ms() const { return resting_ || latency_ms_ == 0 ? LeadMs : latency_ms_; }
    uint32_t dropped_frames() const { return dropped_; }

private:
    void Stop();
    // What was handed over and is not heard yet, taken back to go out again.
    void TakeBack(uint64_t now_ns);
    void MakeAhead(const DriverCore& core, uint64_t now_ns);
    void KeepInStep(uint64_t now_ns);
    void HandOver();
    uint64_t Frames(uint64_t ns) const { return ns * rate_ / 1'000'000'000ull; }

    sound::SoundDriver& sound_;
    SoundSink& out_;
    uint32_t rate_;
    MusicState music_;
    bool running_ = false;  // a tune is being made
    bool resting_ = true;
    uint64_t heard_end_ns_ = 0;  // when the end of what was made is heard
    uint64_t rested_at_ns_ = 0;
    uint64_t settled_at_ns_ = 0;
    std::vector<int16_t> pending_;  // made, not handed over
    std::vector<int16_t> handed_;   // the last handed over (at most twice LeadMs), for a fade
    struct Made {
        uint32_t frames;
        uint8_t fade_level;
    };
    std::vector<Made> made_;  // the last ticks made: their frames and the fade they had
    uint32_t latency_ms_ = 0;
    uint32_t dropped_ = 0;
};

}  // namespace kobri::standin
