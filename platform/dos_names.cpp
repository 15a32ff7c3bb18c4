// The DOS name layer: aliases, upper-casing, Shift-JIS conversion and the wildcard match.
#include "platform/dos_names.h"


#include <algorithm>
#include <array>
#include <cerrno>
#include <numeric>
#include <unordered_set>

#include "platform/cp932.h"

namespace kobri::platform::dos {

namespace {

constexpr bool IsAsciiLower(uint8_t b) { return b >= 'a' && b <= 'z'; }

// Bytes that a DOS name may not hold, or that a command line would take apart.
// A table, as every byte of every name of a directory is asked.
constexpr std::array<bool, 256> ForbiddenBytes = [] {
    std::array<bool, 256> table = {};
    for (size_t b = 0; b < 0x20; ++b) table[b] = true;
    table[0x7F] = true;
    for (char c : std::string_view(" \"*+,/:;<=>?[\\]|&")) table[static_cast<uint8_t>(c)] = true;
    return table;
}();
constexpr bool IsForbiddenByte(uint8_t b) { return ForbiddenBytes[b]; }

// FNV-1a, 64 bits: small, fast and the same in every build.
uint64_t HashName(std::string_view name, uint32_t salt) {
    uint64_t h = 0xcbf29ce484222325ULL;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 0x100000001b3ULL;
    };
    for (char c : name) mix(static_cast<uint8_t>(c));
    for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(salt >> (8 * i)));
    return h;
}

}  // namespace

std::string UpperDos(std::string_view text) { return shift_jis::UpperCase(text); }

Device DeviceOf(std::string_view name) {
    if (!name.empty() && name.back() == ':') name.remove_suffix(1);
    name = name.substr(0, name.find('.'));
    if (name.size() < 3 || name.size() > 4) return Device::None;
    const std::string base = UpperDos(name);
    if (base == "CON") return Device::Console;
    if (base == "NUL") return Device::Null;
    if (base == "PRN") return Device::Printer;
    if (base == "AUX") return Device::Auxiliary;
    if (base.size() == 4 && base.starts_with("COM") && base[3] >= '1' && base[3] <= '4') return Device::Serial;
    return Device::None;
}

Device DeviceOfPath(std::string_view path) {
    size_t cut = shift_jis::AfterLast(path, "\\/");
    if (cut == 0 && path.size() >= 2 && path[1] == ':') cut = 2;
    return DeviceOf(path.substr(cut));
}

bool IsPlainDosName(std::string_view sjis) {
    if (sjis.empty() || sjis.size() > 12) return false;
    size_t base = 0, extension = 0;
    bool seen_point = false;
    for (size_t i = 0; i < sjis.size(); ++i) {
        const auto b = static_cast<uint8_t>(sjis[i]);
        size_t width = 1;
        if (b == '.') {
            if (seen_point || base == 0) return false;
            seen_point = true;
            continue;
        }
        if (IsLeadByte(b)) {
            if (i + 1 >= sjis.size()) return false;
            const auto t = static_cast<uint8_t>(sjis[i + 1]);
            if (t < 0x40 || t == 0x7F || t > 0xFC || t == 0x5C || t == 0x7C) return false;
            width = 2;
            ++i;
        } else if (IsForbiddenByte(b) || b == 0x80 || b == 0xA0 || b >= 0xFD) {
            return false;
        }
        (seen_point ? extension : base) += width;
    }
    if (seen_point && extension == 0) return false;
    return base >= 1 && base <= 8 && extension <= 3 && DeviceOf(sjis) == Device::None;
}

