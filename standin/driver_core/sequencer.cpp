/*
 * Turns a compiled tune's bytes into part state and calls on the sound port, one tick at a time.
 * Start resets everything and places the header parts; Tick then runs the parts in TickOrder, and
 * each one counts down its current event until it must read on. Reading goes through ReadEvents,
 * or ReadRhythm for K, which hand the command bytes to Command and leave once a note, rest or drum
 * shot gives the part a new length. The parts share the tempo, the measure counter, the loop
 * counters and the random series, so their order within a tick matters. After the parts,
 * CountWholeTuneLoop decides whether the tune has repeated or is over.
 */
#include "standin/driver_core/sequencer.h"

#include <algorithm>

#include "standin/driver_core/command_decoder.h"
#include "standin/driver_core/music_commands.h"
#include "standin/driver_core/pitch.h"
#include "standin/driver_core/timer_b.h"

namespace kobri::standin {

namespace {

// PMD's order of parts within one tick: SSG, FM 4-6, FM 1-3, FM3 extension, K, J, PPZ.
constexpr std::array<int, 22> TickOrder = {6, 7, 8, 3, 4, 5, 0, 1, 2, 11, 12, 13, 10, 9,
                                           15, 16, 17, 18, 19, 20, 21, 22};

// Volume limits of one kind of part, in that part's own units; RangeOf supplies them to Start,
// StartExtension and the volume commands.
struct VolumeRange {
    uint8_t initial;
    uint8_t max;
    uint8_t step;  // one ")" or "("
};

constexpr VolumeRange RangeOf(PartKind kind) {
    switch (kind) {
    case PartKind::Fm: return {108, 127, 4};
    case PartKind::Ssg: return {8, 15, 1};
    case PartKind::Pcm: return {128, 255, 16};
    case PartKind::Rhythm: return {15, 15, 1};
    case PartKind::None: break;
    }
    return {0, 0, 0};
}

// Keeps a volume within 0 and the kind's maximum: an FM part at 126 raised by a step of 4 gives
// 127, not 130. It takes an int so that sums outside a byte are clamped before they are narrowed.
uint8_t ClampVolume(int v, PartKind kind) {
    return static_cast<uint8_t>(std::clamp(v, 0, int{RangeOf(kind).max}));
}

// The units differ by kind, so two results can be compared only for the same kind, and through
// PitchDistance.
uint16_t ToneOf(uint8_t note, PartKind kind) {
    if (kind == PartKind::Ssg) return pitch::SsgPeriod(note);
    if (kind == PartKind::Pcm) return pitch::PcmDeltaN(note);
    return pitch::FmTone(note);
}

// Chip units from `from` to `to`, higher pitch positive: F-numbers on the line of blocks,
// periods (lower is higher), DELTA-N.
int PitchDistance(uint16_t from, uint16_t to, PartKind kind) {
    // A shorter period is a higher pitch, hence the swapped operands: o1 c (3816) to o2 c (1908)
    // gives +1908.
    if (kind == PartKind::Ssg) return from - to;
    if (kind == PartKind::Pcm) return to - from;
    return pitch::FmLine(to) - pitch::FmLine(from);
}

// Portamento's offset after `steps` of its ticks: the total divided by the length each tick,
// the remainder handed out one unit a tick until it is used up.
int16_t PortaOffset(int total, int length, int steps) {
    // An FM octave of 618 units over 24 ticks has share 25 and remainder 18: 26 after the first
    // tick, 468 after 18, exactly 618 after 24. Division truncates toward zero, so a falling slide
    // has a negative share and remainder and mirrors the rising one. The length must not be 0;
    // StartNote sees to that.
    const int share = total / length, remainder = total % length;
    const int extra = remainder < 0 ? -std::min(steps, -remainder) : std::min(steps, remainder);
    return static_cast<int16_t>(share * steps + extra);
}

// The random clocks of "q a-b" (B1h: b - a, signed), drawn anew per note.
int GateRandomClocks(int range, uint32_t& random) {
    if (range == 0) return 0;
    // A xorshift step would stay at 0 for ever from a state of 0, so the seed must be non-zero. A
    // range of 0 returns before this and leaves the series where it was. A range of 3 gives 0 to 3
    // clocks, -3 gives 0 to -3.
    random ^= random << 13;
    random ^= random >> 17;
    random ^= random << 5;
    const int clocks = static_cast<int>(random % static_cast<uint32_t>(std::abs(range) + 1));
    return range < 0 ? -clocks : clocks;
}

}  // namespace

// Sets both forms of the tempo together, so that they agree: Timer-B 200 gives tempo 4396 / 56 =
// 78.
void Sequencer::SetTimerB(uint8_t tb) {
    timer_b_ = tb;
    tempo_ = TempoFromTimerB(tb);
}

void Sequencer::Start(std::span<const uint8_t> image, bool with_ppz) {
    image_ = MusicImage(image);
    with_ppz_ = with_ppz;
    parts_ = {};
    loop_counters_ = {};
    playing_ = true;
    paused_ = false;
    play_state_ = 0;
    SetTimerB(InitialTimerB);
    measure_length_ = InitialMeasureLength;
    measure_position_ = 0;
    measure_ = 0;
    clock_ = 0;
    elapsed_counts_ = 0;
    hits_ = {};
    fade_request_.reset();
    random_ = 0x1234567u;
    first_pass_ = true;
    loop_mark_taken_ = false;
    latest_l_clock_ = 0;
    loop_clock_ = -1;
    // The clock at which the longest part reaches its loop point. Without lengths in the file it
    // stays -1, which lets the "L" commands set the mark instead.
    if (const auto lengths = image_.Lengths()) loop_clock_ = lengths->longest_part - lengths->longest_loop;

    // Only the header's parts start here; the extension parts wait for their commands. A part's
    // default length of 1 makes the first tick count it down to 0 and read its first event.
    for (int i = 0; i < HeaderParts; ++i) {
        PartState& p = parts_[static_cast<size_t>(i)];
        p.volume = RangeOf(KindOfPart(i)).initial;
        if (const auto at = image_.PartStart(i)) {
            p.present = true;
            p.position = *at;
        }
    }
    sound_->Started(*this);
}

void Sequencer::Stop() {
    playing_ = false;
    paused_ = false;
    play_state_ = 0xFF;
}

// Starts an extension part from a stored offset, where 0 means none. A part already present is
// left alone, even if it has ended, so a command met again in a loop does not restart it. An
// offset outside the file or at an end byte leaves the part absent, and it then has no say in the
// whole-tune loop count.
void Sequencer::StartExtension(int index, uint16_t stored) {
    PartState& p = parts_[static_cast<size_t>(index)];
    if (stored == 0 || p.present) return;
    const uint32_t at = MusicImage::FileOffset(stored);
    if (!image_.Inside(at) || image_.At(at) == music::End) return;
    p = {};
    p.present = true;
    p.position = at;
    p.volume = RangeOf(KindOfPart(index)).initial;
}

void Sequencer::Tick() {
    if (!playing_ || paused_) return;
    // Added before the parts run, so a tempo command read in this tick counts from the next one.
    elapsed_counts_ += TimerBCountsPerTick(timer_b_);
    for (int index : TickOrder) {
        // Leaving the loop here relies on the PPZ parts standing last in TickOrder.
        if (index >= 15 && !with_ppz_) break;
        TickPart(index);
    }

    // The loop-point mark: the counter's values at the loop clock of the first pass.
    if (first_pass_ && loop_clock_ >= 0 && clock_ == static_cast<uint64_t>(loop_clock_)) {
        loop_mark_taken_ = true;
        loop_measure_ = measure_;
        loop_position_ = measure_position_;
    }
    // Must come before the clock advances: on a repeat the measure goes back to the loop point's
    // values, and the lines below then count this tick, in which the last part has just jumped
    // back.
    CountWholeTuneLoop();
    if (!playing_) return;

    ++clock_;
    if (++measure_position_ == measure_length_) {
        measure_position_ = 0;
        ++measure_;
    }
}

// Counts a repeat once every present part has looped or ended since the last count. A short part
// may go round several times while a long one plays once; that is still one loop. Parts that have
// ended do not hold the others up, and a tune with no parts stops on its first tick.
void Sequencer::CountWholeTuneLoop() {
    bool any = false, all_ended = true;
    for (const PartState& p : parts_) {
        if (!p.present) continue;
        any = true;
        if (p.loop_check == 0) return;
        if (p.loop_check != 3) all_ended = false;
    }
    if (!any || all_ended) {
        // The tune is over: nothing sounds, nothing counts.
        Stop();
        for (PartState& p : parts_) {
            p.note = 0xFF;
            p.tone = 0;
            p.key_state = KeyReleased;
        }
        return;
    }
    // Stops at FEh, because FFh means stopped.
    if (play_state_ < 0xFE) ++play_state_;
    // Only looped parts go back to running; ended ones keep 3 and stay out of the way of later
    // counts.
    for (PartState& p : parts_)
        if (p.loop_check == 1) p.loop_check = 0;
    // From here on the loop mark is fixed, so later passes return to the same measure.
    first_pass_ = false;
    if (loop_mark_taken_) {
        measure_ = loop_measure_;
        measure_position_ = loop_position_;
    }
}

void Sequencer::TickPart(int index) {
    PartState& p = parts_[static_cast<size_t>(index)];
    if (!p.present || p.ended) return;
    // The length is a byte, so a stored length of 0 wraps to 255 here and lasts 256 ticks.
    if (--p.length != 0) {
        // A note of length 24 with gate 8 is released when 8 ticks are left, after sounding for
        // 16. A gate of 0 does not match here, since the length is above 0, and a tied note is
        // passed over because its state is KeyTied.
        if (p.key_state == KeySounding && p.length <= p.gate) {
            p.key_state = KeyReleased;
            sound_->KeyOff(index);
        }
        // The key-on took step 1, so the remaining length - 1 ticks bring the slide to its full
        // distance on the note's last tick. It goes on after the key-off too.
        if (p.porta_length != 0 && p.porta_steps < p.porta_length)
            p.pitch_offset = PortaOffset(p.porta_total, p.porta_length, ++p.porta_steps);
        return;
    }
    if (index == RhythmPart) ReadRhythm(p);
    else ReadEvents(index);
}

// Ends a part for good but leaves it present, so that CountWholeTuneLoop still sees it as ended.
// `p` must be an element of parts_, as IndexOf works from its address.
void Sequencer::EndPart(PartState& p, bool cleanly) {
    p.ended = true;
    p.ended_cleanly = cleanly;
    p.loop_check = 3;
    p.note = 0xFF;
    p.tone = 0;
    p.pitch_offset = 0;
    p.key_state = KeyReleased;
    p.in_pattern = false;
    sound_->KeyOff(IndexOf(p));
}

// Also times K's drum shots, which have a length but no key to hold. It breaks a pending tie and
// drops the one-note volume in force, but leaves once_pending alone, so a volume set for the next
// note survives a rest.
void Sequencer::StartRest(PartState& p, uint8_t length) {
    p.length = length;
    p.gate = length;
    p.note = 0xFF;
    p.tone = 0;
    p.pitch_offset = 0;
    p.porta_length = 0;
    p.key_state = KeyReleased;
    p.tie_flag = false;
    p.volume_once = 0;
    p.volume_once_on = false;
    sound_->KeyOff(IndexOf(p));
}

// Starts a note from its raw byte; `next` is the offset of the byte after the event, and
// `porta_to` is the raw target note or -1 for none.
void Sequencer::StartNote(int index, uint8_t raw, uint8_t length, uint32_t next, int porta_to) {
    PartState& p = parts_[static_cast<size_t>(index)];
    const PartKind kind = KindOfPart(index);
    if ((raw & 0x0F) == 0x0C) raw = p.last_raw_note;  // "x": the previous pitch
    // Kept before transposition, so a repeated note follows a transposition changed in between.
    p.last_raw_note = raw;
    // Counts semitones from o1 c, so 95 is o8 b. Raw 47h with a transposition of +5 is 48 + 7 + 5
    // = 60, packed again below as 50h.
    auto semitones = [&](uint8_t r) {
        return std::clamp((r >> 4) * 12 + (r & 0x0F) + p.transpose + p.master_transpose, 0, 95);
    };
    const int from = semitones(raw);
    p.note = static_cast<uint8_t>(((from / 12) << 4) | (from % 12));
    if (kind == PartKind::Pcm) p.note = pitch::PcmNote(p.note);
    p.tone = ToneOf(p.note, kind);
    p.length = length;
    // The clocks cut off the end (a gate at or past the length keys off after one tick),
    // then the clocks the minimum keeps.
    int gate = std::clamp(p.q + GateRandomClocks(p.q_random, random_) + length * p.q_fraction / 256, 0, 255);
    // Limits the cut so that the minimum still sounds: length 24 with minimum 20 allows a gate of
    // at most 4. A note no longer than the minimum is not cut at all.
    if (p.q_minimum) gate = std::min(gate, length > p.q_minimum ? length - p.q_minimum : 0);
    p.gate = static_cast<uint8_t>(gate);
    // Only the byte directly after the note is looked at. A slur removes the cut; a tie keeps
    // TickPart from releasing the key, and the next note is then started as legato.
    const uint8_t follows = image_.At(next);
    if (follows == music::Slur) p.gate = 0;
    p.key_state = follows == music::Tie ? KeyTied : KeySounding;
    // Saved before the flag is cleared: it tells whether a tie came before this note, while
    // key_state tells whether one follows.
    const bool legato = p.tie_flag;
    p.tie_flag = false;
    p.volume_once_on = p.once_pending;
    p.volume_once = p.once_pending ? p.once_value : 0;
    p.once_pending = false;
    p.pitch_offset = 0;
    p.porta_length = 0;
    // A length of 0 is left out because PortaOffset divides by it. The target gets the same
    // transposition as the first note, so the interval moves as a whole.
    if (porta_to >= 0 && length != 0) {
        int to = semitones(static_cast<uint8_t>(porta_to));
        uint8_t to_note = static_cast<uint8_t>(((to / 12) << 4) | (to % 12));
        if (kind == PartKind::Pcm) to_note = pitch::PcmNote(to_note);
        const int total = PitchDistance(p.tone, ToneOf(to_note, kind), kind);
        if (total != 0) {
            p.porta_total = static_cast<int16_t>(total);
            p.porta_length = length;
            p.porta_steps = 1;
            p.pitch_offset = PortaOffset(total, length, 1);
        }
    }
    sound_->NoteOn(index, legato);
}

// Reads until a note or rest gives the part a length, or the part ends. Commands and the jump at
// the end byte take no time, so a loop carries on within the same tick.
void Sequencer::ReadEvents(int index) {
    PartState& p = parts_[static_cast<size_t>(index)];
    for (int n = 0; n < MaxEventsPerTick; ++n) {
        uint32_t at = p.position;
        const uint8_t b = image_.At(at);
        // Tested before the byte is used: past the end At gives 80h, which would otherwise pass
        // for a proper end or jump back to the loop point.
        if (!image_.Inside(at)) return EndPart(p, false);
        if (b < 0x80) {
            const uint8_t length = image_.At(at + 1);
            p.position = at + 2;
            const uint8_t low = b & 0x0F;
            if (low == 0x0F || low == 0x0D || low == 0x0E) StartRest(p, length);
            else StartNote(index, b, length, p.position, -1);
            return;
        }
        if (b == 0x80) {
            if (p.loop_point == 0) return EndPart(p, true);
            p.position = p.loop_point;
            p.loop_check = 1;
            continue;
        }
        if (b <= 0xB0) return EndPart(p, false);
        // Handled here rather than in Command because it sets a length and so ends this tick's
        // reading.
        if (b == 0xDA) {  // portamento: from, to, length; sounds like a note
            const uint8_t from = image_.At(at + 1), to = image_.At(at + 2), length = image_.At(at + 3);
            p.position = at + 4;
            StartNote(index, from, length, p.position, to);
            return;
        }
        // Command expects `at` just past the command byte and moves it to where reading goes on,
        // which may be a jump target.
        ++at;
        if (!Command(index, at)) return;
        p.position = at;
    }
    EndPart(p, false);
}

// Reads K on two levels: its own stream names patterns by number, and a pattern holds rests, drum
// shots and commands. Both levels share one event limit per tick, so empty patterns in a loop
// cannot hold the tick.
void Sequencer::ReadRhythm(PartState& p) {
    for (int n = 0; n < MaxEventsPerTick; ++n) {
        if (p.in_pattern) {
            uint32_t at = p.pattern_position;
            const uint8_t b = image_.At(at);
            if (!image_.Inside(at)) return EndPart(p, false);
            // The stream position was moved past the pattern number when the pattern began, so
            // reading resumes behind it.
            if (b == 0xFF) {
                p.in_pattern = false;
                continue;
            }
            if (b < 0x80) {
                p.pattern_position = at + 2;
                StartRest(p, image_.At(at + 1));
                return;
            }
            // A shot is three bytes, a 14-bit drum mask with the high bits first, then the length:
            // 81h 02h 0Ch gives mask 0102h for 12 ticks, so low gets 02h and high 01h.
            if (b < 0xC0) {
                const uint16_t mask = static_cast<uint16_t>(((b & 0x3F) << 8) | image_.At(at + 1));
                p.pattern_position = at + 3;
                StartRest(p, image_.At(at + 2));
                hits_.low |= static_cast<uint8_t>(mask & 0xFF);
                hits_.high |= static_cast<uint8_t>(mask >> 8);
                sound_->Drums(mask);
                return;
            }
            ++at;
            if (!Command(RhythmPart, at)) return;
            p.pattern_position = at;
            continue;
        }
        uint32_t at = p.position;
        const uint8_t b = image_.At(at);
        if (!image_.Inside(at)) return EndPart(p, false);
        if (b < 0x80) {
            const auto pattern = image_.RhythmPattern(b);
            p.position = at + 1;
            if (!pattern) return EndPart(p, false);
            p.in_pattern = true;
            p.pattern_position = *pattern;
            continue;
        }
        if (b == 0x80) {
            if (p.loop_point == 0) return EndPart(p, true);
            p.position = p.loop_point;
            p.loop_check = 1;
            continue;
        }
        if (b <= 0xB0) return EndPart(p, false);
        ++at;
        if (!Command(RhythmPart, at)) return;
        p.position = at;
    }
    EndPart(p, false);
}

// `at` enters just past the command byte and leaves at the next byte to read. On false the part
// has ended and the caller must not store `at`.
bool Sequencer::Command(int index, uint32_t& at) {
    PartState& p = parts_[static_cast<size_t>(index)];
    const PartKind kind = KindOfPart(index);
    const uint8_t b = image_.At(at - 1);
    const int args = CommandArgBytes(b, image_.At(at));
    const uint32_t next = at + static_cast<uint32_t>(args);
    const auto bytes = image_.bytes();
    // The arguments are cut off at the end of the file, and an `at` beyond it gives an empty span,
    // as subspan must not start outside.
    const MusicCommand c = DecodeCommand(b, at < bytes.size() ? bytes.subspan(at, std::min<size_t>(args, bytes.size() - at)) : bytes.last(0));
    // The port hears the command before it changes any state here, and only if all its argument
    // bytes lie in the file.
    if (next <= image_.size()) sound_->Command(index, c);
    auto jump = [&](uint32_t to) {
        if (!image_.Inside(to)) {
            EndPart(p, false);
            return false;
        }
        at = to;
        return true;
    };
    const int v = c[0];
    switch (b) {
    case music::Gate:
        p.q = static_cast<uint8_t>(v);
        p.q_random = 0;  // the compiler writes B1h only right after FEh: a q without one has none
        break;
    case music::Volume: p.volume = ClampVolume(v, kind); break;
    case music::Tempo:
        switch (c.form) {
        case CommandForm::TimerB: SetTimerB(static_cast<uint8_t>(v)); break;
        case CommandForm::TimerBBy: SetTimerB(static_cast<uint8_t>(std::clamp(timer_b_ + v, 0, 250))); break;
        default:
            // SetTimerB is not used here, as it would replace the tempo by the converted one: t
            // 100 gives Timer-B 213, which converts back to 102.
            tempo_ = static_cast<uint8_t>(c.form == CommandForm::Tempo ? v : std::clamp(tempo_ + v, 1, 255));
            timer_b_ = TimerBFromTempo(tempo_);
            break;
        }
        break;
    case music::Tie: p.tie_flag = true; break;
    // The argument points to the count byte of the loop's end, which is the counter's key.
    // Clearing it on entry lets an inner loop run its full count each time the outer one comes
    // round.
    case music::LoopStart: {
        const uint32_t x = MusicImage::FileOffset(static_cast<uint16_t>(v));
        if (x < loop_counters_.size()) loop_counters_[x] = 0;
        break;
    }
    case music::LoopEnd: {
        const uint32_t x = at;  // the count byte
        const uint8_t counter = ++loop_counters_[x & 0xFFFF];
        // With a count of 2 the first arrival makes the counter 1 and jumps back, the second makes
        // it 2 and goes on, so the body plays twice. A count of 0 repeats without end and counts
        // as the part having looped.
        if (v != 0 && counter == v) break;
        if (v == 0) p.loop_check = 1;
        return jump(MusicImage::FileOffset(static_cast<uint16_t>(c[2])) + 2);
    }
    case music::LoopExit: {
        const uint32_t x = MusicImage::FileOffset(static_cast<uint16_t>(v));
        // In the last pass the counter is one below the count: with a count of 3 it is 2 after two
        // arrivals at the end. The jump passes the end command's four argument bytes.
        if (loop_counters_[x & 0xFFFF] == static_cast<uint8_t>(image_.At(x) - 1)) return jump(x + 4);
        break;
    }
    case music::LoopPoint:
        p.loop_point = at;
        // Only for files without lengths in the tail: each "L" of the first pass overwrites the
        // mark, so the latest one stands.
        if (first_pass_ && loop_clock_ < 0 && clock_ >= latest_l_clock_) {
            latest_l_clock_ = clock_;
            loop_mark_taken_ = true;
            loop_measure_ = measure_;
            loop_position_ = measure_position_;
        }
        break;
    case music::Transpose: p.transpose = static_cast<int8_t>(v); break;
    case music::TransposeBy: p.transpose = static_cast<int8_t>(p.transpose + v); break;
    case music::MasterTranspose: p.master_transpose = static_cast<int8_t>(v); break;
    case music::VolumeUp: p.volume = ClampVolume(p.volume + RangeOf(kind).step, kind); break;
    case music::VolumeDown: p.volume = ClampVolume(p.volume - RangeOf(kind).step, kind); break;
    case music::VolumeUpBy: p.volume = ClampVolume(p.volume + v, kind); break;
    case music::VolumeDownBy: p.volume = ClampVolume(p.volume - v, kind); break;
    // Worked out from the current volume without changing it: FM at 108 raised by 10 plays the
    // next note at 118 and the one after at 108 again.
    case music::VolumeUpOnce:
        p.once_pending = true;
        p.once_value = ClampVolume(p.volume + v, kind);
        break;
    case music::VolumeDownOnce:
        p.once_pending = true;
        p.once_value = ClampVolume(p.volume - v, kind);
        break;
    case music::MeasureLength: measure_length_ = static_cast<uint8_t>(v); break;
    case music::Pan: {
        static constexpr uint8_t Pans[4] = {0x00, 0x40, 0x80, 0xC0};  // off, right, left, centre
        p.pan = Pans[v & 3];
        break;
    }
    // Only the sign of the fine position is kept here, in the same codes as the table above.
    case music::PanFine: p.pan = v < 0 ? 0x40 : v > 0 ? 0x80 : 0xC0; break;
    case music::GateFraction: p.q_fraction = static_cast<uint8_t>(v); break;
    case music::GateRandom: p.q_random = static_cast<int8_t>(v); break;
    case music::GateMinimum: p.q_minimum = static_cast<uint8_t>(v); break;
    // Held until TakeFadeRequest fetches it; a later request before then replaces it.
    case music::Fade: fade_request_ = static_cast<int8_t>(v); break;
    case music::RhythmHit:
        if ((v & 0x80) == 0) hits_.opna |= static_cast<uint8_t>(v & 0x3F);
        break;
    // These parts follow FM 1-3 in TickOrder, so one started by a header FM part plays its first
    // event in the same tick.
    case music::FmExtensionParts:
        for (int k = 0; k < 3; ++k) StartExtension(11 + k, static_cast<uint16_t>(c[static_cast<size_t>(k)]));
        break;
    case music::PpzExtensionParts:
        if (with_ppz_)
            for (int k = 0; k < 8; ++k) StartExtension(15 + k, static_cast<uint16_t>(c[static_cast<size_t>(k)]));
        break;
    default: break;  // every other command: skipped by its length
    }
    // Commands that jumped or ended the part have returned already; the rest continue after their
    // arguments.
    at = next;
    return true;
}

}  // namespace kobri::standin
