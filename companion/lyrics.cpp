// The karaoke line: lookup of the tune's ".KAR" file, the reading of its timed lines, and
// the line shown when the driver reaches its time.
//
// Decisions: a music name without "." is looked up as NAME.KAR; a name holding a path
// separator, a drive or a wildcard gets no lookup; a file that is found but cannot be
// opened shows nothing and ends the lookup (nothing is reported); a double-byte character
// that the 64-byte cut would split is left out whole and its place padded with a blank;
// a trail byte 5Ch is no backslash, so a line ending in such a character is not joined;
// control bytes of the text reach the console as blanks (the file could otherwise move
// the console's cursor or switch it, as the memo lines could).
#include "companion/lyrics.h"

#include "config/configuration.h"
#include "display/play_state.h"
#include "display/standard_output.h"
#include "display/text_screen.h"
#include "driver/polling.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/sjis.h"

namespace kobri {

namespace {

using platform::dos::DosError;
using platform::dos::IsLeadByte;

constexpr uint8_t LyricClearEnd = 78;  // right edge of the cleared area, exclusive

bool IsTimedLine(std::string_view line) {
    return !line.empty() && ((line[0] >= '0' && line[0] <= '9') || line[0] == '-');
}

bool IsFound(std::string_view path) {
    platform::dos::FindData found;
    return platform::dos::Files().FindFirst(path, 0, found) == DosError::None;
}

// The directories of "PMD" and then "PMDKARA", each path ending where the name is added.
// Returns the first path that names an ordinary file, or an empty text.
Text<255> SearchKaraokePath(std::string_view name) {
    Text<255> pmd, pmdkara;
    platform::dos::GetEnvironment("PMD", pmd);
    platform::dos::GetEnvironment("PMDKARA", pmdkara);
    std::string list(pmd.view());
    list += ';';
    list += pmdkara.view();
    size_t from = 0;
    for (;;) {
        const size_t semicolon = list.find(';', from);
        const std::string_view element =
            std::string_view(list).substr(from, semicolon == std::string::npos ? std::string::npos : semicolon - from);
        std::string path(element);
        // An empty element is the current drive's root: "\" + name.
        if (path.empty() || !(path.back() == ':' || EndsWithBackslash(path))) path += '\\';
        path += name;
        if (path.size() <= Text<255>::Capacity && IsFound(path)) return Text<255>(path);
        if (semicolon == std::string::npos) break;
        from = semicolon + 1;
    }
    return {};
}

}  // namespace

Text<12> KaraokeName(std::string_view music_name) {
    for (char c : music_name) {
        if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '\0') return {};
    }
    if (music_name.empty()) return {};
    std::string name;
    const size_t dot = music_name.rfind('.');
    if (dot == std::string_view::npos) {
        // Eight characters at most in front, so the cut to 12 never eats the extension.
        name = std::string(music_name.substr(0, 8)) + ".KAR";
    } else {
        name = std::string(music_name.substr(0, dot + 1)) + "KAR";
    }
    return Text<12>(name);
}

LyricTime ReadLyricTime(std::string_view code) {
    if (!code.empty() && code[0] == '-') code.remove_prefix(1);
    auto decimal = [](std::string_view digits) {
        uint16_t value = 0;
        for (char c : digits) value = static_cast<uint16_t>(value * 10 + (static_cast<uint8_t>(c) - 0x30));
        return value;
    };
    const size_t comma = code.find(',');
    if (comma == std::string_view::npos) return {decimal(code), 0};
    return {decimal(code.substr(0, comma)), decimal(code.substr(comma + 1))};
}

Text<LyricTextLimit> FitLyric(std::string_view text) {
    Text<LyricTextLimit> out;
    for (size_t i = 0; i < text.size() && out.size() < LyricBytes;) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        if (IsLeadByte(b) && i + 1 < text.size()) {
            if (out.size() + 2 > LyricBytes) break;  // its trail would be cut off
            out.Append(text.substr(i, 2));
            i += 2;
        } else {
            if (IsLeadByte(b)) break;  // a lone lead byte at the end
            out.PushBack(static_cast<char>(b));
            ++i;
        }
    }
    while (out.size() < LyricBytes) out.PushBack(' ');
    return out;
}

