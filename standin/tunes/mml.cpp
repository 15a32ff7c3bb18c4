/*
 * Turns MML source text into a tune image. CompileMml passes headers and voices to the TuneWriter
 * as it meets them but only gathers the music text, since a part may be spread over many lines. It
 * then runs a PartReader over each pattern and afterwards over each part. The reader walks its
 * text left to right, keeping octave and default length as state and calling its StreamBuilder.
 * Number, Length, Pitch and Comma move one shared cursor, so the order in which they are called is
 * the grammar. The first error ends the compile with a message.
 */
#include "standin/tunes/mml.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <map>

#include "standin/driver_core/music_commands.h"
#include "standin/tunes/tune_writer.h"

namespace kobri::standin {

namespace {

// Clocks in a whole note. A length n lasts 96 / n with the fraction dropped: 4 is 24 clocks, 16 is
// 6, 5 is 19.
constexpr int Zenlen = 96;

// When the converter cannot be opened or the text has a character CP932 lacks, the UTF-8 text
// comes back unchanged and no error is raised.
std::string ToShiftJis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
    std::string in = utf8, out(utf8.size() * 2 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t src_left = in.size(), dst_left = out.size();
    const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return utf8;
    // iconv lowers dst_left by what it wrote, so the difference is the converted length.
    out.resize(out.size() - dst_left);
    return out;
}

// One part's MML, read left to right.
class PartReader {
public:
    // Octave and length are references, so the caller's variables change as the text is read. The
    // text is only a view and must outlive the reader.
    PartReader(std::string_view text, StreamBuilder& out, char letter, int& octave, int& length)
        : text_(text), out_(out), letter_(letter), octave_(octave), default_length_(length) {}

    bool Read(std::string& error) {
        while (Skip(), pos_ < text_.size()) {
            // Both forms are kept because commands depend on case while note letters do not: `v`
            // and `V` differ, `c` and `C` do not.
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_])));
            const char raw = text_[pos_++];
            if (letter_ == 'R') {
                if (!ReadDrum(raw, error)) return false;
                continue;
            }
            if (!ReadToken(raw, c, error)) return false;
        }
        return true;
    }

