// The stand-in music driver: PMD's requests (INT 60h) and PDR's (INT 64h) over one 64 KB
// segment laid out as platform/driver_interface.h says. The resident `pmd` process hosts it with the segment
// in shared memory; deterministic tests host it in-process. It keeps its authoritative
// state privately (the music image, the sequencer, the masks, the hook) and writes the
// driver-visible bytes into the segment after every request and tick; the bytes the
// program writes there (volume-down values, rhythm hits) are read back, never overwritten
// from a private copy, and nothing read from the segment is taken as a pointer or length.
//
// Choices of ours where PMD's own behaviour is not ours to copy:
// - A masked part sounds nothing: its work area shows no note (55h FFh, tone 0, released)
//   until it is unmasked, while its stream goes on being read.
// - The fade runs on the slow clock (timer_b.h), so its speed does not follow the tempo:
//   speed n raises the fade level by n/4 a step (speed 3, the program's: 6 s; F1, the
//   slowest, 18 s; F127 0.14 s). A guess of n a step would make the slowest fade 4.5 s and
//   the program's 1.5 s, short for a fade-out. A negative speed fades in down to 0.
//   Reaching FFh stops the music. A part's "F n" (D2h) sets the speed as function 02h does,
//   once the tick that read it is over; after a 1Ch run that is kept, the last one the run
//   read.
// - Function 1Ch runs silently, on a copy of the sequencer, for at most one pass of the tune
//   plus one loop; it keeps the copy only when the measure was reached. The resident driver
//   runs it in slices between ticks (BeginJump, StepJump), so the music and the other
//   programs go on meanwhile and the answer comes when the run ends; playing, stopping or
//   loading a tune ends a run unanswered (AL 1), and a newer 1Ch takes its place.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/register_block.h"
#include "platform/driver_interface.h"
#include "standin/driver_core/music_image.h"
#include "standin/driver_core/sequencer.h"
#include "standin/driver_core/timer_b.h"

namespace kobri::standin {

struct DriverOptions {
    uint8_t version_byte = 0x48;
    bool pdr = false;
    uint8_t board = 1;  // the code of function 09h; 4 gives the 23-part table
    bool rhythm_layer = true;  // part K's shots also on the chip's rhythm sounds (PMD's /N: off)
};

// What one tick of the music moves besides the segment: a value, so the resident driver
// can copy it and run the copy ahead of what it shows, to make the sound early.
struct MusicState {
    Sequencer sequencer;
    uint8_t fade_level = 0;
    int fade_speed = 0;
    uint32_t fade_accumulator = 0;  // fade level x 256
    SlowClock slow_clock;
};

struct LoadResult {
    bool ok = false;
    bool too_large = false;
    std::string message;
};

class DriverCore {
public:
    // `segment` is SegmentBytes long and outlives the core; `segment_address` is where the
    // machine maps it (pointers the driver returns carry it in DS).
    DriverCore(uint8_t* segment, uint16_t segment_address, DriverOptions options);

    // Writes the entry bytes and the initial work areas.
    void Install();

    void Request(RegisterBlock& regs);     // INT 60h
    void PdrRequest(RegisterBlock& regs);  // INT 64h

    // The loader's part: checks the file, takes a private copy, shows it in the segment
    // with its DOS name (function 21h) and, with `play`, starts it (function 00h). A file
    // that fails the check changes nothing: what played goes on playing.
    LoadResult LoadMusic(std::span<const uint8_t> file, std::string_view dos_name, bool play = true);

    // One FM-timer tick: the sequencer advances and the work areas are updated. True when
    // a byte the program can see changed (a stopped tune's ticks change none), so that the
    // resident driver wakes its programs only for something worth a look.
    bool Tick();
    // Time between ticks at the current tempo (timer_b.h).
    uint64_t TickPeriodNs() const;

    // Whoever makes the music heard (none by default). It only listens: nothing the
    // program reads depends on it.
    void AttachSound(SoundPort* port);
    // The sound is made ahead, from copies of the music (Music, TickMusic), not by the
    // driver's own ticks: this port hears only what a 1Ch run leaves.
    void AttachSoundAhead(SoundPort* port);
    // The music as it stands, and one tick of such a copy as Tick makes it (the fade, the
    // sequencer, a part's F n), heard through `sound` with the driver's masks and
    // volume-down values as they are now.
    MusicState Music() const { return {sequencer_, fade_level_, fade_speed_, fade_accumulator_, slow_clock_}; }
    void TickMusic(MusicState& music, SoundPort& sound) const;

    // Function 1Ch in slices: the answer (AL) at once, or nullopt and the silent run begun;
    // StepJump runs it for up to `ticks` more ticks and gives the answer once it has one
    // (1 when the run was ended by a play, stop or load in between).
    std::optional<uint8_t> BeginJump(uint16_t measure);
    std::optional<uint8_t> StepJump(uint32_t ticks);
    bool jumping() const { return jump_ != nullptr; }
    // Ends a run under way, unanswered.
    void EndJump() { jump_.reset(); }

    // How long the loaded tune plays from the top when it comes to an end by itself: a silent
    // run on a copy of the sequencer (nothing heard or shown changes), in slices as 1Ch's.
    // BeginTiming starts it over; StepTiming runs up to `ticks` more ticks of it. `ns` is
    // none for a tune that loops, plays on past `bound_ns`, or when nothing is loaded.
    // For a tune that loops, `loop_measure` and `end_measure`: the measure counter goes
    // back to the first when it reaches the second.
    struct Timing {
        bool done = false;
        std::optional<uint64_t> ns;
        std::optional<uint16_t> loop_measure, end_measure;
    };
    void BeginTiming();
    Timing StepTiming(uint32_t ticks, uint64_t bound_ns);