void ResetLyricsState() {
    // A reader left open when its DOS is gone forgets its handle (see TextReader::Close).
    lyrics.file.Close();
    lyrics.open = false;
    lyrics.looked_up_name.Clear();
    lyrics.pending.Clear();
    lyrics.due_measure = 0;
    lyrics.due_tick = 0;
    lyrics.shown = false;
    lyrics.continued = false;
}

void ResetLyrics() {
    ResetLyricsState();
    ClearArea(LyricColumn, LyricRow, LyricClearEnd, LyricRow);
}

void LocateLyrics() {
    const Text<12>& music = driverMirror.musicName;
    if (lyrics.looked_up_name == music) return;
    if (lyrics.open) {
        lyrics.file.Close();
        lyrics.open = false;
    }
    lyrics.looked_up_name.Clear();
    const Text<12> name = KaraokeName(music.view());
    if (name.empty()) return;

    Text<255> path;
    if (IsFound(name.view())) path = name.view();
    else path = SearchKaraokePath(name.view());
    if (path.empty()) return;
    if (lyrics.file.Open(path.view()) != DosError::None) return;
    lyrics.open = true;
    lyrics.looked_up_name = music;
}

void PumpLyrics() {
    if (!lyrics.open) return;
    if (lyrics.pending.empty()) lyrics.shown = true;
    if (!lyrics.shown) {
        ShowLyricIfDue();
        if (!lyrics.shown) return;
    }
    if (lyrics.file.AtEnd()) return;

    lyrics.shown = false;
    Text<255> line;
    do {
        if (!lyrics.file.ReadLine(line)) return;
    } while (!IsTimedLine(line.view()));

    Text<255> text;
    SplitFirstWord(line, text);  // line: the time code; text: the lyric

    std::string_view kept = lyrics.pending.view();
    while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
    Text<LyricTextLimit> joined;
    if (lyrics.continued) {
        joined = kept;
        joined.Append(text.view());
        lyrics.continued = false;
    } else {
        joined = text.view();
    }
    if (EndsWithBackslash(joined.view())) {
        joined.Truncate(joined.size() - 1);
        lyrics.continued = true;
    }
    lyrics.pending = FitLyric(joined.view());

    const LyricTime due = ReadLyricTime(line.view());
    lyrics.due_measure = due.measure;
    lyrics.due_tick = due.tick;
}

bool LyricsFollowPosition() {
    return lyrics.open && !lyrics.shown && !lyrics.pending.empty() && lyrics.due_measure <= driverMirror.measure;
}

uint16_t LyricsPositionFrom() {
    return lyrics.due_measure == driverMirror.measure ? lyrics.due_tick : 0;
}

void ShowLyricIfDue() {
    const DriverMirror& m = driverMirror;
    const bool due = m.measure > lyrics.due_measure ||
                     (m.measure == lyrics.due_measure && uint16_t{m.measurePosition} >= lyrics.due_tick);
    if (!due) return;
    lyrics.shown = true;
    LocateCursor(LyricColumn, LyricRow);
    Text<255> shown = BlankControlBytes(Text<255>(lyrics.pending.view()));
    while (shown.size() < LyricBytes) shown.PushBack(' ');
    // The field's whole width on screen: a half-width double-byte character, or a pair
    // whose character the console cannot read, gives fewer cells than bytes, and the old
    // line's last cells would stay.
    while (platform::shift_jis::ConsoleCells(shown.view()) < LyricBytes && shown.size() < Text<255>::Capacity)
        shown.PushBack(' ');
    WriteStandardOutput(shown.view());
}

}  // namespace kobri
