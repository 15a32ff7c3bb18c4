/*
 * Plays a loaded tune through a Sequencer and mirrors its state into a memory segment where
 * programs read it as PMD's work area. Install lays out the segment and clears it whole, so it has
 * to come before LoadMusic. From then on, Request answers register-based calls and Tick advances
 * the tune, and both finish with Publish and BumpGeneration. The sequencer reads the private copy
 * in image_, while programs see the copy in the segment. Jumps and length measurements run on
 * separate sequencers over the same image, so both are dropped before a new file overwrites it.
 */
#include "standin/driver_core/driver_core.h"

#include "standin/driver_core/music_commands.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "standin/driver_core/timer_b.h"

namespace kobri::standin {

using namespace layout;

namespace {

// 1Ch gives up after this many silent ticks whatever the tune (about 70 minutes at 62/s):
// a part that long that neither ends nor loops is not music, and the answer then still
// comes well within the bound a program waits for a reply.
constexpr uint32_t MaxJumpTicks = 1u << 18;

// The commands that add up a 1Ch run gives on: the newest so many (a tune that moves a
// setting by steps more often than that in one run ends a little off).
constexpr size_t MaxLoggedCommands = 4096;

}  // namespace

// The image buffer has one byte more than the capacity, for the zero that LoadMusic puts after the
// last byte of a file. The segment itself is not written before Install.
DriverCore::DriverCore(uint8_t* segment, uint16_t segment_address, DriverOptions options)
    : segment_(segment), segment_address_(segment_address), options_(options),
      image_(new uint8_t[MusicCapacity + 1]()) {}

// Programs read and write the segment while the driver runs, so bytes go through relaxed atomics:
// each is read whole, but nothing orders one byte against another.
uint8_t DriverCore::Byte(uint16_t offset) const {
    return std::atomic_ref<uint8_t>(segment_[offset]).load(std::memory_order_relaxed);
}

void DriverCore::SetByte(uint16_t offset, uint8_t v) {
    std::atomic_ref<uint8_t>(segment_[offset]).store(v, std::memory_order_relaxed);
}

// Low byte first, as x86 reads words: 1234h puts 34h at the offset and 12h after it. These are two
// separate stores, not one atomic step.
void DriverCore::SetWord(uint16_t offset, uint16_t v) {
    SetByte(offset, static_cast<uint8_t>(v));
    SetByte(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(v >> 8));
}

void DriverCore::Install() {
    // The 32-bit counter lets the loop end even for a size of 65536, which a uint16_t could never
    // reach.
    for (uint32_t i = 0; i < SegmentBytes; ++i) SetByte(static_cast<uint16_t>(i), 0);
    // A short jump over four bytes: it ends at entry + 2 and lands at entry + 6, just past the
    // three signature letters and the version byte.
    static constexpr uint8_t Jump[2] = {0xEB, 0x04};
    auto put = [&](uint16_t at, const void* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) SetByte(static_cast<uint16_t>(at + i), static_cast<const uint8_t*>(bytes)[i]);
    };
    put(PmdEntry, Jump, 2);
    put(PmdEntry + 2, "PMD", 3);
    SetByte(PmdEntry + 5, options_.version_byte);
    if (options_.pdr) {
        put(PdrSignature, Jump, 2);
        put(PdrSignature + 2, "PDR", 3);
    }
    // Publish gives this address to parts that ended, but not cleanly.
    SetByte(EndMarker, 0x80);
    SetWord(DriverWorkPointer, DriverWorkBase);
    for (int p = 0; p < PartTableEntries; ++p) SetWord(static_cast<uint16_t>(PartTable + 2 * p), PartWorkOffset(p));
    Publish();
    BumpGeneration();
}

// Called after the segment writes it announces, so that a reader can notice a change by comparing
// four bytes, stored low byte first.
void DriverCore::BumpGeneration() {
    ++generation_;
    for (int i = 0; i < 4; ++i) SetByte(static_cast<uint16_t>(Generation + i), static_cast<uint8_t>(generation_ >> (8 * i)));
}

// Follows the live sequencer's Timer-B value, which a tick can change, so a period kept from an
// earlier tick may be out of date.
uint64_t DriverCore::TickPeriodNs() const {
    return TimerBTickNs(sequencer_.timer_b());
}

