// The CP932 table: filled on first use by converting every double-byte code through iconv
// once (about 11 000 codes), and every code point of the basic plane back for the few that
// iconv sends one way only (a few milliseconds), then read without locks.
#include "platform/cp932.h"

#include <iconv.h>

#include <array>
#include <unordered_map>

#include "platform/sjis.h"

namespace kobri::platform {

namespace {

// Utf8ToSjisReplacing splits this into its two bytes, high byte first.
constexpr uint16_t SjisGeta = 0x81AC;

struct Cp932Table {
    // Index: (lead - 80h) * 256 + trail, for leads 80h-FFh.
    std::array<char32_t, 128 * 256> to_unicode = {};
    // Not a plain inverse of to_unicode: of duplicate codes only one is here, and AddOneWayCodes
    // adds code points that no code reads back as.
    std::unordered_map<char32_t, uint16_t> to_sjis;

    // If the first iconv_open fails, both maps stay empty: every double-byte code then reads as 0,
    // and UnicodeToSjis still covers ASCII and half-width katakana, which need no table.
    Cp932Table() {
        iconv_t cd = iconv_open("UTF-32LE", "CP932");
        if (cd == reinterpret_cast<iconv_t>(-1)) return;
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            // A0h-DFh start no pair (A1h-DFh are the single-byte katakana), so their entries stay
            // 0, meaning no character.
            if (lead > 0x9F && lead < 0xE0) continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (trail == 0x7F) continue;
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                char out[8] = {};
                char* ip = in;
                char* op = out;
                size_t il = 2, ol = sizeof out;
                // Puts the descriptor back in its initial state, so a code that failed cannot
                // affect the next one.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                // One UTF-32 unit takes 4 of the 8 output bytes, so ol == 4 means exactly one code
                // point came out.
                if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || ol != 4) continue;
                // The casts to uint8_t stop a negative char from spreading its sign bits, and the
                // last byte is widened so that the shift by 24 stays unsigned.
                char32_t c = static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8) |
                             (static_cast<uint8_t>(out[2]) << 16) |
                             (char32_t{static_cast<uint8_t>(out[3])} << 24);
                uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
                // For example 8140h goes to index 1 * 256 + 64 = 320, which holds U+3000.
                to_unicode[(lead - 0x80) * 256 + trail] = c;
                // emplace leaves an existing key alone, so the ascending loops decide which
                // duplicate stays: the lowest code.
                to_sjis.emplace(c, code);  // the first (NEC) code wins over IBM duplicates
            }
        }
        iconv_close(cd);
        // Must follow the loop, because it skips every code point already in to_sjis.
        AddOneWayCodes();
    }

    void AddOneWayCodes() {
        iconv_t cd = iconv_open("CP932", "UTF-32LE");
        if (cd == reinterpret_cast<iconv_t>(-1)) return;
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            // Surrogates are not characters, and a code point that already has a round-trip code
            // keeps it.
            if ((c >= 0xD800 && c <= 0xDFFF) || to_sjis.count(c)) continue;
            char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF), 0, 0};
            char out[8] = {};
            char* ip = in;
            char* op = out;
            size_t il = sizeof in, ol = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // iconv returns a count of irreversible conversions for the one-way characters wanted
            // here, so only -1 is failure. Requiring 2 output bytes drops single-byte results,
            // which keeps a yen sign from turning into 5Ch.
            if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || sizeof out - ol != 2) continue;
            to_sjis.emplace(c, static_cast<uint16_t>(static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1])));
        }
        iconv_close(cd);
    }
};

const Cp932Table& Table() {
    // A local static is constructed once even when several threads make the first call; afterwards
    // the table is const.
    static const Cp932Table table;
    return table;
}

}  // namespace

char32_t SjisToUnicode(uint16_t sjis) {
    unsigned lead = sjis >> 8;
    // Also keeps the unsigned subtraction below from wrapping; leads 80h-FFh all fall inside the
    // array.
    if (lead < 0x80) return 0;
    return Table().to_unicode[(lead - 0x80) * 256 + (sjis & 0xFF)];
}