namespace {

// Whether one character (one byte, or a lead byte and its trail) may stand in a DOS name.
bool IsNameCharacter(std::string_view sjis, size_t i, size_t& width) {
    const auto b = static_cast<uint8_t>(sjis[i]);
    width = 1;
    if (IsLeadByte(b)) {
        if (i + 1 >= sjis.size()) return false;
        const auto t = static_cast<uint8_t>(sjis[i + 1]);
        width = 2;
        return t >= 0x40 && t != 0x7F && t <= 0xFC && t != 0x5C && t != 0x7C;
    }
    return b != '.' && !IsForbiddenByte(b) && b != 0x80 && b != 0xA0 && b < 0xFD;
}

// The Shift-JIS form of a piece of a host name as far as it can stand in a DOS name:
// upper-cased, each run of characters that cannot (a blank, "&", a character with no
// Shift-JIS form) as one "_", at most `max` bytes, no character cut.
std::string DosPiece(std::string_view utf8, size_t max) {
    std::string sjis;
    if (!Utf8ToSjis(utf8, sjis)) {
        // Character by character: what has no Shift-JIS form becomes a blank here, and so
        // an "_" below.
        sjis.clear();
        for (size_t i = 0; i < utf8.size();) {
            size_t n = 1;
            const auto b = static_cast<uint8_t>(utf8[i]);
            if (b >= 0xF0) n = 4;
            else if (b >= 0xE0) n = 3;
            else if (b >= 0xC0) n = 2;
            std::string one;
            sjis += Utf8ToSjis(utf8.substr(i, n), one) ? one : std::string(" ");
            i += n;
        }
    }
    sjis = UpperDos(sjis);
    std::string out;
    bool gap = false;
    for (size_t i = 0; i < sjis.size();) {
        size_t width = 1;
        const bool ok = IsNameCharacter(sjis, i, width);
        const size_t at = i, length = ok ? std::min(width, sjis.size() - i) : 0;
        i += std::min(width, sjis.size() - i);
        if (!ok) {
            if (!gap && out.size() < max) out.push_back('_');
            gap = true;
            continue;
        }
        gap = false;
        if (out.size() + length > max) break;
        out.append(sjis, at, length);
    }
    return out;
}

}  // namespace

namespace {

// An alias's parts that the hash leaves as they are: the prefix before the "~", and the
// extension ("" when none stands whole).
void AliasPieces(std::string_view host_name, std::string& prefix, std::string& extension) {
    // The stem and extension as a user reads them: a leading point (dot files) is not
    // an extension separator.
    const size_t point = host_name.rfind('.');
    const bool has_extension = point != std::string_view::npos && point > 0;
    const std::string_view stem = has_extension ? host_name.substr(0, point) : host_name;
    // As much of the name as leaves room for "~" and three characters of the hash.
    prefix = DosPiece(stem, 4);
    // The extension only when it stands whole: "song.mml~" is no MML file.
    extension.clear();
    if (has_extension) {
        const std::string_view host_extension = host_name.substr(point + 1);
        extension = DosPiece(host_extension, 3);
        std::string whole;
        if (!Utf8ToSjis(host_extension, whole) || UpperDos(whole) != extension) extension.clear();
    }
}

}  // namespace

Text<12> AliasFor(std::string_view host_name, uint32_t salt) {
    std::string prefix, extension;
    AliasPieces(host_name, prefix, extension);

    // 32 symbols that read unambiguously; 5 bits of the hash each.
    constexpr std::string_view symbols = "0123456789ABCDEFGHJKLMNPQRSTVWXZ";
    uint64_t h = HashName(host_name, salt);
    std::string alias = prefix + "~";
    while (alias.size() < 8) {
        alias.push_back(symbols[h & 31]);
        h >>= 5;
    }
    if (!extension.empty()) alias += "." + extension;
    return Text<12>(alias);
}

Text<12> CandidateDosName(std::string_view host_name, bool* exact) {
    std::string sjis;
    if (Utf8ToSjis(host_name, sjis) && IsPlainDosName(sjis)) {
        std::string upper = UpperDos(sjis);
        if (exact) *exact = upper == sjis;
        return Text<12>(upper);
    }
    if (exact) *exact = false;
    return AliasFor(host_name);
}

std::string_view DosNameKey(std::string_view name) {
    const size_t tilde = name.find('~');
    return tilde == std::string_view::npos ? name : name.substr(0, tilde + 1);
}

DosNameDraft AliasDraft(std::string_view host_name) {
    std::string prefix, extension;
    AliasPieces(host_name, prefix, extension);
    DosNameDraft draft;
    draft.key = Text<12>(DosNameKey(prefix + "~"));
    draft.fields = NameFieldsOf(draft.key.str() + "." + extension);
    return draft;
}

namespace {

constexpr bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    return true;
}