    // The routine registered with function 13h (0:0 none).
    FarPointer Hook() const { return hook_; }
    // The registering program is gone: no routine is hooked any more.
    void ClearHook();

    const DriverOptions& options() const { return options_; }
    uint8_t* segment() { return segment_; }
    const Sequencer& sequencer() const { return sequencer_; }
    bool paused() const { return sequencer_.paused(); }
    uint8_t fade_level() const { return fade_level_; }
    uint32_t generation() const { return generation_; }
    std::string file_name() const;
    // Memo n (1 title ... 4 memo) as the driver would give it; empty when none.
    std::string Memo(int n) const;
    // The volume-down bytes as the program left them at the last tick (1Fh-22h).
    const std::array<uint8_t, 4>& volume_down() const { return volume_down_; }

    // The work area's file name (what a load records; the rest of the field zeroed).
    void SetFileName(std::string_view name);
    // Test helper: a memo text set directly (n = 1..4; empty removes it; a memo set here
    // wins over the music file's).
    void SetMemoForTest(int n, std::string_view text);

private:
    uint8_t Byte(uint16_t offset) const;
    void SetByte(uint16_t offset, uint8_t v);
    void SetWord(uint16_t offset, uint16_t v);
    static constexpr uint16_t Work(uint16_t field) { return static_cast<uint16_t>(layout::DriverWorkBase + field); }
    void BumpGeneration();
    void Play();
    void Publish();
    uint16_t MemoOffset(int index) const;
    int TableSize() const { return options_.board == 4 ? TableParts : 15; }

    // The work areas as the last tick left them, to tell whether a tick changed any.
    std::array<uint8_t, layout::PartWorkBase + layout::PartTableEntries * layout::PartWorkBytes - layout::DriverWorkBase>
        last_published_ = {};
    uint8_t* segment_;
    uint16_t segment_address_;
    DriverOptions options_;

    // Advances the fade and the sequencer by a tick; the slow clock's steps in it.
    static uint32_t StepMusic(Sequencer& sequencer, uint8_t& fade_level, int& fade_speed, uint32_t& fade_accumulator,
                              SlowClock& slow_clock);
    SoundMix Mix(const Sequencer& sequencer, uint8_t fade_level, uint32_t slow_steps) const;

    SoundPort* sound_ = nullptr;
    SoundPort* sound_ahead_ = nullptr;  // where a 1Ch run's settings go when the sound runs ahead
    std::unique_ptr<uint8_t[]> image_;  // the loaded file, private
    uint32_t image_bytes_ = 0;
    Sequencer sequencer_;
    // The sound's side of a 1Ch run: the last of each command of each part (settings; its
    // notes are never heard), and every one of the commands that add up or act on what
    // their arguments pick (the newest 4096 of them), given to the sound in
    // the order they were read when the run's result is kept.
    class JumpSound final : public SoundPort {
    public:
        void Started(const Sequencer&) override;
        void Command(int part, const MusicCommand& command) override;
        void GiveTo(SoundPort& sound, const Sequencer& kept) const;

    private:
        struct Last {
            std::span<const uint8_t> args;  // in the music image, which outlives the run
            uint32_t order = 0;             // 0: never read
            uint8_t command = 0;
        };
        // Where a command is kept: by its byte, C0h's settings and B7h's two LFOs each apart
        // (in the bytes 81h-B0h, which are never commands).
        static uint8_t KeyOf(const MusicCommand& command);
        // Commands whose last one alone is not the setting: relative ones (DD, w+-, the
        // rhythm levels +-, sdd, the volume-downs +-, O and FB by a step) and those that set
        // what their arguments pick (O, sd, a rhythm sound's level and pan).
        static bool AddsUp(const MusicCommand& command);
        struct Logged {
            std::span<const uint8_t> args;
            uint32_t order;
            int part;
            uint8_t command;
        };
        std::vector<Logged> log_;
        bool started_ = false;
        uint32_t order_ = 0;
        std::array<std::array<Last, 256>, TableParts> last_ = {};
    };
    struct Jump {
        Sequencer trial;
        uint16_t target = 0;
        uint8_t loops_at_start = 0;
        uint32_t ticks = 0;
        JumpSound sound;
    };
    std::unique_ptr<Jump> jump_;  // a 1Ch run under way
    struct TimingRun {
        Sequencer trial;
        uint64_t before = 0;  // counts before the tick under way: the tick that reads the end sounds nothing
        uint16_t measure_before = 0;
    };
    std::unique_ptr<TimingRun> timing_;
    std::array<bool, 24> masked_ = {};  // by 1Eh part number
    FarPointer hook_;
    uint8_t fade_level_ = 0;
    int fade_speed_ = 0;
    uint32_t fade_accumulator_ = 0;  // fade level x 256
    SlowClock slow_clock_;
    uint8_t pps_ = 0;
    uint16_t pdr_mode_ = 0;
    std::array<uint8_t, 4> volume_down_ = {};
    uint32_t generation_ = 0;
    std::array<uint16_t, 5> test_memos_ = {};
};

}  // namespace kobri::standin