char32_t SjisByteToUnicode(uint8_t byte) {
    if (byte < 0x80) return byte;
    // For example B1h gives FF61h + 10h = U+FF71; UnicodeToSjis reverses this with the same
    // offset.
    if (byte >= 0xA1 && byte <= 0xDF) return 0xFF61 + (byte - 0xA1);
    return 0;
}

std::string UnicodeToSjis(char32_t c) {
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    if (c >= 0xFF61 && c <= 0xFF9F) return std::string(1, static_cast<char>(0xA1 + (c - 0xFF61)));
    const auto& map = Table().to_sjis;
    auto it = map.find(c);
    // Empty can only mean "no code": even U+0000 returns a string of one byte.
    if (it == map.end()) return {};
    return {static_cast<char>(it->second >> 8), static_cast<char>(it->second & 0xFF)};
}

// The lead byte carries the top bits and each later byte 6 more: U+3042 becomes E3h 81h 82h. The
// range of `c` is not checked here.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// `c` is built up in place, so it is meaningful only when the result is positive.
int DecodeUtf8(std::string_view s, char32_t& c) {
    if (s.empty()) return 0;
    auto b0 = static_cast<uint8_t>(s[0]);
    int length;
    if (b0 < 0x80) {
        c = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        // C0h and C1h are left out because they could only begin an overlong form of ASCII, so
        // length 2 needs no check at the end.
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        // Tested byte by byte, so a wrong byte is reported before a missing one: E3h 81h gives 0,
        // but E3h 41h gives -1.
        if (static_cast<size_t>(i) >= s.size()) return 0;
        auto b = static_cast<uint8_t>(s[i]);
        if ((b & 0xC0) != 0x80) return -1;
        c = (c << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (E0h 80h 80h would be 0), surrogates (EDh A0h 80h would be D800h) and
    // values past 10FFFFh.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
        return -1;
    return length;
}

bool Utf8ToSjis(std::string_view utf8, std::string& out) {
    out.clear();
    while (!utf8.empty()) {
        if (static_cast<uint8_t>(utf8[0]) < 0x80) {  // ASCII is itself (most host names are)
            out.push_back(utf8[0]);
            utf8.remove_prefix(1);
            continue;
        }
        char32_t c = 0;
        const int n = DecodeUtf8(utf8, c);
        // Broken UTF-8, a character cut at the end and one without a code all give an empty
        // string, so one test covers the three.
        const std::string s = n > 0 ? UnicodeToSjis(c) : std::string();
        if (s.empty()) {
            out.clear();
            return false;
        }
        out += s;
        utf8.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool SjisToUtf8Exact(std::string_view sjis, std::string& out) {
    out.clear();
    for (size_t i = 0; i < sjis.size(); ++i) {
        const auto b = static_cast<uint8_t>(sjis[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            continue;
        }
        // Stays 0 when a lead byte has no valid trail byte after it, which fails like an unmapped
        // code. A pair moves `i` on past its trail byte, so a trail below 80h is never taken for
        // ASCII.
        char32_t c = 0;
        if (!shift_jis::IsLeadByte(b)) c = SjisByteToUnicode(b);
        else if (i + 1 < sjis.size() && shift_jis::IsTrailByte(static_cast<uint8_t>(sjis[i + 1])))
            c = SjisToUnicode(static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(sjis[++i])));
        if (c == 0) {
            out.clear();
            return false;
        }
        AppendUtf8(out, c);
    }
    return true;
}

std::string Utf8ToSjisReplacing(std::string_view utf8) {
    std::string out;
    while (!utf8.empty()) {
        char32_t c = 0;
        int n = DecodeUtf8(utf8, c);
        if (n <= 0) {
            // Skips a single byte and tries again, so broken or cut UTF-8 vanishes without a GETA:
            // a final E3h 81h is dropped in two rounds.
            utf8.remove_prefix(1);
            continue;
        }
        utf8.remove_prefix(static_cast<size_t>(n));
        std::string s = UnicodeToSjis(c);
        // Reached only for a character that decoded properly but has no code.
        if (s.empty()) s = {static_cast<char>(SjisGeta >> 8), static_cast<char>(SjisGeta & 0xFF)};
        out += s;
    }
    return out;
}

}  // namespace kobri::platform