constexpr char UpperAscii(char c) { return IsAsciiLower(static_cast<uint8_t>(c)) ? static_cast<char>(c - 0x20) : c; }

// AliasDraft of a host name in ASCII, which is its own Shift-JIS form: the same pieces
// without a conversion or a copy per piece (a large directory drafts every name).
DosNameDraft AsciiAliasDraft(std::string_view host_name) {
    const size_t point = host_name.rfind('.');
    const bool has_extension = point != std::string_view::npos && point > 0;
    const std::string_view stem = has_extension ? host_name.substr(0, point) : host_name;
    const auto stands = [](char c) { return c != '.' && !IsForbiddenByte(static_cast<uint8_t>(c)); };
    char key[12];
    size_t length = 0;
    bool gap = false;
    for (char c : stem) {
        if (!stands(c)) {
            if (!gap && length < 4) key[length++] = '_';
            gap = true;
            continue;
        }
        gap = false;
        if (length == 4) break;
        key[length++] = UpperAscii(c);
    }
    key[length++] = '~';
    DosNameDraft draft;
    draft.key = Text<12>(DosNameKey(std::string_view(key, length)));
    // The extension only when it stands whole.
    char name[16];
    size_t n = draft.key.size();
    std::copy_n(draft.key.data(), n, name);
    if (has_extension) {
        const std::string_view extension = host_name.substr(point + 1);
        if (extension.size() <= 3 && std::all_of(extension.begin(), extension.end(), stands)) {
            name[n++] = '.';
            for (char c : extension) name[n++] = UpperAscii(c);
        }
    }
    draft.fields = NameFieldsOf(std::string_view(name, n));
    return draft;
}

}  // namespace

DosNameDraft DraftDosName(std::string_view host_name) {
    const bool ascii = IsAscii(host_name);
    std::string converted;
    if (!ascii && !Utf8ToSjis(host_name, converted)) return AliasDraft(host_name);
    const std::string_view sjis = ascii ? host_name : std::string_view(converted);
    if (!IsPlainDosName(sjis)) return ascii ? AsciiAliasDraft(host_name) : AliasDraft(host_name);
    DosNameDraft draft;
    const std::string upper = UpperDos(sjis);
    draft.plain = true;
    draft.exact = upper == sjis;
    draft.name = Text<12>(upper);
    draft.key = Text<12>(DosNameKey(upper));
    draft.fields = NameFieldsOf(upper);
    return draft;
}

std::vector<Text<12>> AssignAliases(const std::vector<std::string_view>& host_names, std::unordered_set<std::string>& taken,
                                    const std::function<int64_t(size_t)>& age) {
    // Each alias as it would be alone, taken by the oldest of the names that share it;
    // the others, in host-name order, salted again until unique.
    const size_t n = host_names.size();
    std::vector<Text<12>> names(n), alone(n);
    std::vector<size_t> aliased(n);
    for (size_t i = 0; i < n; ++i) {
        alone[i] = AliasFor(host_names[i], 0);
        aliased[i] = i;
    }
    std::sort(aliased.begin(), aliased.end(), [&](size_t a, size_t b) {
        if (alone[a].view() != alone[b].view()) return alone[a].view() < alone[b].view();
        return host_names[a] < host_names[b];
    });
    if (age) {
        for (size_t start = 0; start < aliased.size();) {
            size_t end = start + 1;
            while (end < aliased.size() && alone[aliased[end]].view() == alone[aliased[start]].view()) ++end;
            if (end - start > 1) {
                std::vector<std::pair<int64_t, size_t>> ages;
                for (size_t k = start; k < end; ++k) ages.emplace_back(age(aliased[k]), aliased[k]);
                std::stable_sort(ages.begin(), ages.end(),
                                 [](const auto& x, const auto& y) { return x.first < y.first; });
                for (size_t k = start; k < end; ++k) aliased[k] = ages[k - start].second;
            }
            start = end;
        }
    }
    std::vector<size_t> salted;
    for (size_t i : aliased) {
        if (taken.insert(alone[i].str()).second) names[i] = alone[i];
        else salted.push_back(i);
    }
    std::sort(salted.begin(), salted.end(), [&](size_t a, size_t b) { return host_names[a] < host_names[b]; });
    for (size_t i : salted) {
        uint32_t salt = 1;
        Text<12> alias = AliasFor(host_names[i], salt);
        while (taken.count(alias.str())) alias = AliasFor(host_names[i], ++salt);
        taken.insert(alias.str());
        names[i] = alias;
    }
    return names;
}