private:
    static constexpr int NoteOf(char c) {
        switch (c) {
        case 'c': return 0;
        case 'd': return 2;
        case 'e': return 4;
        case 'f': return 5;
        case 'g': return 7;
        case 'a': return 9;
        case 'b': return 11;
        default: return -1;
        }
    }
    void Skip() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    bool Number(int& v) {
        Skip();
        size_t start = pos_;
        if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) ++pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        // A sign with no digit after it is no number. The cursor goes back to the sign, so a
        // caller may try something else there; only the blanks before it stay taken.
        if (pos_ == start || (pos_ == start + 1 && !std::isdigit(static_cast<unsigned char>(text_[start])))) {
            pos_ = start;
            return false;
        }
        v = std::atoi(std::string(text_.substr(start, pos_ - start)).c_str());
        return true;
    }
    // A length: "4", "8.", "%30", or nothing (the default).
    int Length() {
        // No blanks are skipped before the length, so it must follow its note directly: in "c 4"
        // the note takes the default and the 4 is read as a new token. A length of 0 is taken but
        // also leaves the default.
        int clocks = default_length_;
        int n = 0;
        if (pos_ < text_.size() && text_[pos_] == '%') {
            ++pos_;
            if (Number(n)) clocks = n;
        } else if (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])) && Number(n) && n > 0) {
            clocks = Zenlen / n;
        }
        // Each dot adds half of what the one before it added: "4." is 24 + 12 = 36 clocks, "4.."
        // is 24 + 12 + 6 = 42. A dot with no number extends the default length.
        int add = clocks / 2;
        while (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            clocks += add;
            add /= 2;
        }
        return clocks;
    }
    int Pitch(char c) {
        // The result may lie outside 0-11, as with `c-` (-1) or `b+` (12); EmitNote folds it into
        // the neighbouring octave.
        int note = NoteOf(c);
        while (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '#' || text_[pos_] == '-'))
            note += text_[pos_++] == '-' ? -1 : 1;
        return note;
    }
    void EmitNote(int note, int length) {
        int octave = octave_;
        // `c-` at octave 3 becomes note 11 of octave 2, and `b+` becomes note 0 of octave 4.
        while (note < 0) {
            note += 12;
            --octave;
        }
        while (note > 11) {
            note -= 12;
            ++octave;
        }
        // The octave is limited only here, on its way out. `octave_` itself may run past the
        // range, so a run of `>` is undone by as many `<`.
        out_.Note(std::clamp(octave, 0, 7), note, length);
        last_note_ = note;
        last_octave_ = octave;
    }
    // v0-v16 as PMD's compiler turns them into V: its table on FM, 16 v on PCM, as is on SSG.
    int VolumeStep(int v) const {
        // Indexed by v after limiting it to 0-16: v12 gives 117. On part J the product is capped
        // to fit a byte, so v16 gives 255, not 256.
        static constexpr int Fm[17] = {85, 87, 90, 93, 95, 98, 101, 103, 106, 109, 111, 114, 117, 119, 122, 125, 127};
        if ((letter_ >= 'G' && letter_ <= 'I') || letter_ == 'K') return std::clamp(v, 0, 15);
        if (letter_ == 'J') return std::clamp(v * 16, 0, 255);
        return Fm[std::clamp(v, 0, 16)];
    }
    // A comma next, taken.
    bool Comma() {
        Skip();
        if (pos_ >= text_.size() || text_[pos_] != ',') return false;
        ++pos_;
        return true;
    }
    // "a,b,c": `count` numbers separated by commas.
    bool Numbers(int count, int* out) {
        // The comma is asked for only from the second number on. On failure the numbers already
        // read stay in `out`, so callers must test the result before using them.
        for (int i = 0; i < count; ++i)
            if ((i > 0 && !Comma()) || !Number(out[i])) return false;
        return true;
    }
    // The sound commands; false when `raw` is none of them.
    bool ReadSoundCommand(char raw, bool& ok) {
        // Zeroed so that an optional argument left out, such as the second one of `s`, reads as 0.
        int v[4] = {};
        ok = true;
        switch (raw) {
        case 'D': {
            // DF DS DP DR n: the tune's volume-down of FM, SSG, PCM, rhythm (+n, -n: by n);
            // DD n: detune by n; D n: detune.
            static constexpr char Sources[] = "FSPR";
            // strchr also finds the terminator of its string, so a NUL in the text is ruled out
            // first.
            const char* source = pos_ < text_.size() && text_[pos_] != '\0' ? std::strchr(Sources, text_[pos_]) : nullptr;
            if (source) {
                ++pos_;
                Skip();
                // The sign has to be seen before Number takes it, because "+3" and "3" give the
                // same value but different commands.
                const bool relative = pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-');
                if (!(ok = Number(v[0]))) break;
                // The sub-command counts down from FFh, two for each source: DF is FFh and DF+ or
                // DF- is FEh, DS is FDh and FCh, down to DR at F9h and F8h. The order of `Sources`
                // therefore fixes the codes.
                const int sub = 0xFF - 2 * static_cast<int>(source - Sources) - (relative ? 1 : 0);
                out_.Command(music::PartMaskAndVolumeDown, {sub, v[0] & 0xFF});
                return true;
            }
            if (pos_ < text_.size() && text_[pos_] == 'X') {  // DX n: the SSG detune scaled by the octave
                ++pos_;
                if (!(ok = Number(v[0]))) break;
                out_.Command(music::DetuneExtend, {v[0] & 0xFF});
                return true;
            }
            const bool by = pos_ < text_.size() && text_[pos_] == 'D';
            if (by) ++pos_;
            if (!(ok = Number(v[0]))) break;
            // Detune goes out as 16 bits in two's complement, low byte first: -3 becomes FDh FFh.
            out_.Command(by ? music::DetuneBy : music::Detune, {v[0] & 0xFF, (v[0] >> 8) & 0xFF});
            return true;
        }
        case 'm':
            // Shares its command byte with the volume-downs, whose first argument is F8h-FFh.
            // Letting other values through here could turn a part mask into one of those.
            if (!(ok = Number(v[0]) && (v[0] == 0 || v[0] == 1))) break;
            out_.Command(music::PartMaskAndVolumeDown, {v[0]});
            return true;
        case 'M': {
            // M, MW, MM, MD, MX, each with A (the first LFO, as without a letter) or B (the
            // second): M a,b,c,d the LFO (delay, speed, depth, steps), M a its delay alone;
            // MM n the FM operators it moves; MW n its wave; MD a,b[,c] its depth change (every
            // a periods by b, c times); MX n its clock.
            char which = 0;
            if (pos_ < text_.size() && (text_[pos_] == 'M' || text_[pos_] == 'W' || text_[pos_] == 'X' || text_[pos_] == 'D'))
                which = text_[pos_++];
            // Looked at before the next line steps over the letter; a missing letter counts as A.
            const bool second = pos_ < text_.size() && text_[pos_] == 'B';
            if (pos_ < text_.size() && (text_[pos_] == 'A' || text_[pos_] == 'B')) ++pos_;
            auto pick = [&](uint8_t first, uint8_t other) { return second ? other : first; };
            if (which == 'M' || which == 'W' || which == 'X') {
                if (!(ok = Number(v[0]))) break;
                const uint8_t byte = which == 'M'   ? pick(music::LfoVolumeSlots, music::SecondLfoVolumeSlots)
                                     : which == 'W' ? pick(music::LfoWave, music::SecondLfoWave)
                                                    : pick(music::LfoSpeedMode, music::SecondLfoSpeedMode);
                out_.Command(byte, {v[0] & 0xFF});
                return true;
            }
            if (which == 'D') {
                if (!(ok = Numbers(2, v))) break;
                out_.Command(pick(music::LfoDepthChange, music::SecondLfoDepthChange), {v[0] & 0xFF, v[1] & 0xFF});
                if (Comma()) {
                    if (!(ok = Number(v[2]))) break;
                    // The count has 7 bits, because bit 7 says which LFO it is for: 3 on the
                    // second LFO is 83h. It is a command of its own and is written only when a
                    // third number is given.
                    out_.Command(music::LfoDepthChangeCount, {(v[2] & 0x7F) | (second ? 0x80 : 0)});
                }
                return true;
            }
            if (!(ok = Number(v[0]))) break;
            // A single number sets the delay alone; once a comma follows, all four are required.
            if (!Comma()) {
                out_.Command(pick(music::LfoDelay, music::SecondLfoDelay), {v[0] & 0xFF});
                return true;
            }
            if (!(ok = Number(v[1]) && Comma() && Number(v[2]) && Comma() && Number(v[3]))) break;
            out_.Command(pick(music::Lfo, music::SecondLfo), {v[0] & 0xFF, v[1] & 0xFF, v[2] & 0xFF, v[3] & 0xFF});
            return true;
        }
        case '*': {
            // *n the first LFO's switch, *n,m both; *A n, *B n, *A n,B m by name.
            for (int k = 0; k < 2; ++k) {
                // The second round runs only after a comma. Position chooses the LFO unless a
                // letter overrides it, so "*2,1" switches the first to 2 and the second to 1,
                // while "*B1" touches the second alone.
                if (k > 0 && !Comma()) break;
                Skip();
                bool second = k > 0;
                if (pos_ < text_.size() && (text_[pos_] == 'A' || text_[pos_] == 'B')) second = text_[pos_++] == 'B';
                if (!(ok = Number(v[0]))) break;
                out_.Command(second ? music::SecondLfoSwitch : music::LfoSwitch, {v[0] & 0xFF});
            }
            if (!ok) break;
            return true;
        }
        case 'E': {
            if (pos_ < text_.size() && text_[pos_] == 'X') {  // EX n: the envelope's clock
                ++pos_;
                if (!(ok = Number(v[0]))) break;
                out_.Command(music::EnvelopeSpeedMode, {v[0] & 0xFF});
                return true;
            }
            // Four numbers: attack, decay, sustain rate, release rate. Five or six: attack,
            // decay, sustain and release rates, sustain level, attack level (0 when left out).
            if (!(ok = Numbers(4, v))) break;
            int more[2] = {};
            int extra = 0;
            // `extra` ends as the count of optional numbers read, and that count, not their
            // values, selects the command. A fifth number of 0 therefore still gives the long
            // form.
            for (; extra < 2 && Comma(); ++extra)
                if (!(ok = Number(more[extra]))) break;
            if (!ok) break;
            if (extra == 0) {
                out_.Command(music::SsgEnvelope, {v[0] & 0xFF, v[1] & 0xFF, v[2] & 0xFF, v[3] & 0xFF});
            } else {
                // Sustain level and release rate share a byte, level in the high half:
                // "E31,18,4,10,2" sends 31, 18, 4, 2Ah, 0.
                out_.Command(music::SsgEnvelopeRates,
                             {v[0] & 31, v[1] & 31, v[2] & 31, (more[0] & 15) << 4 | (v[3] & 15), more[1] & 15});
            }
            return true;
        }
        case 'F':
            if (!(ok = Number(v[0]))) break;
            out_.Command(music::Fade, {v[0] & 0xFF});
            return true;
        case 'w':
            if (!(ok = Number(v[0]))) break;
            out_.Command(music::NoiseFrequency, {v[0] & 0x1F});
            return true;
        case 'y':  // y r,v: a raw register write
            if (!(ok = Numbers(2, v))) break;
            out_.Command(music::RegisterWrite, {v[0] & 0xFF, v[1] & 0xFF});
            return true;
        case 'P':
            if (!(ok = Number(v[0]))) break;
            out_.Command(music::SsgMix, {v[0] & 3});
            return true;
        case 'H':
            if (!(ok = Numbers(2, v))) break;
            // The arguments are packed in reverse order, the second one high: "H3,2" sends 23h.
            out_.Command(music::HardwareLfo, {(v[1] & 3) << 4 | (v[0] & 7)});
            return true;
        case '#':
            if (pos_ < text_.size() && text_[pos_] == 'D') {
                ++pos_;
                if (!(ok = Number(v[0]))) break;
                out_.Command(music::HardwareLfoDelay, {v[0] & 0xFF});
                return true;
            }
            if (!(ok = Numbers(2, v))) break;
            // The switch sits in bit 3 above the 3-bit speed: "#1,4" sends 0Ch.
            out_.Command(music::HardwareLfoSpeed, {(v[0] & 1) << 3 | (v[1] & 7)});
            return true;
        case 's':
            // sk mask,n: operators keyed n ticks late; sd mask,n / sdd mask,n: their detune.
            if (pos_ < text_.size() && (text_[pos_] == 'k' || text_[pos_] == 'd')) {
                const bool key = text_[pos_++] == 'k';
                const bool by = !key && pos_ < text_.size() && text_[pos_] == 'd';
                if (by) ++pos_;
                // The operator mask is cut to four bits. The key delay is sent as one byte, the
                // detune as two with the low one first.
                if (!(ok = Numbers(2, v))) break;
                if (key) out_.Command(music::SlotKeyDelay, {v[0] & 15, v[1] & 0xFF});
                else out_.Command(by ? music::SlotDetuneBy : music::SlotDetune, {v[0] & 15, v[1] & 0xFF, (v[1] >> 8) & 0xFF});
                return true;
            }
            // s n[,m]: the operators played, and those the volume moves (0: the carriers).
            if (!(ok = Number(v[0]))) break;
            if (Comma() && !(ok = Number(v[1]))) break;
            // Played operators go in the high half, those the volume moves in the low half: "s5,3"
            // sends 53h, and "s15" sends F0h.
            out_.Command(music::Slots, {(v[0] & 15) << 4 | (v[1] & 15)});
            return true;
        case '\\': {
            // \b \s \c \h \t \i: rhythm sounds at once; \V n: their master level.
            static constexpr char Sounds[] = "bschti";
            if (pos_ < text_.size() && text_[pos_] == 'V') {
                ++pos_;
                if (!(ok = Number(v[0]))) break;
                out_.Command(music::RhythmMasterVolume, {v[0] & 63});
                return true;
            }
            int mask = 0;
            while (pos_ < text_.size()) {
                // A sound's place in `Sounds` is its bit, so letters in a row strike together:
                // "\bh" gives 01h + 08h = 09h. The first other character ends the run, and the
                // terminator strchr can match counts as such.
                const char* at = std::strchr(Sounds, text_[pos_]);
                if (!at || !*at) break;
                mask |= 1 << (at - Sounds);
                ++pos_;
            }
            if (!(ok = mask != 0)) break;
            out_.Command(music::RhythmHit, {mask});
            return true;
        }
        default: return false;
        }
        // Each `break` above lands here with `ok` false: the letter was a sound command but its
        // arguments were not readable. Returning true keeps ReadToken from trying the letter as
        // something else.
        return true;
    }
    bool ReadToken(char raw, char c, std::string& error) {
        int n = 0;
        bool ok = true;
        // Must come before the note test, which ignores case: D, E and F would otherwise be taken
        // as the notes d, e and f.
        if (ReadSoundCommand(raw, ok)) {
            if (ok) return true;
            error = std::string("cannot read \"") + raw + "\" at column " + std::to_string(pos_);
            return false;
        }
        if (NoteOf(c) >= 0) {
            // Accidentals stand between the letter and the length, so Pitch has to move the cursor
            // before Length reads on.
            const int note = Pitch(c);
            EmitNote(note, Length());
            return true;
        }
        switch (raw) {
        case 'r': out_.Rest(Length()); return true;
        // Octaves are written from 1 but kept from 0: "o4" stores 3.
        case 'o': if (!Number(n)) break; octave_ = std::clamp(n - 1, 0, 7); return true;
        case '>': ++octave_; return true;
        case '<': --octave_; return true;
        case 'l': if (!Number(n) || n <= 0) break; default_length_ = Zenlen / n; return true;
        case '&': {
            out_.Tie();
            Skip();
            if (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '%')) {
                // A length straight after `&` repeats the last note, as in "c4&8": 24 clocks, the
                // tie, then 12 more. The note's own octave is put in for the call because a `>` or
                // `<` may have moved the current one since; then the current one returns.
                const int saved = octave_;
                octave_ = last_octave_;
                EmitNote(last_note_, Length());
                octave_ = saved;
            }
            return true;
        }
        case 'V': if (!Number(n)) break; out_.Volume(n); return true;
        case 'v': if (!Number(n)) break; out_.Volume(VolumeStep(n)); return true;
        case 't': if (!Number(n)) break; out_.Tempo(n); return true;
        case 'T': if (!Number(n)) break; out_.TimerB(n); return true;
        case 'q': {
            // q a[-b][,c]: a clocks off the end, up to b at random, at least c sounding.
            Skip();
            // "q,2" has no gate value and sets only the minimum. A `q` with neither value nor
            // comma is an error.
            const bool gate = pos_ < text_.size() && text_[pos_] != ',';
            if (gate) {
                if (!Number(n)) break;
                out_.Command(music::Gate, {n & 0xFF});
                if (pos_ < text_.size() && text_[pos_] == '-') {
                    ++pos_;
                    int b = 0;
                    if (!Number(b)) break;
                    // b - a as sign and magnitude: below a, the random clocks shorten the cut.
                    const int r = std::clamp(b - n, -127, 127);
                    out_.Command(music::GateRandom, {r < 0 ? 0x80 | -r : r});
                }
            }
            if (Comma()) {
                if (!Number(n)) break;
                out_.Command(music::GateMinimum, {n & 0xFF});
            } else if (!gate) {
                break;
            }
            return true;
        }
        // Converts eighths to a byte counted down from 256: Q7 sends 32 and Q4 sends 128. Q8 and
        // above send 0, and Q0 is held at 255 because 256 would not fit.
        case 'Q': if (!Number(n)) break; out_.Command(music::GateFraction, {n >= 8 ? 0 : std::min(255, 256 - 32 * n)}); return true;
        case 'p': if (!Number(n)) break; out_.Pan(n); return true;
        case '_':
            if (pos_ < text_.size() && text_[pos_] == 'M') {
                ++pos_;
                if (!Number(n)) break;
                out_.Command(music::MasterTranspose, {n & 0xFF});
            } else if (pos_ < text_.size() && text_[pos_] == '_') {
                ++pos_;
                if (!Number(n)) break;
                out_.Command(music::TransposeBy, {n & 0xFF});
            } else {
                if (!Number(n)) break;
                out_.Command(music::Transpose, {n & 0xFF});
            }
            return true;
        case '(': out_.Command(music::VolumeDown, {}); return true;
        case ')': out_.Command(music::VolumeUp, {}); return true;
        case '[': out_.LoopStart(); ++depth_; return true;
        case ':': out_.LoopEscape(); return true;
        case ']':
            // A close with no open loop is an error, so `depth_` must follow each `[` and `]`.
            if (depth_ == 0) break;
            --depth_;
            if (!Number(n)) n = 0;  // as PMD's compiler: no count repeats without end
            out_.LoopEnd(n);
            return true;
        case 'L': out_.LoopPoint(); return true;
        case 'Z': if (!Number(n)) break; out_.MeasureLength(n); return true;
        case '@': {
            if (!Number(n)) break;
            if (letter_ >= 'G' && letter_ <= 'I') {
                // SSG: PMD's envelope presets, as MC writes them (E al,dd,sr,rr).
                static constexpr int Presets[10][4] = {{0, 0, 0, 0}, {2, -1, 0, 1}, {2, -2, 0, 1}, {2, -2, 0, 8},
                                                       {2, -1, 24, 1}, {2, -2, 24, 1}, {2, -2, 4, 1}, {2, 1, 0, 1},
                                                       {1, 2, 0, 1}, {1, 2, 24, 1}};
                if (n < 0 || n > 9) break;
                const auto& e = Presets[n];
                // Only the second column holds negative values, so only it is masked to a byte: -1
                // goes out as FFh.
                out_.Command(music::SsgEnvelope, {e[0], e[1] & 0xFF, e[2], e[3]});
                return true;
            }
            out_.Command(music::Tone, {n});
            // Part J: @n,s,e[,r], the repeat from s to e and the release from r.
            if (letter_ != 'J' || !Comma()) return true;
            // The release start keeps -32768, sent as 00h 80h, when no third number is given.
            int v[3] = {0, 0, -32768};
            if (!Numbers(2, v)) break;
            if (Comma() && !Number(v[2])) break;
            out_.Command(music::PcmRepeat, {v[0] & 0xFF, (v[0] >> 8) & 0xFF, v[1] & 0xFF, (v[1] >> 8) & 0xFF,
                                            v[2] & 0xFF, (v[2] >> 8) & 0xFF});
            return true;
        }
        case 'R':
            if (letter_ != 'K' || !Number(n) || n < 0 || n > 127) break;
            out_.Pattern(n);
            return true;
        case '{': {
            Skip();
            const int a = Pitch(static_cast<char>(text_[pos_++]));
            // The shifts inside the braces belong to the second note, so the first one's octave is
            // saved before them. They also stay in force after the closing brace.
            const int from_octave = octave_;
            Skip();
            while (pos_ < text_.size() && (text_[pos_] == '>' || text_[pos_] == '<')) octave_ += text_[pos_++] == '>' ? 1 : -1;
            const int b = Pitch(static_cast<char>(text_[pos_++]));
            Skip();
            if (pos_ >= text_.size() || text_[pos_] != '}' || a < 0 || b < 0) break;
            ++pos_;
            out_.Portamento(from_octave, a, octave_, b, Length());
            return true;
        }
        default: break;
        }
        error = std::string("cannot read \"") + raw + "\" at column " + std::to_string(pos_);
        return false;
    }
    bool ReadDrum(char raw, std::string& error) {
        static const std::map<char, uint16_t> Drums = {{'b', 0x001}, {'s', 0x002}, {'l', 0x004}, {'m', 0x008},
                                                       {'t', 0x010}, {'i', 0x020}, {'p', 0x040}, {'h', 0x080},
                                                       {'o', 0x100}, {'c', 0x200}, {'y', 0x400}};
        if (raw == 'r') {
            out_.Rest(Length());
            return true;
        }
        // Loops are handled here because pattern text never reaches ReadToken. A close without a
        // count repeats twice, whereas in a part it repeats without end.
        if (raw == '[') { out_.LoopStart(); return true; }
        if (raw == ']') {
            int n = 2;
            if (!Number(n)) n = 2;
            out_.LoopEnd(n);
            return true;
        }
        // `l` is also the low tom. Only a digit directly after it makes it the default length, so
        // "l8" sets eighths while "l" alone strikes the drum.
        if (raw == 'l' && pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            int n = 0;
            Number(n);
            if (n > 0) default_length_ = Zenlen / n;
            return true;
        }
        uint16_t mask = 0;
        char c = raw;
        for (;;) {
            const auto it = Drums.find(c);
            if (it == Drums.end()) {
                error = std::string("unknown drum \"") + c + "\"";
                return false;
            }
            mask |= it->second;
            // A `+` joins drums into one shot, and the length comes once after the last: "b+h8" is
            // 001h + 080h = 081h for 12 clocks. A `+` that ends the text joins nothing and is left
            // for the next token.
            if (pos_ < text_.size() && text_[pos_] == '+' && pos_ + 1 < text_.size()) {
                c = text_[pos_ + 1];
                pos_ += 2;
                continue;
            }
            break;
        }
        out_.Drum(mask, Length());
        return true;
    }

    std::string_view text_;
    size_t pos_ = 0;
    StreamBuilder& out_;
    char letter_;
    int& octave_;
    int& default_length_;
    // Pitch of the last note written, already folded into 0-11, with its octave before limiting;
    // `&` with a length plays it again.
    int last_note_ = 0;
    int last_octave_ = 3;
    int depth_ = 0;
};

