// The sequencer of compiled PMD music (.M, format 0): per part, the events of its stream
// at every FM-timer tick; the rhythm part K through its R patterns; loops, the part loop
// point, ties, gates, volumes, transposition, pan, portamento; tempo and measure length;
// the measure counter and the whole-tune loop count. It is a value: the driver copies it to
// run ahead silently (function 1Ch) and keeps the copy only if the measure was reached.
// It produces no sound and touches no shared memory; the driver publishes its state.
//
// Choices of ours where PMD leaves none to copy:
// - A part reads at most MaxEventsPerTick command bytes per tick; one that reads no note in
//   that many (an empty endless loop, "L" right before the end) ends, where PMD would hang.
// - When the whole tune loops, the measure counter and the position in the measure go back
//   to what they were at the loop point: the clock "longest part length - longest loop
//   length" from the file's tail, or, in a file without one, the latest "L" of the parts.
//   PMD keeps counting; our way the measure follows the repeat, and so do karaoke lines.
// - A note's gate: the clocks cut off its end are q (FEh) plus the random clocks of "q a-b"
//   plus length x Q (C4h) / 256; it sounds at least "q ,n" (B3h) clocks, and one, and at
//   most its length; C1h after it still plays it whole. "q a-b" (B1h, b - a as sign and
//   magnitude) adds 0 to b - a clocks (b below a: takes them), drawn per note from a series
//   that starts the same on every start (renders repeat). FEh sets the random range back to
//   0: the compiler writes B1h only right after FEh, so a q without a range has none.
// - Q0 and Q%0 are the same byte (C4h FFh) and play as the rule reads it: the note is cut
//   after its first 1/256. The manual's "Q0 does not cut" reads like a sentence carried over
//   from q, whose 0 is no cut; a part that never says Q is not cut.
// - A note transposed below o1 c or above o8 b plays the end it passed. Part J plays o7 and
//   o8 as o6 (its note shows it so).
// - Portamento ({ab}, DAh) moves the pitch in chip units (FM F-numbers on the line where a
//   block is 618 higher, SSG periods, DELTA-N): the distance divided by the length each tick
//   and the remainder one unit a tick until used up. The key-on tick takes the first step
//   and the last tick of the note sounds the second note's pitch exactly.
// - The rhythm hits of a tick: drum bits 0-7 of R-pattern shots go to `hits_low`, bits 8-13
//   to `hits_high`, OPNA rhythm key-ons (EBh) to `hits_opna`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "standin/driver_core/music_image.h"
#include "standin/driver_core/sound_port.h"

namespace kobri::standin {

// Parts by index in the driver's part table.
inline constexpr int TableParts = 23;
inline constexpr int RhythmPart = 10;
inline constexpr int MaxEventsPerTick = 256;
inline constexpr uint8_t InitialTimerB = 200;
inline constexpr uint8_t InitialMeasureLength = 96;

enum class PartKind : uint8_t { Fm, Ssg, Pcm, Rhythm, None };

constexpr PartKind KindOfPart(int index) {
    if (index <= 5 || (index >= 11 && index <= 13)) return PartKind::Fm;
    if (index <= 8) return PartKind::Ssg;
    if (index == 9 || index >= 15) return PartKind::Pcm;
    if (index == RhythmPart) return PartKind::Rhythm;
    return PartKind::None;  // 14: the OPNA rhythm companion of K, no stream of its own
}

// Key-off states, as PartWork 3Ch shows them.
inline constexpr uint8_t KeySounding = 0x00;
inline constexpr uint8_t KeyReleased = 0x01;
inline constexpr uint8_t KeyTied = 0x02;

struct PartState {
    bool present = false;        // the tune uses this part
    bool ended = false;          // reached its end (or broke)
    bool ended_cleanly = false;  // ... at an 80h byte (its address shows it)
    uint8_t loop_check = 0;      // 0 running, 1 looped since the last whole-tune count, 3 ended
    uint32_t position = 0;       // file offset of the next unread byte
    uint32_t loop_point = 0;     // file offset just after "L"; 0 none
    bool in_pattern = false;     // K only: reading an R pattern
    uint32_t pattern_position = 0;

    uint8_t length = 1;          // ticks left of the note or rest
    uint8_t gate = 0;            // key-off when `length` is not above it
    uint8_t q = 0;               // FEh
    uint8_t q_fraction = 0;      // C4h
    int8_t q_random = 0;         // B1h: up to this many clocks more (below 0: fewer), drawn per note
    uint8_t q_minimum = 0;       // B3h: the clocks a note sounds at least
    uint8_t volume = 0;
    uint8_t volume_once = 0;     // DEh/DDh for the next note; published at 1Dh while it sounds
    bool volume_once_on = false; // ... and in force (it may be 0)
    bool once_pending = false;
    uint8_t once_value = 0;
    int8_t transpose = 0;
    int8_t master_transpose = 0;
    uint8_t pan = 0xC0;
    uint8_t note = 0xFF;         // sounding note after transposition, FFh none
    uint8_t last_raw_note = 0x30;
    uint16_t tone = 0;
    int16_t pitch_offset = 0;    // portamento so far, chip units (pitch.h), higher positive
    uint8_t key_state = KeyReleased;
    bool tie_flag = false;       // FBh read: the next note joins this one

