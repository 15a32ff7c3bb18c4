/*
 * Finds the parts, rhythm patterns, voices, lengths and memos of a compiled music file, and checks
 * such a file before use. The finders turn the offsets stored in the header and in the bytes just
 * before the voice data into file offsets, and return none when something is absent or out of
 * range. ValidateMusicImage walks the streams with one StreamChecker, which gathers extension
 * parts as it meets them; these are walked after the header's parts, and the voice data and memo
 * table come last.
 */
#include "standin/driver_core/music_image.h"

#include <algorithm>
#include <array>
#include <vector>

#include "standin/driver_core/command_decoder.h"
#include "standin/driver_core/music_commands.h"

namespace kobri::standin {

// Byte 0 is the format byte, so the part words start at byte 1: part 2 has its word at byte 5. A
// part whose first byte is already 80h counts as absent.
std::optional<uint32_t> MusicImage::PartStart(int part) const {
    const uint32_t at = FileOffset(Word(1 + 2 * static_cast<uint32_t>(part)));
    if (!Inside(at) || At(at) == 0x80) return std::nullopt;
    return at;
}

std::optional<uint32_t> MusicImage::RhythmPattern(uint8_t n) const {
    const uint32_t entry = RhythmTable() + 2u * n;
    // The word's second byte is tested, which covers both: pattern 3 has its word at bytes 6 and 7
    // of the table.
    if (!Inside(entry + 1)) return std::nullopt;
    const uint32_t at = FileOffset(Word(entry));
    if (!Inside(at)) return std::nullopt;
    return at;
}

std::optional<uint32_t> MusicImage::VoiceData() const {
    // A first part word of 18h means the header has no voice-data word; otherwise that word stands
    // at byte 1 + 18h = 25.
    if (size() < HeaderBytes + 2 || Word(1) == 0x18) return std::nullopt;
    const uint32_t v = FileOffset(Word(1 + 0x18));
    // An offset equal to the size passes, as voice data with no bytes. The lower bound keeps two
    // bytes free between header and voices, so callers can read the version and mark at v - 2 and
    // v - 1.
    if (v > size() || v < HeaderBytes + 2 + 2) return std::nullopt;
    return v;
}

std::optional<TuneLengths> MusicImage::Lengths() const {
    const auto v = VoiceData();
    // The 12 bytes before the voices are two 32-bit counts (v - 12, v - 8), the memo table's word
    // (v - 4), the version and the mark.
    if (!v || *v < HeaderBytes + 2 + 12) return std::nullopt;
    const uint8_t ver = At(*v - 2), mark = At(*v - 1);
    if (mark != 0xFE || ver < 0x48) return std::nullopt;
    auto u32 = [&](uint32_t at) { return uint32_t{Word(at)} | (uint32_t{Word(at + 2)} << 16); };
    TuneLengths l{u32(*v - 12), u32(*v - 8)};
    // Counts that cannot be true, zero or a loop longer than its part, are treated as if the file
    // gave none.
    if (l.longest_part == 0 || l.longest_loop == 0 || l.longest_loop > l.longest_part) return std::nullopt;
    return l;
}

std::optional<uint32_t> MusicImage::MemoString(int index) const {
    // As PMD: only files with voice data (first part word 1Ah) lead to the tail.
    if (Word(1) != 0x1A) return std::nullopt;
    const auto v = VoiceData();
    if (!v || *v < HeaderBytes + 2 + 4) return std::nullopt;
    const uint8_t ver = At(*v - 2), mark = At(*v - 1);
    if (!(ver == 0x40 || (mark == 0xFE && ver >= 0x41))) return std::nullopt;
    if (index == -1 && ver < 0x42) return std::nullopt;
    if (index == -2 && ver < 0x48) return std::nullopt;
    // Newer versions put extra entries in front of the table, so the same index moves back: index
    // 1 is slot 1 at version 40h, slot 2 at 42h and slot 3 at 48h, where index -2 is slot 0.
    const int slot = index + (ver >= 0x42 ? 1 : 0) + (ver >= 0x48 ? 1 : 0);
    if (slot < 0) return std::nullopt;
    uint32_t entry = FileOffset(Word(*v - 4));
    // Every entry up to the slot is looked at, not just the slot's own, because a zero word ends
    // the table and what follows it is no entry.
    for (int i = 0; i <= slot; ++i, entry += 2) {
        if (!Inside(entry + 1) || Word(entry) == 0) return std::nullopt;
    }
    // The loop has stepped one entry too far: for slot 1 it ends at table + 4, and the wanted word
    // is at table + 2.
    const uint32_t at = FileOffset(Word(entry - 2));
    if (!Inside(at)) return std::nullopt;
    return at;
}

namespace {

constexpr const char* PartNames[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"};

// Walks one stream the way the compiler laid it out, checking every offset operand. A
// stream is a run of events that ends with 80h (a part) or FFh (a rhythm pattern).
class StreamChecker {
public:
    explicit StreamChecker(const MusicImage& image) : image_(image) {}

    enum class Kind { Part, RhythmPart, Pattern };

    // Goes straight through the bytes and never follows a loop or jump, so the position only grows
    // and the walk ends even when offsets point backwards.
    bool Walk(uint32_t at, Kind kind, const std::string& name, std::string& message) {
        const uint32_t size = image_.size();
        for (;;) {
            // Also catches the skips below, which test nothing themselves: a note in the last byte
            // moves on to size + 1 and fails here on the next round.
            if (at >= size) return Fail(message, name + " runs past the end of the file");
            const uint8_t b = image_.At(at);
            if (kind == Kind::Pattern) {
                if (b == 0xFF) return true;
                if (b < 0x80) { at += 2; continue; }
                if (b < 0xC0) { at += 3; continue; }
            } else {
                if (b == 0x80) return true;
                if (b < 0x80) {
                    if (kind == Kind::RhythmPart) {
                        // In the rhythm part a byte below 80h is a pattern number without a length
                        // byte, hence the step of 1.
                        if (!CheckPattern(b, name, message)) return false;
                        at += 1;
                    } else {
                        at += 2;
                    }
                    continue;
                }
                // The driver ends the part at a byte no command has: nothing after it is read.
                if (b <= 0xB0) return true;
            }
            const int args = CommandArgBytes(b, image_.At(at + 1));
            // The last argument byte is at + args and must be inside: in a file of 100 bytes, a
            // command at 98 with two arguments would need byte 100 and fails.
            if (at + args >= size) return Fail(message, name + " runs past the end of the file");
            if (!CheckOperands(b, at + 1, kind, name, message)) return false;
            at += 1 + static_cast<uint32_t>(args);
        }
    }

    std::vector<uint32_t> extension_parts;

private:
    static std::string Hex(uint32_t v) {
        static constexpr char Digits[] = "0123456789ABCDEF";
        std::string s;
        // The do-while gives zero a digit, so 0 reads "0h" and 26 reads "1Ah".
        do { s.insert(s.begin(), Digits[v & 15]); v >>= 4; } while (v);
        return s + "h";
    }
    static bool Fail(std::string& message, std::string text) {
        message = std::move(text);
        return false;
    }

    bool CheckOperands(uint8_t b, uint32_t args, Kind kind, const std::string& name, std::string& message) {
        const uint32_t size = image_.size();
        const auto bytes = image_.bytes();
        const size_t length = static_cast<size_t>(CommandArgBytes(b, image_.At(args)));
        const MusicCommand c = DecodeCommand(b, bytes.subspan(args, std::min(length, bytes.size() - args)));
        switch (b) {
        // The driver follows a loop's offsets wherever they lead: only the bytes it then
        // reads must lie inside the file (F9h clears the counter after X, F7h reads the count
        // and the counter and goes on 4 bytes after X, F8h goes on 2 bytes after Y).
        case music::LoopStart: {
            if (MusicImage::FileOffset(static_cast<uint16_t>(c[0])) + 1 >= size)
                return Fail(message, name + ": a loop at offset " + Hex(args - 1) + " counts outside the file");
            return true;
        }
        case music::LoopExit: {
            // The four bytes from X hold the loop end's count, counter and offset word. With 100
            // bytes, X at 95 passes, since play goes on at 99; 96 fails.
            if (MusicImage::FileOffset(static_cast<uint16_t>(c[0])) + 4 >= size)
                return Fail(message, name + ": a loop exit at offset " + Hex(args - 1) + " leads outside the file");
            return true;
        }
        case music::LoopEnd: {
            if (MusicImage::FileOffset(static_cast<uint16_t>(c[2])) + 2 >= size)
                return Fail(message, name + ": a loop end at offset " + Hex(args - 1) + " leads outside the file");
            return true;
        }
        case music::FmExtensionParts: case music::PpzExtensionParts: {  // extension part offsets, 0 = unused
            // Only an ordinary part can name extension parts; in the rhythm part or a pattern
            // these words are left unchecked and nothing is gathered.
            if (kind != Kind::Part) return true;
            const int n = b == music::FmExtensionParts ? 3 : 8;
            for (int k = 0; k < n; ++k) {
                const auto stored = static_cast<uint16_t>(c[static_cast<size_t>(k)]);
                if (stored == 0) continue;
                const uint32_t at = MusicImage::FileOffset(stored);
                if (at >= size) return Fail(message, name + ": an extension part lies outside the file");
                // A start already listed is not added again, so parts that name each other, or
                // themselves, cannot keep the walk going for ever. The limit of 11 is the 3 FM and
                // 8 PPZ parts.
                if (std::find(extension_parts.begin(), extension_parts.end(), at) == extension_parts.end() &&
                    extension_parts.size() < 11)
                    extension_parts.push_back(at);
            }
            return true;
        }
        default: return true;
        }
    }

    bool CheckPattern(uint8_t n, const std::string& name, std::string& message) {
        // A pattern seen before must have passed, because the first failure ends the whole check.
        // The index stays below 128, as Walk comes here only for bytes below 80h.
        if (checked_[n]) return true;
        checked_[n] = true;
        const auto at = image_.RhythmPattern(n);
        if (!at) return Fail(message, name + ": rhythm pattern " + std::to_string(n) + " lies outside the file");
        return Walk(*at, Kind::Pattern, "rhythm pattern " + std::to_string(n), message);
    }

    const MusicImage& image_;
    std::array<bool, 128> checked_ = {};
};

}  // namespace

// ok stays false until the last line, so each early return is a refusal with its reason in
// message. The size tests come first because the header reads after them need those bytes.
ImageCheck ValidateMusicImage(std::span<const uint8_t> file, uint32_t capacity) {
    ImageCheck r;
    if (file.size() > capacity) {
        r.too_large = true;
        r.message = "too large for the music buffer (" + std::to_string(file.size()) + " bytes, at most " +
                    std::to_string(capacity) + ")";
        return r;
    }
    if (file.size() < HeaderBytes) {
        r.message = "too short to be a compiled music file";
        return r;
    }
    // Data made for the other machines' chips is refused, not played in part: its voices
    // and parts mean other things on those chips.
    if (file[0] == 1 || file[0] == 2) {
        r.message = std::string("made for ") + (file[0] == 1 ? "OPM (X68000)" : "OPL") +
                    " machines, not PC-98 OPN/OPNA (format byte " + std::to_string(file[0]) + ")";
        return r;
    }
    if (file[0] != 0) {
        r.message = "not a compiled PMD music file";
        return r;
    }
    const MusicImage image(file);
    const uint32_t first_word = image.Word(1);
    if (first_word != 0x18 && first_word != 0x1A) {
        r.message = "the header is not that of a compiled music file";
        return r;
    }
    // One checker serves all the streams, so a pattern is walked once and the extension parts of
    // different parts share one list.
    StreamChecker checker(image);
    for (int p = 0; p < HeaderParts; ++p) {
        const uint32_t at = MusicImage::FileOffset(image.Word(1 + 2u * p));
        if (at >= image.size()) {
            r.message = std::string("part ") + PartNames[p] + " starts outside the file";
            return r;
        }
        const auto kind = p == RhythmHeaderPart ? StreamChecker::Kind::RhythmPart : StreamChecker::Kind::Part;
        if (!checker.Walk(at, kind, std::string("part ") + PartNames[p], r.message)) return r;
    }
    // Counts by index and asks for the size each time, since walking an extension part may append
    // further ones and move the vector's storage.
    for (size_t i = 0; i < checker.extension_parts.size(); ++i) {
        if (!checker.Walk(checker.extension_parts[i], StreamChecker::Kind::Part, "an extension part", r.message))
            return r;
    }
    if (first_word == 0x1A) {
        const uint32_t v = MusicImage::FileOffset(image.Word(1 + 0x18));
        if (v > image.size() || v < HeaderBytes + 2) {
            r.message = "the voice data lies outside the file";
            return r;
        }
        // The memo table, when the tail says there is one: every entry inside the file.
        if (v >= HeaderBytes + 2 + 4) {
            // The same test as in MemoString, so a table is checked under the conditions in which
            // it would be read.
            const uint8_t ver = image.At(v - 2), mark = image.At(v - 1);
            if (ver == 0x40 || (mark == 0xFE && ver >= 0x41)) {
                uint32_t entry = MusicImage::FileOffset(image.Word(v - 4));
                // Runs to the zero word that ends the table; without one, the entry grows until it
                // leaves the file and the file is refused.
                for (;; entry += 2) {
                    if (!image.Inside(entry + 1)) {
                        r.message = "the memo table runs outside the file";
                        return r;
                    }
                    const uint16_t stored = image.Word(entry);
                    if (stored == 0) break;
                    if (!image.Inside(MusicImage::FileOffset(stored))) {
                        r.message = "a memo lies outside the file";
                        return r;
                    }
                }
            }
        }
    }
    r.ok = true;
    return r;
}

}  // namespace kobri::standin
