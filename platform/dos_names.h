// The DOS name layer: how host file names appear as DOS names, and how DOS searches match
// them. Pure functions over bytes, shared by kobri and the stand-ins (pmp, doscmd), so
// every program shows a host file under the same name.
//
// A host name (UTF-8) is shown as itself, upper-cased, when its Shift-JIS form is a valid
// 8.3 name with none of the bytes DOS or a command line treats specially. Every other
// name gets an alias a user can recognise: the first four bytes of the name's Shift-JIS
// form (upper-cased, a run of characters that cannot stand in a DOS name as one "_", no
// double-byte character cut), "~", characters of a hash of the whole host name up to
// eight bytes, and the extension when it stands whole ("My Song.m" -> "MY_S~K2Q.M",
// "さくらさくら.m" -> "さく~GR5.M"; "song.mml~" -> "SONG~7QD", no MML file). The alias
// depends only on the name (and, in the rare case of a clash inside one directory, on
// the names it clashes with and which of them was made first), never on listing order,
// so a name keeps its alias when other files come and go.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/sjis.h"
#include "platform/text.h"

namespace kobri::platform::dos {

// Shift-JIS lead bytes (first byte of a double-byte character), as every name takes them.
using shift_jis::IsLeadByte;

// Upper-cases a-z, leaving both bytes of double-byte characters whole.
std::string UpperDos(std::string_view text);

// True when `sjis` (already upper-cased or not) is a valid DOS 8.3 name that needs no
// alias: 1-8 bytes of name, an optional point and 1-3 bytes of extension, no blank,
// control byte, `" * + , / : ; < = > ? [ \ ] | &`, no double-byte character with a 5Ch
// or 7Ch trail byte, no cut double-byte character, and no device name (below).
bool IsPlainDosName(std::string_view sjis);

// The devices DOS has in every directory. A name whose part before its first "." (and
// before a closing ":") is CON, PRN, AUX, COM1-COM4 or NUL names the device, whatever its
// extension, as on DOS; so a host file of such a name is shown under an alias and no file
// of such a name is ever made.
enum class Device : uint8_t { None, Console, Null, Printer, Auxiliary, Serial };
Device DeviceOf(std::string_view name);
// The device a DOS path's last component names ("A:\\OUT\\NUL", "B:CON", "PRN:").
Device DeviceOfPath(std::string_view path);

// The alias of a host name; `salt` > 0 only to resolve a clash within a directory.
Text<12> AliasFor(std::string_view host_name, uint32_t salt = 0);

// The DOS name a host name would have on its own: itself upper-cased, or its alias.
// `exact` tells whether the host name already is its DOS form (no lower-case letters).
Text<12> CandidateDosName(std::string_view host_name, bool* exact = nullptr);

// DOS names for all the host names of one directory, in the same order. Names whose DOS
// forms clash (case collisions "song.m" / "SONG.M", or an alias equal to another name)
// are resolved deterministically: a host name that is exactly its DOS form keeps it; the
// others take aliases, re-salted until unique. Of names whose aliases clash, the one
// that came first (`age`: smaller is older, asked only for those names) keeps the alias
// it had alone, so a file keeps its alias when another of a clashing name arrives; ties,
// and no `age`, go by host name.
std::vector<Text<12>> AssignDosNames(const std::vector<std::string>& host_names,
                                     const std::function<int64_t(size_t)>& age = {});

// Aliases for host names that take one (none of them a plain name that stands), unique
// among themselves and beside `taken` (the names that stand, each alias added as it is
// given), by the rules above. Two names' DOS forms can be equal only when their keys
// (DosNameKey) are, so the names of one key are assigned apart from all others.
std::vector<Text<12>> AssignAliases(const std::vector<std::string_view>& host_names,
                                    std::unordered_set<std::string>& taken,
                                    const std::function<int64_t(size_t)>& age = {});

// A DOS name up to and including its first "~", or all of it: the part an alias's hash
// leaves as it is. Names of one key stand together in name order.
std::string_view DosNameKey(std::string_view name);

// DOS wildcard match of one 8.3 name against one pattern component: both are split into
// an 8-byte name and a 3-byte extension field, "*" fills the rest of its field with "?",
// "?" matches any byte including the blank padding. So "*" matches only names without an
// extension and "*.*" matches everything. Case-insensitive; "." and ".." match "*" and
// "*.*" as DOS has them.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// The same match in two steps, for searches that test one pattern against many names.
using NameFields = std::array<uint8_t, 11>;
NameFields PatternFields(std::string_view pattern);
NameFields NameFieldsOf(std::string_view name);
constexpr bool FieldsMatch(const NameFields& pattern, const NameFields& name) {
    for (size_t i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

// What a host name's DOS form is known to be before any hash is made: a plain name whole
// (`plain`, `exact` as CandidateDosName says); an alias's key and the wildcard fields of
// its extension (the key's fields, then blanks where the hash goes). AliasDraft is the
// alias's, for a plain name that lost its name to another.
struct DosNameDraft {
    Text<12> name;  // a plain name; empty for an alias
    Text<12> key;
    NameFields fields = {};
    bool plain = false;
    bool exact = false;
};
DosNameDraft DraftDosName(std::string_view host_name);
DosNameDraft AliasDraft(std::string_view host_name);

}  // namespace kobri::platform::dos