// "@n alg fb" and ten numbers for each of operators 1-4: ar dr sr rr sl tl ks ml dt am.
bool ReadVoice(const std::string& line, TuneWriter& writer, std::string& error) {
    std::vector<int> v;
    // Skips the `@`, so the voice number becomes the first of the values.
    const char* p = line.c_str() + 1;
    while (*p) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p) {
            // strtol passes leading blanks by itself, so this mainly steps over commas and over
            // blanks that end the line.
            if (*p == ' ' || *p == '\t' || *p == ',') {
                ++p;
                continue;
            }
            error = "a voice is \"@n alg fb\" and 40 numbers";
            return false;
        }
        v.push_back(static_cast<int>(n));
        p = end;
    }
    // 43 is the voice number, algorithm and feedback, then four operators of ten.
    if (v.size() != 43 || v[0] < 0 || v[0] > 255) {
        error = "a voice is \"@n alg fb\" and 40 numbers";
        return false;
    }
    // Six groups of four bytes, one byte for each operator, then one byte for feedback and
    // algorithm: 6 * 4 + 1 = 25.
    std::array<uint8_t, 25> bytes = {};
    // Within each group the operators lie in the order 1, 3, 2, 4, so the second one in the text
    // goes to place 2.
    static constexpr int Position[4] = {0, 2, 1, 3};  // operators 1-4 in register order
    for (int op = 0; op < 4; ++op) {
        const int* o = &v[static_cast<size_t>(3 + 10 * op)];
        const int at = Position[op];
        // Values too large are cut to their field's width, not refused: an ar of 33 becomes 1. A
        // negative dt wraps the same way, -1 to 7.
        const int ar = o[0] & 31, dr = o[1] & 31, sr = o[2] & 31, rr = o[3] & 15, sl = o[4] & 15, tl = o[5] & 127,
                  ks = o[6] & 3, ml = o[7] & 15, dt = o[8] & 7, am = o[9] & 1;
        bytes[static_cast<size_t>(at)] = static_cast<uint8_t>(dt << 4 | ml);
        bytes[static_cast<size_t>(4 + at)] = static_cast<uint8_t>(tl);
        bytes[static_cast<size_t>(8 + at)] = static_cast<uint8_t>(ks << 6 | ar);
        bytes[static_cast<size_t>(12 + at)] = static_cast<uint8_t>(am << 7 | dr);
        bytes[static_cast<size_t>(16 + at)] = static_cast<uint8_t>(sr);
        bytes[static_cast<size_t>(20 + at)] = static_cast<uint8_t>(sl << 4 | rr);
    }
    // Feedback 5 with algorithm 4 gives 2Ch.
    bytes[24] = static_cast<uint8_t>((v[2] & 7) << 3 | (v[1] & 7));
    writer.AddVoice(static_cast<uint8_t>(v[0]), bytes);
    return true;
}

}  // namespace