// At most one of sound_ and sound_ahead_ is set. With this one the live sequencer sends its
// commands to the port, and Tick calls its AfterTick.
void DriverCore::AttachSound(SoundPort* port) {
    sound_ = port;
    sound_ahead_ = nullptr;
    sequencer_.SetSoundPort(port);
}

// The live sequencer gets no port here, and Tick calls none. The driver itself uses this port only
// when StepJump keeps a jump and has to hand over its settings.
void DriverCore::AttachSoundAhead(SoundPort* port) {
    sound_ = nullptr;
    sound_ahead_ = port;
    sequencer_.SetSoundPort(nullptr);
}

// The hook is held twice: GetFmHook answers from hook_, and programs can read the words in the
// segment. Both have to be cleared together.
void DriverCore::ClearHook() {
    hook_ = {};
    SetWord(Work(work::HookOffset), 0);
    SetWord(Work(work::HookSegment), 0);
    BumpGeneration();
}

// A file that fails the check returns before anything is touched, so the present tune, its
// position and a pending jump go on.
LoadResult DriverCore::LoadMusic(std::span<const uint8_t> file, std::string_view dos_name, bool play) {
    const ImageCheck check = ValidateMusicImage(file, MusicCapacity);
    if (!check.ok) return {false, check.too_large, check.message};
    // The jump's sequencer reads image_ as the live one does, so both are halted before the copy
    // below replaces the bytes under them.
    EndJump();
    timing_.reset();  // it reads the image replaced here
    sequencer_.Stop();
    std::memcpy(image_.get(), file.data(), file.size());
    image_[file.size()] = 0;
    image_bytes_ = static_cast<uint32_t>(file.size());
    // The bound is inclusive, so the closing zero is copied to the segment too.
    for (uint32_t i = 0; i <= image_bytes_; ++i) SetByte(static_cast<uint16_t>(MusicBase + i), image_[i]);
    SetFileName(dos_name);
    if (play) Play();
    Publish();
    BumpGeneration();
    return {true, false, {}};
}

// Starts the tune from the beginning. With no music loaded it only drops a pending jump. Level and
// accumulator are cleared together, since StepMusic computes the level from the accumulator and a
// stale one would bring the old fade back.
void DriverCore::Play() {
    EndJump();
    if (image_bytes_ == 0) return;
    sequencer_.Start({image_.get(), image_bytes_}, options_.board == 4);
    fade_level_ = 0;
    fade_speed_ = 0;
    fade_accumulator_ = 0;
    slow_clock_ = {};
}

// Measures the tune on a sequencer of its own, started from the beginning, so live play is not
// disturbed. Without music no run is made, and StepTiming then reports done with no values.
void DriverCore::BeginTiming() {
    timing_.reset();
    if (image_bytes_ == 0) return;
    timing_ = std::make_unique<TimingRun>();
    timing_->trial.Start({image_.get(), image_bytes_}, options_.board == 4);
}

// Advances the measurement by at most `ticks`, so a caller can spread it over several calls. The
// run finishes in one of three ways: the tune ends (ns is set), it loops back (the two measures
// are set), or it passes bound_ns (no value is set). A later call then finds no run and also
// reports done.
DriverCore::Timing DriverCore::StepTiming(uint32_t ticks, uint64_t bound_ns) {
    if (!timing_) return {.done = true, .ns = std::nullopt, .loop_measure = std::nullopt, .end_measure = std::nullopt};
    Sequencer& trial = timing_->trial;
    for (uint32_t i = 0; i < ticks && trial.playing() && trial.play_state() == 0; ++i) {
        // Time and measure are noted before the tick, because the tick that ends or loops the tune
        // already changes them.
        timing_->before = trial.elapsed_counts();
        timing_->measure_before = trial.measure();
        if (TimerBCountsToNs(timing_->before) > bound_ns) break;
        trial.Tick();
    }
    Timing t;
    if (trial.playing() && trial.play_state() == 0 && TimerBCountsToNs(timing_->before) <= bound_ns) return t;
    t.done = true;
    if (!trial.playing()) {
        t.ns = TimerBCountsToNs(timing_->before);  // it ended: neither looped nor too long
    } else if (trial.play_state() != 0 && trial.measure() < timing_->measure_before) {
        // A loop shows as a fall in the measure: from 40 before the tick to 8 after it gives
        // loop_measure 8 and end_measure 40.
        t.loop_measure = trial.measure();
        t.end_measure = timing_->measure_before;
    }
    timing_.reset();
    return t;
}

