/*
 * Turns calls for notes, rests, loops and commands into byte streams, then joins the streams into
 * one .M image. Each timed event also advances its stream's clock, from which the tail's lengths
 * are worked out. Loop jumps are first written as zero words with a fixup relative to their
 * stream, because a stream's place in the file is unknown until Build appends it. An R pattern has
 * to be filled before part K plays it, and loops closed before Build runs.
 */
#include "standin/tunes/tune_writer.h"

#include <algorithm>

namespace kobri::standin {

StreamBuilder& StreamBuilder::Note(int octave, int note, int length) {
    const int raw = ((octave & 7) << 4) | (note & 0x0F);
    // A length of 600 becomes 255, tie, 255, tie, 90; exactly 255 stays one note. Each piece
    // repeats the pitch byte.
    while (length > 255) {
        Push(raw);
        Push(255);
        Push(0xFB);
        clock_ += 255;
        length -= 255;
    }
    Push(raw);
    Push(length);
    clock_ += static_cast<uint32_t>(length);
    return *this;
}

StreamBuilder& StreamBuilder::Rest(int length) {
    while (length > 255) {
        Push(0x0F);
        Push(255);
        clock_ += 255;
        length -= 255;
    }
    Push(0x0F);
    Push(length);
    clock_ += static_cast<uint32_t>(length);
    return *this;
}

StreamBuilder& StreamBuilder::Tie() {
    Push(0xFB);
    return *this;
}

StreamBuilder& StreamBuilder::Portamento(int from_octave, int from_note, int to_octave, int to_note, int length) {
    Push(0xDA);
    Push(((from_octave & 7) << 4) | (from_note & 0x0F));
    Push(((to_octave & 7) << 4) | (to_note & 0x0F));
    // The byte and the clock take the same cap, so a longer slide is shortened in both.
    Push(std::min(length, 255));
    clock_ += static_cast<uint32_t>(std::min(length, 255));
    return *this;
}

StreamBuilder& StreamBuilder::LoopPoint() {
    Push(0xF6);
    loop_clock_ = clock_;
    return *this;
}

StreamBuilder& StreamBuilder::LoopStart() {
    Push(0xF9);
    // Recorded after F9 is pushed, so the offset names the two placeholder bytes that LoopEnd's
    // fixup fills.
    loops_.push_back({static_cast<uint32_t>(bytes_.size()), {}, clock_, std::nullopt});
    Push(0);
    Push(0);
    return *this;
}

StreamBuilder& StreamBuilder::LoopEscape() {
    if (loops_.empty()) return *this;
    Push(0xF7);
    loops_.back().escapes.push_back(static_cast<uint32_t>(bytes_.size()));
    loops_.back().escape_clock = clock_;
    Push(0);
    Push(0);
    return *this;
}

StreamBuilder& StreamBuilder::LoopEnd(int count) {
    if (loops_.empty()) return *this;
    // A copy, since pop_back destroys the entry while its escapes are still needed below.
    const OpenLoop loop = loops_.back();
    loops_.pop_back();
    Push(0xF8);
    const uint32_t count_at = static_cast<uint32_t>(bytes_.size());
    Push(count);
    Push(0);
    fixups_.push_back({static_cast<uint32_t>(bytes_.size()), loop.argument_at});
    Push(0);
    Push(0);
    // F9 and each F7 point at the count byte, while F8's own word points back at F9's argument.
    fixups_.push_back({loop.argument_at, count_at});
    for (uint32_t e : loop.escapes) fixups_.push_back({e, count_at});
    // Clocks: the body runs `count` times, the part after ":" one time less.
    const uint32_t passes = count == 0 ? 1 : static_cast<uint32_t>(count);
    const uint32_t escape = loop.escape_clock.value_or(clock_);
    const uint32_t head = escape - loop.start_clock, tail = clock_ - escape;
    // With 24 clocks before ":" and 12 after it, a count of 3 gives 3 * 24 + 2 * 12 = 96. An inner
    // loop has already been multiplied out when the outer one closes. An endless loop counts as
    // one pass.
    clock_ = loop.start_clock + passes * head + (passes - 1) * tail;
    return *this;
}

StreamBuilder& StreamBuilder::Pattern(int n) {
    Push(n & 0x7F);
    // Adds the pattern's length as it stands now; events added to the pattern later are not
    // counted here.
    if (patterns_ && static_cast<size_t>(n) < patterns_->size()) clock_ += (*patterns_)[static_cast<size_t>(n)].clocks();
    return *this;
}

StreamBuilder& StreamBuilder::Drum(uint16_t mask, int length) {
    // The top bit marks a drum event and the mask's upper six bits share its byte: mask 0102h
    // gives 81h 02h.
    Push(0x80 | ((mask >> 8) & 0x3F));
    Push(mask & 0xFF);
    Push(std::min(length, 255));
    clock_ += static_cast<uint32_t>(std::min(length, 255));
    return *this;
}

// The clock stays put here and in Raw, so time-taking events sent this way are missing from the
// tail's lengths.
StreamBuilder& StreamBuilder::Command(uint8_t byte, std::initializer_list<int> args) {
    Push(byte);
    for (int a : args) Push(a);
    return *this;
}

StreamBuilder& StreamBuilder::Raw(std::initializer_list<int> bytes) {
    for (int b : bytes) Push(b);
    return *this;
}

TuneWriter::TuneWriter() { parts_[10].patterns_ = &patterns_; }

StreamBuilder& TuneWriter::NewPattern(int& number) {
    number = static_cast<int>(patterns_.size());
    // A deque keeps earlier references valid as it grows, so callers can hold several patterns at
    // once.
    return patterns_.emplace_back();
}

std::vector<uint8_t> TuneWriter::Build(bool with_voice_data) const {
    std::vector<uint8_t> out(1 + 0x18 + (with_voice_data ? 2 : 0), 0);
    auto put_word = [&](size_t at, uint32_t file_offset) {
        // Stored offsets count from the file's second byte: file offset 19h is stored as 18h, low
        // byte first.
        const uint32_t stored = file_offset - 1;
        out[at] = static_cast<uint8_t>(stored);
        out[at + 1] = static_cast<uint8_t>(stored >> 8);
    };
    auto place = [&](const StreamBuilder& s, uint8_t end) {
        const uint32_t base = static_cast<uint32_t>(out.size());
        out.insert(out.end(), s.bytes_.begin(), s.bytes_.end());
        out.push_back(end);
        // For a stream placed at 40h, a fixup at 5 with target 9 writes 48h into the word at 45h.
        for (const auto& f : s.fixups_) put_word(base + f.at, base + f.target);
        return base;
    };
    for (int p = 0; p < 11; ++p) put_word(1 + 2u * p, place(parts_[static_cast<size_t>(p)], 0x80));
    // The R table, then the pattern bodies.
    const uint32_t table = static_cast<uint32_t>(out.size());
    put_word(1 + 0x16, table);
    out.resize(out.size() + 2 * patterns_.size(), 0);
    for (size_t n = 0; n < patterns_.size(); ++n) put_word(table + 2 * n, place(patterns_[n], 0xFF));
    if (!with_voice_data) return out;

    uint32_t longest = 0, longest_loop = 0;
    for (const auto& s : parts_) {
        longest = std::max(longest, s.clocks());
        // A part of 480 clocks with its loop point at 96 loops over 384. The two maxima may come
        // from different parts.
        if (s.loop_clock()) longest_loop = std::max(longest_loop, s.clocks() - *s.loop_clock());
    }
    auto put_u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put_u32(longest);
    put_u32(longest_loop);
    const size_t memo_pointer = out.size();
    out.push_back(0);
    out.push_back(0);
    out.push_back(0x48);  // as MC 4.8
    out.push_back(0xFE);
    put_word(1 + 0x18, static_cast<uint32_t>(out.size()));
    for (const Voice& v : voices_) {
        out.push_back(v.number);
        out.insert(out.end(), v.bytes.begin(), v.bytes.end());
    }
    out.push_back(0x00);  // MC's end marker
    out.push_back(0xFF);
    // PPZ file, PPS file, PCM file, title, composer, arranger, memo lines.
    std::vector<std::string> texts = {"", "", memos_.pcm_file, memos_.title, memos_.composer, memos_.arranger};
    texts.insert(texts.end(), memos_.memos.begin(), memos_.memos.end());
    std::vector<uint32_t> at;
    for (const auto& t : texts) {
        // An empty text still gets a terminator and a table entry, so the later ones keep their
        // positions.
        at.push_back(static_cast<uint32_t>(out.size()));
        out.insert(out.end(), t.begin(), t.end());
        out.push_back(0);
    }
    const uint32_t memo_table = static_cast<uint32_t>(out.size());
    put_word(memo_pointer, memo_table);
    for (uint32_t a : at) {
        out.push_back(0);
        out.push_back(0);
        put_word(out.size() - 2, a);
    }
    // A zero word closes the table; no text can produce one, as they all lie well past the header.
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::vector<uint8_t> NeverEndingTune() {
    TuneWriter w;
    for (int p = 0; p < 10; ++p) {
        auto& part = w.Part(p);
        part.LoopStart().LoopStart().LoopStart();
        // Eight notes of 6 clocks make 48 per round, and 48 * 255^3 = 795,906,000 still fits the
        // 32-bit clock.
        for (int i = 0; i < 8; ++i) part.Volume(100 + i).Note(3 + i % 3, (i * 5 + p) % 12, 6);
        part.LoopEnd(255).LoopEnd(255).LoopEnd(255);
    }
    return w.Build();
}

}  // namespace kobri::standin