    // Portamento in progress: its whole distance in chip units, over so many ticks.
    int16_t porta_total = 0;
    uint8_t porta_length = 0;
    uint8_t porta_steps = 0;     // ticks taken, the key-on's included
};

// What the tick left for the meters: OR-ed into DriverWork 42h, 4Ah, 4Bh.
struct RhythmHits {
    uint8_t low = 0;
    uint8_t high = 0;
    uint8_t opna = 0;
};

class Sequencer {
public:
    // Starts `image` from the top. `with_ppz`: the 23-part table, B4h starts parts 15-22.
    // The image must outlive the sequencer and its copies.
    void Start(std::span<const uint8_t> image, bool with_ppz);
    // Stops: nothing advances until the next Start.
    void Stop();
    void SetPaused(bool paused) { paused_ = paused && playing_; }

    // One FM-timer tick. Does nothing while stopped or paused.
    void Tick();

    bool playing() const { return playing_; }
    bool paused() const { return paused_; }
    uint8_t play_state() const { return play_state_; }  // FFh stopped or over, else loops
    uint8_t timer_b() const { return timer_b_; }
    uint8_t tempo() const { return tempo_; }
    uint8_t measure_length() const { return measure_length_; }
    uint8_t measure_position() const { return measure_position_; }
    uint16_t measure() const { return measure_; }
    // Timer-B counts played since the start (every tick's at the tempo it ran at).
    uint64_t elapsed_counts() const { return elapsed_counts_; }
    const PartState& part(int index) const { return parts_[static_cast<size_t>(index)]; }
    const RhythmHits& hits() const { return hits_; }
    void ClearHits() { hits_ = {}; }
    const MusicImage& image() const { return image_; }
    // The speed of the fade a part asked for (F n) since the last call, once; the driver
    // starts it as it starts function 02h's.
    std::optional<int8_t> TakeFadeRequest() {
        const auto r = fade_request_;
        fade_request_.reset();
        return r;
    }

    // Who hears the music (sound_port.h); none by default. Copies share it.
    void SetSoundPort(SoundPort* port) { sound_ = port ? port : &silent_; }

    // Tempo from outside (tests): Timer-B value.
    void SetTimerB(uint8_t tb);

    // Converts between PMD's tempo value t and the Timer-B value: 4396 divided by the one
    // gives the other's distance from 256, raised by one only for a remainder of 128 or
    // more (so below t 129 it is never raised). t below 18 gives Timer-B 0; a distance
    // below 18 gives t 255.
    static constexpr uint8_t TimerBFromTempo(int t) {
        if (t < 18) return 0;
        const int steps = 4396 / t + (4396 % t >= 128 ? 1 : 0);
        return static_cast<uint8_t>(256 - steps);
    }
    static constexpr uint8_t TempoFromTimerB(int tb) {
        const int d = 256 - tb;
        if (d < 18) return 255;
        return static_cast<uint8_t>(4396 / d + (4396 % d >= 128 ? 1 : 0));
    }

private:
    void TickPart(int index);
    void ReadEvents(int index);
    void ReadRhythm(PartState& p);
    // Executes the command at `at` for part `index`; returns false when the part ended.
    bool Command(int index, uint32_t& at);
    void StartNote(int index, uint8_t raw, uint8_t length, uint32_t next, int porta_to);
    void StartRest(PartState& p, uint8_t length);
    void EndPart(PartState& p, bool cleanly);
    void CountWholeTuneLoop();
    void StartExtension(int index, uint16_t stored);

    int IndexOf(const PartState& p) const { return static_cast<int>(&p - parts_.data()); }

    MusicImage image_;
    static inline SoundPort silent_;
    SoundPort* sound_ = &silent_;
    bool with_ppz_ = false;
    std::array<PartState, TableParts> parts_ = {};
    // Loop counters keyed by the file offset of their F8h count byte: the image stays as
    // the file had it.
    std::array<uint8_t, 0x10000> loop_counters_ = {};

    bool playing_ = false;
    bool paused_ = false;
    uint8_t play_state_ = 0xFF;
    uint8_t timer_b_ = InitialTimerB;
    uint8_t tempo_ = TempoFromTimerB(InitialTimerB);
    uint8_t measure_length_ = InitialMeasureLength;
    uint8_t measure_position_ = 0;
    uint16_t measure_ = 0;
    uint32_t clock_ = 0;
    uint64_t elapsed_counts_ = 0;
    RhythmHits hits_;
    std::optional<int8_t> fade_request_;
    uint32_t random_ = 1;  // the gate's random clocks: the same series on every start

    // The loop-point measure rule.
    int64_t loop_clock_ = -1;  // from the tail; -1 none
    bool loop_mark_taken_ = false;
    uint16_t loop_measure_ = 0;
    uint8_t loop_position_ = 0;
    bool first_pass_ = true;
    uint32_t latest_l_clock_ = 0;
};

}  // namespace kobri::standin