// Starts a silent run towards `target` on a copy of the sequencer, while the live one stays as it
// is until the run succeeds. Answers 2 when nothing is playing, no value while the run has to go
// on, and otherwise StepJump's result. A jump already pending is replaced.
std::optional<uint8_t> DriverCore::BeginJump(uint16_t target) {
    EndJump();
    if (!sequencer_.playing()) return 2;
    jump_ = std::make_unique<Jump>(Jump{sequencer_, target, 0, 0, {}});
    Sequencer& trial = jump_->trial;
    // The silent run's settings reach the sound when its result is kept, so voices and
    // settings are as the measure has them; its notes are never played.
    trial.SetSoundPort(&jump_->sound);
    // The run only goes forwards, so a target at or behind the present measure starts over: at
    // measure 30, target 12 replays from the top and target 40 continues from here. The port is
    // set first, so that JumpSound can note the restart.
    if (target <= trial.measure()) trial.Start({image_.get(), image_bytes_}, options_.board == 4);
    trial.SetPaused(false);
    // One pass plus one loop: the second whole-tune loop counted from where we start ends it.
    jump_->loops_at_start = trial.play_state();
    // Plays no tick, but settles a target that is already met, such as measure 0 after a restart.
    return StepJump(0);
}

// Advances the silent run by at most `ticks`. No value means it needs more calls; 0 means the
// target was reached and the live sequencer now stands there; 1 means there was no jump or it was
// given up, with live play unchanged.
std::optional<uint8_t> DriverCore::StepJump(uint32_t ticks) {
    if (!jump_) return 1;
    Jump& j = *jump_;
    const auto over = [&] {
        // The cast takes the loop count modulo 256, so a count of 254 at the start and 0 now is a
        // difference of 2 and ends the run.
        return j.ticks >= MaxJumpTicks || j.trial.measure() >= j.target || !j.trial.playing() ||
               static_cast<uint8_t>(j.trial.play_state() - j.loops_at_start) >= 2;
    };
    // `n` limits this call, j.ticks the whole jump. Testing before each tick stops the run on the
    // first tick that reaches the target.
    for (uint32_t n = 0; n < ticks && !over(); ++n, ++j.ticks) {
        j.trial.Tick();
        // Rhythm hits of the silent run must not pile up, or the next live Tick would show them in
        // the segment.
        j.trial.ClearHits();
    }
    if (!over()) return std::nullopt;
    const bool reached = j.trial.playing() && j.trial.measure() >= j.target;
    if (reached) {
        // The trial was unpaused for its run, so the live pause state is saved before the
        // assignment overwrites it.
        const bool paused = sequencer_.paused();
        sequencer_ = j.trial;
        sequencer_.SetPaused(paused);
        // The assignment also brought over the trial's port, which points into jump_. It has to be
        // replaced before EndJump drops that object.
        sequencer_.SetSoundPort(sound_);
        if (SoundPort* sound = sound_ ? sound_ : sound_ahead_) {
            // Notes held at the old place are released and the collected settings replayed while
            // the port is silent.
            sound->SetSilent(true);
            for (int part = 0; part < TableParts; ++part) sound->KeyOff(part);
            j.sound.GiveTo(*sound, sequencer_);
            sound->SetSilent(false);
        }
        Publish();
        BumpGeneration();
    }
    // Ends the life of `j`, which is why `reached` was worked out beforehand.
    EndJump();
    return reached ? 0 : 1;
}

// Remembered so that GiveTo passes the start on ahead of the commands.
void DriverCore::JumpSound::Started(const Sequencer&) {
    started_ = true;
    last_ = {};  // what came before the new start is undone by it
    log_.clear();
}

// Tells commands whose whole sequence matters from those where the latest replaces the earlier
// ones. Two relative TotalLevel steps of 3 make 6, and the last alone would give 3. RhythmVolume
// and RhythmPan belong here because each command names one sound, and the latest says nothing of
// the others.
bool DriverCore::JumpSound::AddsUp(const MusicCommand& c) {
    switch (c.code) {
    case music::DetuneBy: case music::NoiseFrequencyBy: case music::RhythmMasterVolumeBy: case music::RhythmVolumeBy:
    case music::RhythmVolume: case music::RhythmPan: case music::SlotDetune: case music::SlotDetuneBy:
    case music::TotalLevel: case music::Feedback:
        return true;
    case music::PartMaskAndVolumeDown: return c.form == CommandForm::VolumeDown && c.relative;  // DF- DS- DP- DR-
    default: return false;
    }
}

