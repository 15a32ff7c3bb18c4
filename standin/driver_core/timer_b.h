// The FM chip's two timers as the driver runs them. Timer B is the driver's clock: it counts
// every 1152 / 3 993 600 s (= 3 750 000 / 13 ns), and a Timer-B value tb overflows, one
// driver tick, after 256 - tb counts. Timer A, a sixteenth of that count, runs at a fixed
// rate: the slow clock of the envelopes and LFOs in their fixed-clock modes (EX1, MX1) and of
// the fade. The conversions between PMD's tempo t and tb are the sequencer's
// (Sequencer::TimerBFromTempo, TempoFromTimerB).
#pragma once

#include <cstdint>

namespace kobri::standin {

// Counts of one tick at Timer-B value `timer_b`.
constexpr uint64_t TimerBCountsPerTick(uint8_t timer_b) { return 256u - timer_b; }

// The time `counts` Timer-B counts take, rounded down to a whole nanosecond. Summing the
// counts and converting once keeps a long run from drifting by the rounding.
constexpr uint64_t TimerBCountsToNs(uint64_t counts) { return counts * 3750000ull / 13u; }

// One tick at Timer-B value `timer_b`.
constexpr uint64_t TimerBTickNs(uint8_t timer_b) { return TimerBCountsToNs(TimerBCountsPerTick(timer_b)); }

// Timer A counts every 72 / 3 993 600 s; PMD's slow clock is about the PC-98's vertical
// sync (56.4 Hz): Timer-A value 41, 983 counts a step, 56.43 steps a second.
inline constexpr uint32_t SlowClockCounts = 1024 - 41;

// The slow clock beside the ticks: each tick's span of Timer-A counts, in whole steps, the
// rest carried to the next tick, so no step is lost or doubled at any tempo.
struct SlowClock {
    uint32_t counts = 0;  // Timer-A counts since the last step
    // The steps within one tick at Timer-B value `timer_b`.
    uint32_t Tick(uint8_t timer_b) {
        counts += 16u * static_cast<uint32_t>(TimerBCountsPerTick(timer_b));
        const uint32_t steps = counts / SlowClockCounts;
        counts %= SlowClockCounts;
        return steps;
    }
};

}  // namespace kobri::standin
