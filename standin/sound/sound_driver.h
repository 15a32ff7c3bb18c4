// The sound side of the stand-in driver: it listens to the sequencer (sound_port.h) and
// plays the tune on the chip (opna.h) as PMD would: FM voices from the tune's embedded
// voice data, volumes with the one-note override, detune, transposition and portamento
// (already in the sequencer's tone), the two software LFOs, the SSG software envelopes and
// noise, pan and the hardware LFO, key-on and key-off with the gate, the FM3 extension parts
// on channel 3's separate frequencies, the rhythm sounds, and the driver's fade, masks and
// the program's volume-down values. `Render` turns a span of time into host samples. Its
// register writes reach the chip through the chip stream (chip_stream.h), each at its own
// time, as a real chip's busy flag spaces them, and only those that change a register.
//
// Choices of ours where PMD leaves none to copy:
// - A part that selects a voice the tune does not carry (or a tune with no voice data) plays
//   a plain default voice rather than nothing.
// - R-pattern shots play as PMD plays them on an OPNA: the lowest set bit of 0-10 as an SSG
//   drum on channel 3, borrowed from part I (ssg_effects.h; our own sounds, PMD's are not
//   published), and every set bit also on the chip's rhythm sound that suits it (bass drum
//   on BD, both snares on SD, the toms on TOM, rim on RIM, both hi-hats on HH, crash and
//   ride on TOP), unless that layer is switched off as PMD's /N does. Bits 11-13 are
//   PPSDRV's: nothing plays them.
// - Part K's volume (v/V, 0-15) accents its SSG drums, though PMD heeds it only with
//   PPSDRV: each level step under 15 takes one level off the drum's (about 3 dB), so "v13"
//   in an R pattern plays its shots 6 dB down. The rhythm layer keeps its own levels.
// - The rhythm sounds (\b \s \c \h \t \i, EBh) start each tune at master level 48 (\V),
//   each sound at level 28 of 31 (PMD's own start levels are not published) on both sides;
//   a damp (bit 7) goes to the chip at once, the key-ons of a tick together at its end; the
//   DR volume-down and the fade lower the master level by the decibels of their
//   (256 - value) / 256, in its 0.75 dB steps.
// - Channel 3 is shared as PMD shares it: a later key-on of part I cuts a drum, a later drum
//   mutes part I until it ends (on the same tick the drum wins), and part I's note sounds on
//   afterwards. "n k" (D4h) plays effect k (1-10, the drums' sounds) above the drums and
//   part I; "n0" stops it. Noise periods set while an effect sounds wait, and the parts'
//   period goes back to the chip at the next SSG key-on after it. The effects step on the
//   slow clock (timer_b.h), and follow the fade and the SSG volume-downs.
// - Volume-down values and the fade scale a part's volume by (256 - value) / 256 (FM before
//   the volume becomes a level, the rhythm's on its master level). The tune's own (DF DS DP
//   DR, C0h) stand in for the program's bytes while the tune plays: "DF n" replaces them,
//   "DF +-n" moves from them (or from the tune's n), "DF +0" goes back to them; the bytes in
//   the segment stay the program's.
// - FM volume: each carrier's level is min(127, the voice's level + 127 - V), so V127 plays
//   the voice as written; "O" and "FB" change the voice the part holds, so V still adds to
//   an O-set carrier and both outlast the voice's reloads (a part heard again after a mask
//   gets its voice written afresh: raw "y" writes to it are gone).
// - FM levels and pan are written when they change and the carriers' also at each key-on
//   (PMD sets the volume at each note): a raw "y" to a carrier's level lasts until then, to a
//   modulator's until the voice is loaded again, to the pan until the pan changes. "y" in
//   parts D-F writes the second register bank, in every other part the first.
// - "DX1" (CCh 01h) on an SSG part: the detune plus both LFOs' pitch are one value in o1's
//   units, shifted to the sounding octave once (pitch.h). Portamento is not scaled: it moves
//   the sounding octave's periods and has to land on its second note.
// - "sd"/"sdd" (C8h/C7h) detune operators of part C and the FM3 extension parts by
//   F-number units, one set of four values for channel 3: whichever of its parts sets a
//   slot's, every part playing that slot is detuned by it. Channel 3 goes into its special
//   mode for the rest of the tune.
// - "P n" (EDh) on an SSG part: the tone bits 0-2 and noise bits 3-5 of its own channel,
//   so "P0" is silent; the default is tone alone.
// - A part masked by the tune ("m1", C0h 01) is silent until "m0"; the work area shows it
//   as playing, as it shows only the masks of function 1Eh.
// - An FM part that comes to its end keys its last note off and leaves its levels, so the
//   note dies away by its release as it does when the whole tune ends; a mask silences the
//   channel at once.
// - While paused the chip stands still and the output is silent; it goes on where it was.
// - Part J plays the ADPCM samples of the tune's .PPC file (#PCMFile, looked for beside the
//   tune first, then in the sample directories) and is silent without one. Its pitch: an
//   equal-tempered table on which o5 g plays a 16.54 kHz recording at its recorded rate
//   (delta-N 19 543; PMD's table is not published, and this is the one on which o7 d+ is the
//   highest note that fits the chip, as PMD's limits say); o7 and o8 play as o6. The PPZ
//   parts are silent.
// - The software LFOs (M delay,speed,depth,steps; F2h, BFh): M stores its values and starts
//   the LFO again at once, "*" alone switches it on (bit 0 the pitch, bit 1 the volume, bit 2
//   free-running: a key-on leaves it), and a synced one starts again at every key-on that is
//   no tie. The key-on's tick shows 0; after the delay the first step comes on the next
//   clock, the others every `speed` clocks (speed 0 as 1). Waves (MW), A the depth, B the
//   steps: 0 the triangle (B steps out, then 2B each way), 1 the sawtooth (up by A for B
//   steps, then at once to the other end and 2B steps up: -AB to just under +AB), 2 the
//   square (+-AB, turning every step; speed 255 never), 3 random values within +-AB (a new
//   one every step, at speed 255 one a note; the series runs on from note to note, so that
//   the manual's random volume per note works, and starts the same at every start), 4 the
//   one-sided triangle (0 to AB and back in B steps), 5 the deep triangle (steps of A x |A|,
//   wrapping past 16 bits as PMD's), 6 one-shot (B steps, then held); any other number plays
//   the triangle; B 255 never turns (MP's ramp), B 0 stays at 0. The values are the target's
//   own units on every source: F-number, SSG period (higher pitch for a positive value) or
//   DELTA-N units; FM total-level steps (louder), SSG 0-15 and ADPCM 0-255 volume steps, as
//   the note leaves the SSG and ADPCM units open and these are the volume's own. MM limits
//   the volume LFO to its FM operators, and on channel 3 the pitch LFO as well (the channel
//   goes into its special mode for it). "MD a,b[,c]" (D6h, then B7h's count; without one it
//   goes on and on) grows the depth's size by b (shrinks for a minus, not below 0, not past
//   127) every a periods of the wave, c times: a period ends each time a triangle is back at
//   0 (twice a cycle for MW0 and MW5), at a sawtooth's jump, a square's turn and each new
//   random value; the one-shot has none. A synced key-on starts MD again from M's depth (the
//   manual's example has the change run until the key-off); a free-running LFO keeps it.
// - The four-number SSG envelope (E al,dd,sr,rr; F0h; the @ presets are such) follows the
//   manual's rule, not its worked example, whose hold falls 2 every 2 clocks where the rule
//   gives 1: the volume as it is for AL clocks, then DD added, a level down every SR clocks,
//   and from the key-off every RR clocks (RR 0: silent at once). Its offset and a volume LFO
//   add to the volume in one sum, clamped to 0-15 once. The key-off's tick is counted as the
//   key-on's is, holding the level, so the release's first step comes RR clocks after it.
// - An SSG part writes its level register at each key-on and when its level changes, so a
//   raw "y" write there (bit 4 hands the channel to the chip's hardware envelope, which no
//   MML command reaches) lasts until the part's next level write undoes it.
// - Part J follows the SSG envelopes too: the four-number one adds 16 volume steps for
//   each step of its offset (the note's guess: the same rule in the part's 0-255 units),
//   the one by rates scales the volume by level / 15. "@n,s,e,r" (CEh after FFh): the
//   sample plays from its start, then repeats from s to e until the key-off, then plays
//   from r to its end (r -32768: it stops at the key-off). s and r count from the sample's
//   start, or from its end when below 0; e from its start when above 0, else from its end.
//   They count 16-byte units, as PMD's manual gives them for the ADPCM (the .PPC file's
//   addresses count 32-byte blocks, and so does the chip at the sample memory PMD uses):
//   each is halved to the chip's blocks, rounded towards the sample's start, so an odd
//   count lands 16 bytes early. A plain "@n" repeats nothing.
// - A voice loaded under an "s" mask without operator 1 leaves the channel's feedback as it
//   is and writes only its algorithm (B0h holds both), as PMD does for channel 3's parts.
// - "MX1" (CAh, BBh) and "EX1" (C9h) step an LFO or the SSG envelope by the slow clock
//   (Timer A, 56.4 steps a second, timer_b.h) instead of the tick, so tempo changes leave
//   their speed. Any value but 1 is the tick.
// - The SSG envelope by rates (E ar,dr,sr,rr,sl,al; CDh ar dr sr sl<<4|rr al) moves a level
//   0-15 that scales the volume (volume x (level + 1) / 16, so at v15 it is the level): at
//   key-on it starts at AL and rises to 15, falls to 15 - SL, then on towards 0 and, from
//   key-off, to 0. Each tick a stage adds its rate (AR, DR, SR 0-31; release 2 RR + 1) to a
//   count and moves one step for every 16 counted: rate 16 is a step a tick, 0 stands still,
//   and AR 31 reaches the top at once. The note leaves its arithmetic open and names no
//   rates: this model, kept from before, is ours.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "standin/driver_core/sequencer.h"
#include "standin/driver_core/sound_port.h"
#include "standin/driver_core/timer_b.h"
#include "standin/sound/chip_stream.h"
#include "standin/sound/drum_kit.h"
#include "standin/sound/opna.h"
#include "standin/sound/pcm_bank.h"
#include "standin/sound/resampler.h"
#include "standin/sound/ssg_effects.h"