// Returns false at the first error, with the place put in front of the message; `image` is then
// left as it was.
bool CompileMml(std::string_view source, std::vector<uint8_t>& image, std::string& error) {
    TuneWriter writer;
    struct PartText {
        std::string text;
        int first_line = 0;
    };
    // Ordered maps, so patterns come out by number and parts by letter, whatever order the source
    // has them in.
    std::map<char, PartText> parts;
    std::map<int, PartText> patterns;
    int tempo = -1;
    int line_no = 0;
    size_t start = 0;
    while (start < source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        std::string line(source.substr(start, end - start));
        start = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        // Handled before trailing comments are cut, so a `;` inside a title or memo is kept as
        // text.
        if (line[0] == '#') {
            const size_t space = line.find_first_of(" \t");
            const std::string key = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
            const size_t value_at = space == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", space);
            std::string value = value_at == std::string::npos ? "" : line.substr(value_at);
            value = ToShiftJis(value);
            if (key == "Title") writer.memos().title = value;
            else if (key == "Composer") writer.memos().composer = value;
            else if (key == "Arranger") writer.memos().arranger = value;
            else if (key == "Memo") writer.memos().memos.push_back(value);
            else if (key == "Tempo") tempo = std::atoi(value.c_str());
            else if (key == "PCMFile") {
                for (char& ch : value) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                writer.memos().pcm_file = value;
            }
            else {
                error = "line " + std::to_string(line_no) + ": unknown #" + key;
                return false;
            }
            continue;
        }
        if (const size_t comment = line.find(';'); comment != std::string::npos) line.resize(comment);
        if (!line.empty() && line[0] == '@') {
            if (!ReadVoice(line, writer, error)) {
                error = "line " + std::to_string(line_no) + ": " + error;
                return false;
            }
            continue;
        }
        const size_t space = line.find_first_of(" \t");
        const std::string head = line.substr(0, space);
        const std::string body = space == std::string::npos ? "" : line.substr(space);
        // A digit must follow the R. A head of plain "R" falls through to the part letters and is
        // refused there.
        if (head.size() >= 2 && head[0] == 'R' && std::isdigit(static_cast<unsigned char>(head[1]))) {
            auto& p = patterns[std::atoi(head.c_str() + 1)];
            // The blank added after the body keeps the text non-empty even when the body is, so
            // `first_line` is set once. Reader errors name that line, and their column counts
            // within the joined text.
            if (p.text.empty()) p.first_line = line_no;
            p.text += body + " ";
            continue;
        }
        // One line can feed several parts: "ABC" adds the same body to A, B and C, and each later
        // reads it with its own octave and length.
        for (char letter : head) {
            if (letter < 'A' || letter > 'K') {
                error = "line " + std::to_string(line_no) + ": no part " + letter;
                return false;
            }
            auto& p = parts[letter];
            if (p.text.empty()) p.first_line = line_no;
            p.text += body + " ";
        }
    }
    // Patterns first, numbered in order, so part K knows their lengths.
    int expected = 0;
    for (auto& [n, p] : patterns) {
        // The map yields ascending numbers, so any gap, or a first pattern other than 0, shows up
        // as a mismatch here.
        if (n != expected++) {
            error = "line " + std::to_string(p.first_line) + ": R patterns must be numbered 0, 1, 2 ...";
            return false;
        }
        // Each pattern starts afresh at an eighth note, 12 clocks; parts below start at a quarter,
        // 24, and at octave 3, which is "o4".
        int number = 0, octave = 3, length = Zenlen / 8;
        StreamBuilder& out = writer.NewPattern(number);
        PartReader reader(p.text, out, 'R', octave, length);
        if (!reader.Read(error)) {
            error = "line " + std::to_string(p.first_line) + ": R" + std::to_string(n) + ": " + error;
            return false;
        }
    }
    // Index 6 is part G. This has to precede the loop so that the tempo comes ahead of G's own
    // commands, and it is written even when the source has no part G. A value that is not a
    // positive number is ignored.
    if (tempo > 0) writer.Part(6).Tempo(tempo);
    for (auto& [letter, p] : parts) {
        int octave = 3, length = Zenlen / 4;
        PartReader reader(p.text, writer.Part(letter - 'A'), letter, octave, length);
        if (!reader.Read(error)) {
            error = "line " + std::to_string(p.first_line) + ": part " + letter + ": " + error;
            return false;
        }
    }
    image = writer.Build();
    return true;
}

}  // namespace kobri::standin
