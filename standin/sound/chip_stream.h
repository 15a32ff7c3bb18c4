// The sound driver's register writes on their way to the chip: each is given its own time,
// as a real YM2608's busy flag spaces them, and the chip applies it at that time while it
// generates. What the chip saw can be recorded, write by write, and is the VGM file's
// stream (vgm_writer.h) as it stands.
//
// Choices of ours:
// - The time base is the VGM file's: samples of 44 100 Hz, counted from the tune's start.
//   The chip runs at master / 144 (55 466.7 Hz); stream sample v is applied before chip
//   frame ChipFrameOf(v) = ceil(v x 1664 / 1323), 1664 / 1323 being 55 466.7 / 44 100 in
//   lowest terms. Time advances in whole stream samples (nanoseconds in, the remainder
//   carried), so the chip has run exactly ChipFrameOf(now) frames at any stream time and a
//   VGM player's chip that maps the file's samples the same way sees the same writes at the
//   same frames. A player that rounds the other way moves each write by one chip frame at
//   most, all of them alike.
// - A write takes one stream sample (22.7 us, 1.26 chip frames): a real chip holds its busy
//   flag about one FM sample (18 us) after a data write, and a finer spacing would put two
//   writes in one of the file's samples. So no two writes, a key-off and the key-on after it
//   among them, fall in one chip frame, on this chip or on any other that plays the file.
//   A write goes at the driver's present time or, while earlier ones wait, right after them.
// - The driver's reset at a tune's start takes no time: all its writes share one sample
//   and the tune's first tick follows in the next (spaced, it would hold the first notes
//   back). It writes only the registers whose value changes, under 200 on a fresh chip; a
//   player that holds each write for the chip's busy time takes about 4 ms over them, and
//   the first tick's writes come that much late there, the next ones in time.
// - A register that holds a value is written only when the value changes: the driver works
//   its values out every tick and hands them all to the stream, which compares each with
//   what the register will hold (the last write queued for it, whoever wrote it), as a real
//   PMD writes a register only when its value changes. A write found unneeded still takes
//   its sample, left empty: the writes after it keep the times they had when every value
//   was written, so that what the chip happened to hold never moves a note by a sample and
//   the sound is exactly that of writing them all. The registers that act when written
//   (opna_registers.h: keys, starts, the envelope's restart, clocks) always go; an FM
//   F-number goes as its pair, both bytes, high first, when either changes, since a real
//   chip's high byte waits in a latch shared by the channels that the low byte's write
//   takes; the tune's raw writes go through as they are.
// - The queue holds Capacity writes. A driver that writes more before the time is rendered
//   (no sound out: nothing renders) has the queue applied at once, at the present time, and
//   goes on from there: the registers hold what the driver wrote, their timing is lost, and
//   no write waits far ahead of the time when rendering starts again.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "standin/sound/opna.h"
#include "standin/sound/opna_registers.h"

namespace kobri::standin::sound {

inline constexpr uint32_t StreamRateHz = 44100;

// The chip frame at which stream sample `v` begins.
constexpr uint64_t ChipFrameOf(uint64_t v) { return (v * 1664 + 1322) / 1323; }

struct TimedWrite {
    uint64_t sample = 0;  // stream samples from the start
    uint16_t address = 0;
    uint8_t value = 0;
};

class ChipStream {
public:
    static constexpr size_t Capacity = 4096;

    explicit ChipStream(Opna& chip);
    ChipStream(const ChipStream&) = delete;
    ChipStream& operator=(const ChipStream&) = delete;

    // Queues a write at the first free sample from now on, unless the register holds a
    // value and will hold `value` already: then the sample goes by with no write.
    void Write(uint16_t address, uint8_t value);
    // An F-number: both bytes, the high one first, when either is not what it will be;
    // else their two samples go by.
    void WritePair(uint16_t high_address, uint8_t high, uint16_t low_address, uint8_t low);
    // A write that goes whatever the register holds (the tune's raw writes, the reset's mode).
    void WriteThrough(uint16_t address, uint8_t value);
    // A write only when `value` is not what the register will hold, taking no time when it
    // is not (the writes of the reset and of a voice's load, which never spaced the ones
    // they left out).
    void WriteIfChanged(uint16_t address, uint8_t value) {
        if (shadow_[address & (reg::End - 1)] != value) WriteThrough(address, value);
    }
    // Off: Write and WritePair queue every write, as the driver hands them over (tests: the
    // sound with every value written, to compare).
    void SetSkipUnchanged(bool on) { skip_unchanged_ = on; }
    // Queues a write at `sample` (at least now), not spacing it: a recorded stream again.
    void WriteAt(uint64_t sample, uint16_t address, uint8_t value);
    // Between these two, writes take no time: they all go at the first free sample, and
    // the next timed write after it.
    void BeginBurst();
    void EndBurst();
    // Runs the chip to stream sample `to`, each queued write before it applied at its frame:
    // ChipFrameOf(to) - ChipFrameOf(now) frames into `stereo` (interleaved, overwritten).
    // `silent`: the chip stands still, the writes due are applied, nothing is generated.
    void Run(uint64_t to, int32_t* stereo, bool silent = false);
    // The same without applying any write: the chip plays on as it stands (a render's
    // filter fed past its end). The writes held go at the next Run, at once.
    void RunHeld(uint64_t to, int32_t* stereo, bool silent = false);
    // Frames Run(to) generates.
    uint64_t FramesTo(uint64_t to) const { return ChipFrameOf(to) - ChipFrameOf(now_); }
    uint64_t now() const { return now_; }
    size_t pending() const { return count_; }
    // Writes queued since the start: the index the next one takes in the log.
    uint64_t queued() const { return queued_; }

    // Every write the chip takes is appended to `log` from now on (none: nullptr).
    void SetLog(std::vector<TimedWrite>* log) { log_ = log; }

private:
    bool Unchanged(uint16_t address, uint8_t value) const {
        return shadow_[address & (reg::End - 1)] == value && !reg::ActsWhenWritten(address & (reg::End - 1));
    }
    // The sample a write takes, now or after the ones waiting.
    uint64_t Take();
    void Queue(const TimedWrite& w);
    void Flush();
    void Advance(uint64_t to, int32_t* stereo, bool silent, bool apply);
    void Apply(const TimedWrite& w);

    Opna& chip_;
    std::vector<TimedWrite> ring_;  // Capacity entries, allocated once
    size_t head_ = 0, count_ = 0;
    uint64_t now_ = 0;              // stream samples the chip has run
    uint64_t next_free_ = 0;        // the first sample no write holds
    bool burst_ = false;
    bool skip_unchanged_ = true;
    uint64_t queued_ = 0;
    std::vector<TimedWrite>* log_ = nullptr;
    std::array<uint8_t, reg::End> shadow_ = {};  // what each register holds once the queue is through
};

}  // namespace kobri::standin::sound