namespace kobri::standin::sound {

inline constexpr double HostRateHz = 48000.0;
// The output's AC coupling, as a sound board's line output has it: a first-order high-pass
// at 3 Hz (a coupling capacitor of 10 uF into a load of about 5 kOhm). It takes away the
// DC of held SSG levels and of ADPCM samples (time constant 53 ms) and leaves the lowest
// FM note, o1 c at 16 Hz, within 0.15 dB.
inline constexpr double CouplingHz = 3.0;

class SoundDriver final : public SoundPort {
public:
    explicit SoundDriver(const DrumKit& drums, double host_rate = HostRateHz);

    void Started(const Sequencer& sequencer) override;
    void Command(int part, const MusicCommand& command) override;
    void NoteOn(int part, bool legato) override;
    void KeyOff(int part) override;
    void Drums(uint16_t mask) override;
    void AfterTick(const Sequencer& sequencer, const SoundMix& mix) override;
    void SetSilent(bool on) override { silent_ = on; }
    // Whether R-pattern shots also sound on the chip's rhythm sounds (PMD without /N: on).
    void SetRhythmLayer(bool on) { rhythm_layer_ = on; }
    // Where a tune's ADPCM sample file is looked for (the "PMD" directories).
    void SetSampleDirectories(std::vector<std::string> directories) { sample_directories_ = std::move(directories); }
    // The host directory of the tune about to start (empty: not known): its sample file is
    // looked for there first, beside the tune, then in the sample directories.
    void SetTuneDirectory(std::string directory) { tune_directory_ = std::move(directory); }
    // The sample file in use, empty when none.
    std::string pcm_file() const { return pcm_ ? pcm_->path : std::string(); }