// The slot of a command in its part's row of last_. Commands that share a code but set different
// things need separate slots, or one would erase the other. Command codes start at B1h, so the
// keys from 81h are free: a first byte of FFh gives 81h, FDh gives 83h.
uint8_t DriverCore::JumpSound::KeyOf(const MusicCommand& c) {
    if (c.bytes.empty()) return c.code;
    if (c.code == music::PartMaskAndVolumeDown && c.bytes[0] >= 0xF5) return static_cast<uint8_t>(0x81 + (0xFF - c.bytes[0]));  // 81h-8Bh
    if (c.code == music::LfoDepthChangeCount && c.select == 1) return 0x8C;
    return c.code;
}

// Called by the silent run in place of a real sound. One running number is shared by both stores,
// so GiveTo can merge them in time order; it is raised before use, which leaves 0 to mark an empty
// slot.
void DriverCore::JumpSound::Command(int part, const MusicCommand& c) {
    if (part < 0 || part >= TableParts) return;
    if (!AddsUp(c)) {
        last_[static_cast<size_t>(part)][KeyOf(c)] = {c.bytes, ++order_, c.code};
        return;
    }
    // Trimmed in blocks: at 8192 entries the oldest 4096 go, so the newest 4096 are still there
    // and the costly shift at the front is rare.
    if (log_.size() >= 2 * MaxLoggedCommands) log_.erase(log_.begin(), log_.begin() + MaxLoggedCommands);
    log_.push_back({c.bytes, ++order_, part, c.code});
}

// Replays what the run collected into the real sound: the start if there was one, then the
// commands in the order they were played.
void DriverCore::JumpSound::GiveTo(SoundPort& sound, const Sequencer& kept) const {
    if (started_) sound.Started(kept);
    std::vector<Logged> reads;
    for (int part = 0; part < TableParts; ++part)
        for (const Last& l : last_[static_cast<size_t>(part)])
            if (l.order) reads.push_back({l.args, l.order, part, l.command});
    // Of 6000 logged commands the first 1904 are skipped and 4096 are given on.
    const size_t from = log_.size() > MaxLoggedCommands ? log_.size() - MaxLoggedCommands : 0;
    reads.insert(reads.end(), log_.begin() + static_cast<std::ptrdiff_t>(from), log_.end());
    // Needed because the entries from last_ were gathered part by part. The numbers are unique, so
    // the order has no ties.
    std::sort(reads.begin(), reads.end(), [](const Logged& x, const Logged& y) { return x.order < y.order; });
    for (const Logged& r : reads) sound.Command(r.part, DecodeCommand(r.command, r.args));
}