std::vector<Text<12>> AssignDosNames(const std::vector<std::string>& host_names, const std::function<int64_t(size_t)>& age) {
    const size_t n = host_names.size();
    std::vector<Text<12>> names(n);
    std::vector<bool> exact(n, false);
    std::vector<bool> plain(n, false);
    std::string sjis;
    for (size_t i = 0; i < n; ++i) {
        if (Utf8ToSjis(host_names[i], sjis) && IsPlainDosName(sjis)) {
            plain[i] = true;
            std::string upper = UpperDos(sjis);
            exact[i] = upper == sjis;
            names[i] = Text<12>(upper);
        }
    }

    // Which plain names clash: when an exact form is among them it wins alone, else
    // every one of them takes an alias.
    std::vector<size_t> order;
    for (size_t i = 0; i < n; ++i)
        if (plain[i]) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a].view() < names[b].view(); });
    std::vector<bool> needs_alias(n, false);
    for (size_t start = 0; start < order.size();) {
        size_t end = start + 1;
        while (end < order.size() && names[order[end]].view() == names[order[start]].view()) ++end;
        if (end - start > 1) {
            size_t keeper = n;
            for (size_t k = start; k < end; ++k)
                if (exact[order[k]]) keeper = order[k];
            for (size_t k = start; k < end; ++k)
                if (order[k] != keeper) needs_alias[order[k]] = true;
        }
        start = end;
    }

    // Names that stand as they are first, then the aliases beside them.
    std::unordered_set<std::string> taken;
    std::vector<size_t> aliased;
    std::vector<std::string_view> aliased_names;
    for (size_t i = 0; i < n; ++i) {
        if (plain[i] && !needs_alias[i]) {
            taken.insert(names[i].str());
        } else {
            aliased.push_back(i);
            aliased_names.push_back(host_names[i]);
        }
    }
    if (aliased.empty()) return names;
    const std::vector<Text<12>> aliases =
        AssignAliases(aliased_names, taken, age ? [&](size_t k) { return age(aliased[k]); } : std::function<int64_t(size_t)>{});
    for (size_t k = 0; k < aliased.size(); ++k) names[aliased[k]] = aliases[k];
    return names;
}

namespace {

// The 11-byte field form of a name or pattern (name padded to 8, extension to 3).
std::array<uint8_t, 11> Fields(std::string_view s, bool pattern) {
    std::array<uint8_t, 11> f;
    f.fill(' ');
    if (s == "." || s == "..") {
        for (size_t i = 0; i < s.size(); ++i) f[i] = '.';
        return f;
    }
    size_t i = 0;
    auto fill = [&](size_t from, size_t width) {
        size_t k = 0;
        while (i < s.size() && s[i] != '.') {
            const auto b = static_cast<uint8_t>(s[i]);
            if (IsLeadByte(b) && i + 1 < s.size()) {
                // A double-byte character stays whole: its trail byte is no letter.
                for (int half = 0; half < 2; ++half, ++i)
                    if (k < width) f[from + k++] = static_cast<uint8_t>(s[i]);
                continue;
            }
            if (pattern && b == '*') {
                while (k < width) f[from + k++] = '?';
                ++i;
                continue;
            }
            if (k < width) f[from + k++] = IsAsciiLower(b) ? static_cast<uint8_t>(b - 0x20) : b;
            ++i;
        }
    };
    fill(0, 8);
    if (i < s.size() && s[i] == '.') {
        ++i;
        fill(8, 3);
    }
    return f;
}

}  // namespace

NameFields PatternFields(std::string_view pattern) { return Fields(pattern, true); }
NameFields NameFieldsOf(std::string_view name) { return Fields(name, false); }

bool MatchesPattern(std::string_view pattern, std::string_view name) {
    return FieldsMatch(Fields(pattern, true), Fields(name, false));
}

}  // namespace kobri::platform::dos