    // Appends the host samples (interleaved stereo, 16-bit) of `ns` nanoseconds of sound.
    void Render(uint64_t ns, std::vector<int16_t>& out);
    // The same up to stream sample `to` (chip_stream.h): a recorded stream played again.
    void RenderTo(uint64_t to, std::vector<int16_t>& out);
    // The host samples the filter still holds back, so that all Render calls together give
    // exactly the frames of the time rendered (the chip plays on meanwhile, the writes still
    // queued held back).
    void FinishRender(std::vector<int16_t>& out);
    // Chip frames of `ns` nanoseconds, rendered at the chip rate into `out` (tests, bench).
    void RenderChip(uint64_t ns, std::vector<int32_t>& out);

    Opna& chip() { return chip_; }
    // The writes on their way to the chip, and their time (chip_stream.h).
    ChipStream& stream() { return stream_; }
    // The ADPCM samples in the chip's memory, none when the tune has none.
    const PcmBank* pcm_bank() const { return pcm_ ? &*pcm_ : nullptr; }
    double host_rate() const { return resampler_.out_rate(); }

private:
    struct Lfo {
        // Settings: M delay,speed,depth,steps (F2h), * (F1h), MW, MM, MX, MD.
        bool on = false;           // *n: bit 0 or bit 1
        uint8_t targets = 0;       // *n: bit 0 the pitch, bit 1 the volume
        bool free_running = false; // *n: bit 2, no restart at a key-on
        uint8_t volume_slots = 0;  // MM: FM operators it moves (bit n = operator n + 1), 0 all
        uint8_t wave = 0;          // MW 0-6
        bool fixed_rate = false;   // MX1: clocked by the slow clock, not by the tick
        uint8_t delay = 0, speed = 0, steps = 0;
        int8_t depth = 0;
        uint8_t change_speed = 0, change_count = 0;  // MD: every so many periods, so many times (0 on and on)
        int8_t change_depth = 0;                     // ... the depth's size grows by this
        // Running state.
        uint8_t delay_left = 0, speed_left = 0;
        uint16_t steps_left = 0;
        bool started = false;      // its first step is done
        int8_t sign = 1;           // the way it moves now
        int16_t size = 0;          // the depth's size, as MD leaves it
        uint8_t change_left = 0, changes_left = 0;
        int16_t value = 0;         // what the wave gives
        void Restart();
        // One clock; `random` is the part's series of random values.
        void Clock(uint32_t& random);