// Serves one driver call: the function number is in AH and answers go back in the registers. An
// unknown function leaves the registers as they were.
void DriverCore::Request(RegisterBlock& r) {
    switch (static_cast<DriverFunction>(r.ah())) {
    case DriverFunction::Play: Play(); break;
    case DriverFunction::Stop:
        // A jump left pending would later put its playing copy in place of the stopped sequencer.
        EndJump();
        sequencer_.Stop();
        fade_speed_ = 0;
        break;
    case DriverFunction::Fade:
        // The speed is signed: F0h is -16 and brings the volume back up. It is ignored while
        // nothing plays.
        if (sequencer_.playing()) fade_speed_ = static_cast<int8_t>(r.al());
        break;
    case DriverFunction::GetMeasure: r.ax = sequencer_.measure(); break;
    case DriverFunction::GetVolumeDown: r.set_al(fade_level_); break;
    case DriverFunction::GetBoard: r.set_al(options_.board); break;
    case DriverFunction::GetStatus:
        // AH still holds the function number, so it is cleared to make AX the plain status.
        r.set_ah(0);
        r.set_al(sequencer_.play_state());
        break;
    case DriverFunction::GetWorkAddresses:
        r.ds = segment_address_;
        r.dx = PartTable;
        break;
    case DriverFunction::SetFmHook:
        hook_ = {r.ds, r.dx};
        SetWord(Work(work::HookOffset), r.dx);
        SetWord(Work(work::HookSegment), r.ds);
        break;
    case DriverFunction::GetPps: r.set_al(pps_); break;
    case DriverFunction::SetPps: pps_ = r.al() & 1; break;
    case DriverFunction::SetVolumeDown:
        fade_level_ = r.al();
        // Keeps the accumulator at the level times 256 (40h gives 4000h), so that a running fade
        // goes on from the new level.
        fade_accumulator_ = uint32_t{fade_level_} << 8;
        break;
    case DriverFunction::Pause:
        if (sequencer_.playing()) sequencer_.SetPaused(true);
        break;
    case DriverFunction::Resume:
        if (sequencer_.paused()) sequencer_.SetPaused(false);
        break;
    case DriverFunction::SetMeasure: {
        // The caller waits for the answer here, unlike with separate BeginJump and StepJump calls.
        // MaxJumpTicks bounds the run, so the loop ends. AL becomes 0, 1 or 2.
        std::optional<uint8_t> answer = BeginJump(r.dx);
        while (!answer) answer = StepJump(MaxJumpTicks);
        r.set_al(*answer);
        break;
    }
    case DriverFunction::GetMemoText: {
        // AL is taken as signed, so FFh asks for index -1. Without a text the answer is 0:0.
        const uint16_t at = MemoOffset(static_cast<int8_t>(r.al()));
        r.ds = at ? segment_address_ : 0;
        r.dx = at;
        break;
    }
    case DriverFunction::MaskPart: {
        // Bit 7 chooses the direction: 03h masks part 3 and 83h unmasks it. Numbers beyond the
        // mask array are ignored.
        const int p = r.al() & 0x7F;
        if (p < static_cast<int>(masked_.size())) masked_[static_cast<size_t>(p)] = (r.al() & 0x80) == 0;
        break;
    }
    case DriverFunction::GetFmHook:
        r.ds = hook_.segment;
        r.dx = hook_.offset;
        break;
    case DriverFunction::GetFileNameText:
        r.ds = segment_address_;
        r.dx = Work(work::FileName);
        break;
    default: break;
    }
    Publish();
    BumpGeneration();
}

// The mode is one word, stored and handed back as it is. Without the PDR option the registers stay
// untouched.
void DriverCore::PdrRequest(RegisterBlock& r) {
    if (!options_.pdr) return;
    switch (static_cast<PdrFunction>(r.ah())) {
    case PdrFunction::SetMode: pdr_mode_ = r.dx; break;
    case PdrFunction::GetMode: r.dx = pdr_mode_; break;
    default: break;
    }
}

// One tick of fade and music. All state comes in by reference, so Tick can use it on the live tune
// and TickMusic on a separate one. Returns the slow clock's steps for the mix.
uint32_t DriverCore::StepMusic(Sequencer& sequencer, uint8_t& fade_level, int& fade_speed, uint32_t& fade_accumulator,
                               SlowClock& slow_clock) {
    // The slow clock's steps over this tick, at the tempo the tick was played at.
    const bool running = sequencer.playing() && !sequencer.paused();
    const uint32_t slow_steps = running ? slow_clock.Tick(sequencer.timer_b()) : 0;
    for (uint32_t n = 0; n < slow_steps && fade_speed != 0; ++n) {
        // The accumulator holds the level in 1/256 steps: speed 16 adds 1024, which is 4 levels
        // per slow step, so a fade from 0 takes 64 steps. The clamp keeps the level within a byte.
        const int next = static_cast<int>(fade_accumulator) + fade_speed * 64;
        fade_accumulator = static_cast<uint32_t>(std::clamp(next, 0, 255 << 8));
        fade_level = static_cast<uint8_t>(fade_accumulator >> 8);
        // Full attenuation stops the tune; a fade back in ends at 0 and the tune plays on.
        if (fade_level == 0xFF) {
            sequencer.Stop();
            fade_speed = 0;
        } else if (fade_accumulator == 0) {
            fade_speed = 0;
        }
    }
    sequencer.Tick();
    // A part's F n: the fade begins as function 02h's would after this tick.
    if (const auto speed = sequencer.TakeFadeRequest(); speed && sequencer.playing()) fade_speed = *speed;
    return slow_steps;
}

// Masks and volume-downs are the driver's own whichever sequencer is passed, and volume_down_
// holds what Tick last read from the segment.
SoundMix DriverCore::Mix(const Sequencer& sequencer, uint8_t fade_level, uint32_t slow_steps) const {
    SoundMix mix;
    mix.masked = masked_;
    mix.fade_level = fade_level;
    mix.volume_down = volume_down_;
    mix.paused = sequencer.paused();
    mix.slow_steps = slow_steps;
    return mix;
}

