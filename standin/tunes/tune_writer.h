// A writer of compiled PMD music images (.M, format 0), for test fixtures and the demo
// tunes: one byte stream per part with its loops resolved when the file is laid out, R
// patterns for part K, and the tail MC writes (part and loop lengths in clocks, the memo
// table with title, composer, arranger and memo lines). Lengths in clocks are counted as
// events are added, loops included, so the tail agrees with what the sequencer plays.
#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin/driver_core/music_commands.h"

namespace kobri::standin {

class StreamBuilder {
public:
    // A note: octave 0-7, note 0-11 (0x0C repeats the last pitch), length in clocks. Longer
    // than 255 is split into tied pieces.
    StreamBuilder& Note(int octave, int note, int length);
    StreamBuilder& Rest(int length);
    StreamBuilder& Tie();                         // FBh: the next note joins this one
    StreamBuilder& Portamento(int from_octave, int from_note, int to_octave, int to_note, int length);
    StreamBuilder& Volume(int v) { return Command(music::Volume, {v}); }
    StreamBuilder& Tempo(int t) { return Command(music::Tempo, {0xFF, t}); }
    StreamBuilder& TimerB(int tb) { return Command(music::Tempo, {tb}); }
    StreamBuilder& MeasureLength(int clocks) { return Command(music::MeasureLength, {clocks}); }
    StreamBuilder& Pan(int p) { return Command(music::Pan, {p}); }
    StreamBuilder& LoopPoint();                   // "L"
    StreamBuilder& LoopStart();                   // "["
    StreamBuilder& LoopEscape();                  // ":" in the innermost open loop
    StreamBuilder& LoopEnd(int count);            // "]count", 0 = endless
    StreamBuilder& Pattern(int n);                // part K: play R pattern n
    StreamBuilder& Drum(uint16_t mask, int length);  // inside an R pattern
    // Any other command byte with its arguments, taken as is.
    StreamBuilder& Command(uint8_t byte, std::initializer_list<int> args);
    StreamBuilder& Raw(std::initializer_list<int> bytes);

    uint32_t clocks() const { return clock_; }
    std::optional<uint32_t> loop_clock() const { return loop_clock_; }

private:
    friend class TuneWriter;
    struct Fixup {
        uint32_t at;      // where the stored offset goes (relative to the stream)
        uint32_t target;  // the stream-relative offset it names
    };
    struct OpenLoop {
        uint32_t argument_at;  // F9's argument
        std::vector<uint32_t> escapes;  // F7 arguments
        uint32_t start_clock;
        std::optional<uint32_t> escape_clock;
    };
    void Push(int b) { bytes_.push_back(static_cast<uint8_t>(b)); }

    std::vector<uint8_t> bytes_;
    std::vector<Fixup> fixups_;
    std::vector<OpenLoop> loops_;
    uint32_t clock_ = 0;
    std::optional<uint32_t> loop_clock_;
    const std::deque<StreamBuilder>* patterns_ = nullptr;  // part K: the writer's R patterns
};

struct TuneMemos {
    std::string title, composer, arranger;
    std::vector<std::string> memos;
    std::string pcm_file = {};  // #PCMFile
};

class TuneWriter {
public:
    TuneWriter();
    TuneWriter(const TuneWriter&) = delete;
    TuneWriter& operator=(const TuneWriter&) = delete;
    // Parts A ... K (0-10).
    StreamBuilder& Part(int part) { return parts_[static_cast<size_t>(part)]; }
    // A new R pattern; its number is the order of creation.
    StreamBuilder& NewPattern(int& number);
    TuneMemos& memos() { return memos_; }
    // An FM voice of the file's voice data: its number and its 25 bytes in register order
    // (DT/MUL, TL, KS/AR, AM/DR, SR, SL/RR for operators 1, 3, 2, 4; then FB/ALG).
    void AddVoice(uint8_t number, const std::array<uint8_t, 25>& bytes) { voices_.push_back({number, bytes}); }
    // Lays the file out. Without voice data (first word 18h) the file has no tail, and so
    // no memos, as with MC's files compiled without voices.
    std::vector<uint8_t> Build(bool with_voice_data = true) const;

private:
    std::array<StreamBuilder, 11> parts_;
    std::deque<StreamBuilder> patterns_;
    TuneMemos memos_;
    struct Voice {
        uint8_t number;
        std::array<uint8_t, 25> bytes;
    };
    std::vector<Voice> voices_;
};

// A tune that never ends, for the benchmarks and the tests of what a long run costs: ten
// parts of counted loops in loops, 255^3 rounds long, every part busy, so they neither
// end nor loop and a jump beyond them runs the whole bound of silent ticks.
std::vector<uint8_t> NeverEndingTune();

}  // namespace kobri::standin