    private:
        void Period();
    };
    struct SsgEnvelope {
        // E a,b,c,d (F0h): ticks of attack, decay offset, sustain and release rates.
        uint8_t attack = 0, sustain_rate = 0, release_rate = 0;
        int8_t decay = 0;
        // E ar,dr,sr,rr,sl,al (CDh): rates and levels, as an FM operator has them.
        bool by_rates = false;
        bool fixed_rate = false;   // EX1: stepped by the slow clock, not by the tick
        uint8_t ar = 0, dr = 0, sr = 0, rr = 0, sl = 0, al = 0;
        // Running state.
        enum class Stage : uint8_t { Attack, Decay, Sustain, Release, Off } stage = Stage::Off;
        uint8_t counter = 0;
        int8_t offset = 0;   // F0h: added to the volume
        uint8_t level = 15;  // CDh: 0 silent ... 15 the volume itself
        bool released_now = false;  // the key-off's tick: its clocks leave the level, as a key-on's do
        void Start();
        void Release();
        void Advance();
        void AdvanceByRates();
        // The part's volume (0-15, with what a volume LFO adds) through the envelope.
        int Apply(int volume) const;
        // A PCM volume (0-255, with the LFO's) through it: F0h adds 16 a step of its offset,
        // CDh scales by level / 15.
        int ApplyLinear(int volume) const;
    };
    struct Part {
        std::array<uint8_t, 25> voice = {};  // the voice record, register order
        uint8_t slots = 0x0F;                // operators this part plays (bit n = operator n + 1)
        uint8_t volume_operators = 0;        // "s n,m": the operators the volume moves; 0 the carriers
        int16_t detune = 0;
        std::array<Lfo, 2> lfo;
        uint32_t random = 1;                 // MW3's series, running on from note to note
        SsgEnvelope envelope;
        uint8_t ssg_mix = 0x07;              // P: bits 0-2 tone, 3-5 noise (its own channel's count)
        bool detune_extended = false;        // DX1: detune and pitch LFO scaled by the octave
        uint8_t hw_lfo = 0;                  // AM and PM sensitivity bits of B4h
        uint8_t hw_lfo_delay = 0;            // #D: ticks after a key-on before they act
        uint8_t hw_lfo_wait = 0;
        bool mml_masked = false;             // the tune's own "m1"
        uint8_t key_delay_operators = 0;     // sk: these operators key on
        uint8_t key_delay = 0;               // ... so many ticks late
        uint8_t key_wait = 0;
        uint8_t pcm_voice = 0;               // part J: the sample number
        bool pcm_repeat = false;             // @n,s,e,r: repeat and release points
        int16_t repeat_start = 0, repeat_stop = 0, release_from = 0;
        bool key_pending = false;            // a key-on waits for the tick's frequency
        bool keyed = false;
        bool heard = true;                   // FM: audible at the last tick
        bool silenced = false;               // masked or stopped: output forced off
    };

