// The FM chip's Timer B, the driver's clock: it counts every 1152 / 3 993 600 s
// (= 3 750 000 / 13 ns), and a Timer-B value tb overflows, one driver tick, after
// 256 - tb counts. The conversions between PMD's tempo t and tb are the sequencer's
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

}  // namespace kobri::standin