// Ticks a music state held by the caller into the given port. The method is const: the live tune
// and the segment stay unchanged, and the hits are dropped without being shown to programs.
void DriverCore::TickMusic(MusicState& music, SoundPort& sound) const {
    const uint32_t slow_steps =
        StepMusic(music.sequencer, music.fade_level, music.fade_speed, music.fade_accumulator, music.slow_clock);
    music.sequencer.ClearHits();
    sound.AfterTick(music.sequencer, Mix(music.sequencer, music.fade_level, slow_steps));
}

// One tick of the live tune. Returns whether the driver's work bytes differ from those seen at the
// previous Tick, which includes changes made by programs or by Request in between.
bool DriverCore::Tick() {
    // Read afresh on each tick, because programs may set these bytes directly in the segment.
    for (int k = 0; k < 4; ++k) volume_down_[static_cast<size_t>(k)] = Byte(static_cast<uint16_t>(Work(work::VolumeDown) + k));
    const uint32_t slow_steps = StepMusic(sequencer_, fade_level_, fade_speed_, fade_accumulator_, slow_clock_);
    // The meter routine clears these bytes; the driver only adds to them.
    const RhythmHits& hits = sequencer_.hits();
    const std::array<std::pair<uint16_t, uint8_t>, 3> hit_bytes = {{
        {Work(work::RhythmHits), hits.low}, {Work(work::RhythmHits2), hits.high}, {Work(work::RhythmHits3), hits.opna}}};
    // An atomic OR, so that a program clearing the byte at the same moment can't have its clear
    // undone by a stale value written back.
    for (const auto& [at, bits] : hit_bytes)
        if (bits) std::atomic_ref<uint8_t>(segment_[at]).fetch_or(bits, std::memory_order_relaxed);
    sequencer_.ClearHits();
    if (sound_) sound_->AfterTick(sequencer_, Mix(sequencer_, fade_level_, slow_steps));
    Publish();
    BumpGeneration();
    // Compared byte by byte through the same relaxed accesses the program uses.
    bool changed = false;
    for (size_t k = 0; k < last_published_.size(); ++k) {
        const uint8_t now = Byte(static_cast<uint16_t>(layout::DriverWorkBase + k));
        if (now != last_published_[k]) {
            last_published_[k] = now;
            changed = true;
        }
    }
    return changed;
}

// Copies the live state into the work area. It overwrites these fields, so a program's own changes
// to them last only until the next call.
void DriverCore::Publish() {
    const Sequencer& s = sequencer_;
    SetByte(Work(work::PlayState), s.play_state());
    SetByte(Work(work::TempoTimerB), s.timer_b());
    SetByte(Work(work::FadeSpeed), static_cast<uint8_t>(fade_speed_));
    SetByte(Work(work::FadeLevel), fade_level_);
    SetByte(Work(work::MeasureLength), s.measure_length());
    SetByte(Work(work::MeasurePosition), s.measure_position());
    SetByte(Work(work::PlayFlag), s.playing() ? 1 : 0);
    SetByte(Work(work::Pause), s.paused() ? 1 : 0);
    SetWord(Work(work::Measure), s.measure());
    SetByte(Work(work::Tempo), s.tempo());

    const uint32_t size = s.image().size();
    for (int i = 0; i < PartTableEntries; ++i) {
        const uint16_t base = PartWorkOffset(i);
        // Table entries past TableSize() are still written, with no address and zero values, so
        // that nothing stale stays in them.
        const bool in_table = i < TableSize();
        const PartState& p = s.part(i);
        // 1Eh numbers: 0-14 as the table; 15 the effect part; 16-23 the table's 15-22.
        const bool masked = masked_[static_cast<size_t>(i < 15 ? i : i + 1)];
        // Stays 0 for an absent part. Positions are capped at the image size, where the closing
        // zero stands.
        uint16_t address = 0;
        if (in_table && p.present && size != 0) {
            if (p.ended && !p.ended_cleanly) address = EndMarker;
            else address = static_cast<uint16_t>(MusicBase + std::min(p.position, size));
        }
        // Only the momentary values depend on this: a masked part shows no tone or note, while its
        // address, length and volume go on being published.
        const bool sounding = s.playing() && !masked && p.present && !p.ended;
        SetWord(static_cast<uint16_t>(base + part::Address), address);
        SetWord(static_cast<uint16_t>(base + part::LoopPoint),
                address && p.loop_point ? static_cast<uint16_t>(MusicBase + std::min(p.loop_point, size)) : 0);
        SetByte(static_cast<uint16_t>(base + part::Length), in_table ? p.length : 0);
        SetByte(static_cast<uint16_t>(base + part::Release), in_table ? p.gate : 0);
        SetWord(static_cast<uint16_t>(base + part::Tone), sounding ? p.tone : 0);
        SetWord(static_cast<uint16_t>(base + part::PitchOffset), sounding ? static_cast<uint16_t>(p.pitch_offset) : 0);
        SetByte(static_cast<uint16_t>(base + part::Volume), in_table ? p.volume : 0);
        SetByte(static_cast<uint16_t>(base + part::VolumeOverride), sounding ? p.volume_once : 0);
        SetByte(static_cast<uint16_t>(base + part::Pan), in_table ? p.pan : 0);
        SetByte(static_cast<uint16_t>(base + part::Mask), masked ? 1 : 0);
        SetByte(static_cast<uint16_t>(base + part::KeyOff), sounding ? p.key_state : KeyReleased);
        SetByte(static_cast<uint16_t>(base + part::Note), sounding ? p.note : 0xFF);
    }
}