    int FmChannel(int part) const;
    // The operators whose level follows the volume: "s n,m"'s, else the algorithm's carriers.
    static uint8_t VolumeOperators(const Part& part);
    void LoadVoice(int part, uint8_t number);
    void WriteVoice(int part);
    void FmKey(int part, bool on);
    void FmKey(int part, bool on, uint8_t operators);
    void UpdateFm(int part, const PartState& p, const SoundMix& mix, bool audible);
    void UpdateSsg(int part, const PartState& p, const SoundMix& mix, bool audible);
    void UpdatePcm(int part, const PartState& p, const SoundMix& mix, bool audible);
    void LoadPcmBank();
    // The stream time `ns` from now, the fraction of a sample carried.
    uint64_t StreamTimeAfter(uint64_t ns);
    void RenderChipTo(uint64_t to, std::vector<int32_t>& out);
    void StartAdpcm(uint16_t start, uint16_t stop, bool repeat);
    void UpdateRhythmLevel(const SoundMix& mix);
    // Channel 3's drum or effect: started, cut by part I, stepped (before the parts' update).
    void UpdateSsgEffect(const Sequencer& sequencer, const SoundMix& mix);
    void Silence();
    void AdvanceLfos(Part& part) const;
    void AdvanceEnvelope(Part& part) const;
    // `volume` of a part of `source` (0 FM, 1 SSG, 2 PCM) through the program's volume-down,
    // the tune's own and the fade.
    int Lowered(int volume, const SoundMix& mix, int source) const;
    // The volume-down of `source` in force: the program's, or the tune's own.
    uint8_t VolumeDown(const SoundMix& mix, int source) const;
    void WriteMixer();
    uint8_t Mixer() const;  // register 07h as the SSG parts set it
    // Writes a register the tick computes (FM levels, pan) only when the value changes, so
    // that a raw "y" write to it lasts until the tune changes what goes there.
    void Put(uint16_t address, uint8_t value);
    // What the pitch LFOs add to the detune: of the whole channel (0), or of FM operator `bit`
    // on channel 3 in its special mode, where MM limits them to its operators.
    int32_t LfoPitch(const Part& part, uint8_t bit = 0) const;
    // What the volume LFOs add to operator `bit`'s volume (FM), or to the part's (0: all).
    int32_t LfoVolume(const Part& part, uint8_t bit, uint8_t carriers) const;

    Opna chip_;
    ChipStream stream_{chip_};
    Resampler resampler_;
    MusicImage image_;
    std::array<Part, TableParts> parts_;
    uint8_t ch3_keyed_ = 0;        // operators of channel 3 keyed by any of its parts
    bool ch3_extended_ = false;    // FM3 extension parts present: channel 3 in its special mode
    // DF DS DP DR: FM, SSG, PCM, rhythm. An absolute value replaces the program's; a relative
    // one moves from it (or from the absolute value); +0 goes back to the program's.
    struct TuneVolumeDown {
        bool absolute = false;
        uint8_t value = 0;
        int16_t offset = 0;
    };
    std::array<TuneVolumeDown, 4> tune_volume_down_ = {};
    std::array<int16_t, 4> ch3_slot_detune_ = {};  // sd: channel 3's operators' own detunes, whoever set them
    std::array<int16_t, 0x200> put_ = {};  // what Put last wrote, -1 not known
    uint8_t rhythm_master_ = 48;   // \V, 0-63
    std::array<uint8_t, 6> rhythm_levels_ = {};
    std::array<uint8_t, 6> rhythm_pans_ = {};
    uint8_t noise_period_ = 0;
    uint32_t slow_steps_ = 0;      // steps of the slow clock (MX1, EX1) in this tick
    SsgEffectPlayer effect_;
    int pending_drum_ = -1;        // this tick's SSG drum number, -1 none
    int pending_effect_ = -1;      // this tick's "n k", -1 none
    bool noise_held_ = false;      // the parts' noise period waits for their next key-on
    bool rhythm_layer_ = true;
    uint8_t pending_shots_ = 0;    // rhythm sounds of this tick's R-pattern shots
    uint8_t pending_opna_ = 0;     // ... and of its EBh key-ons
    bool silent_ = false;
    bool frozen_ = false;          // paused
    bool playing_ = false;
    uint64_t stream_remainder_ = 0;  // fractional stream samples carried between renders, x 1e9
    uint64_t rendered_ns_ = 0;       // time handed to Render
    uint64_t host_frames_ = 0;       // ... and the host frames it and RenderTo gave
    std::vector<int32_t> chip_buffer_;
    std::vector<std::string> sample_directories_;
    std::string tune_directory_;
    std::optional<PcmBank> pcm_;
};

}  // namespace kobri::standin::sound