// Returns a segment offset, or 0 for no text. A text set by SetMemoForTest wins, even with no
// music loaded.
uint16_t DriverCore::MemoOffset(int index) const {
    if (index >= 1 && index <= 4 && test_memos_[static_cast<size_t>(index)] != 0)
        return test_memos_[static_cast<size_t>(index)];
    if (image_bytes_ == 0) return 0;
    // Looked up in the private image, but valid in the segment as well, since LoadMusic copies the
    // same bytes to MusicBase.
    const auto at = MusicImage({image_.get(), image_bytes_}).MemoString(index);
    return at ? static_cast<uint16_t>(MusicBase + *at) : 0;
}

std::string DriverCore::file_name() const {
    std::string name;
    for (uint16_t i = 0; i + 1 < work::FileNameBytes; ++i) {
        const uint8_t c = Byte(static_cast<uint16_t>(Work(work::FileName) + i));
        if (!c) break;
        name.push_back(static_cast<char>(c));
    }
    return name;
}

std::string DriverCore::Memo(int n) const {
    std::string text;
    const uint16_t at = MemoOffset(n);
    if (!at) return text;
    // Stops at the zero, at the end of the segment or after 255 bytes, since a program may have
    // overwritten the terminator.
    for (uint32_t i = at; i < SegmentBytes && Byte(static_cast<uint16_t>(i)) != 0 && text.size() < 255; ++i)
        text.push_back(static_cast<char>(Byte(static_cast<uint16_t>(i))));
    return text;
}

// Fills the whole field: a long name is cut so that the last byte stays 0, and a short one leaves
// nothing of an earlier name behind it.
void DriverCore::SetFileName(std::string_view name) {
    const uint16_t at = Work(work::FileName);
    for (uint16_t i = 0; i < work::FileNameBytes; ++i)
        SetByte(static_cast<uint16_t>(at + i), i + 1u < work::FileNameBytes && i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

// An empty text removes the override, and MemoOffset goes back to the image's own memo. Numbers
// outside 1 to 4 are ignored.
void DriverCore::SetMemoForTest(int n, std::string_view text) {
    if (n < 1 || n > 4) return;
    if (text.empty()) {
        test_memos_[static_cast<size_t>(n)] = 0;
        return;
    }
    // Memo texts of tests live at the end of the music area, 1 KB apiece.
    const uint16_t at = static_cast<uint16_t>(0xE000 + (n - 1) * 0x0400);
    // Text 1 goes to E000h, text 2 to E400h and text 4 to EC00h. The cap of 3FFh bytes leaves room
    // for the zero before the next slot.
    const size_t len = std::min<size_t>(text.size(), 0x03FF);
    for (size_t i = 0; i < len; ++i) SetByte(static_cast<uint16_t>(at + i), static_cast<uint8_t>(text[i]));
    SetByte(static_cast<uint16_t>(at + len), 0);
    test_memos_[static_cast<size_t>(n)] = at;
}

}  // namespace kobri::standin
