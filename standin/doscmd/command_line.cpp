/*
 * Cuts a command line into commands, redirections and words. SplitPipeline works on the raw line
 * and leaves the quotes in each part's text, where SplitWords can still use them to hold a word
 * together. ReadWord serves both, for redirection targets and for words. The scanning loops step
 * over a double-byte character whole, because its second byte may be 7Ch, the code of "|".
 */
#include "standin/doscmd/command_line.h"

#include "platform/dos_names.h"

namespace kobri::standin::doscmd {

namespace {

using platform::dos::IsLeadByte;

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads one word from `line` at `i` (quotes as in SplitWords); returns it without quotes.
std::string ReadWord(std::string_view line, size_t& i, bool stop_at_operators) {
    std::string word;
    bool quoted = false;
    while (i < line.size()) {
        const char c = line[i];
        if (IsLeadByte(static_cast<uint8_t>(c)) && i + 1 < line.size()) {
            word.push_back(c);
            word.push_back(line[i + 1]);
            i += 2;
            continue;
        }
        if (c == '"') {
            // Inside quotes a doubled quote stands for one: "a""b" in quotes reads as a"b.
            // Outside, two quotes open and close an empty stretch.
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                word.push_back('"');
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        // `i` is left on the blank or operator, for the caller to deal with.
        if (!quoted && (IsBlank(c) || (stop_at_operators && (c == '<' || c == '>' || c == '|')))) break;
        word.push_back(c);
        ++i;
    }
    return word;
}

}  // namespace

std::vector<CommandPart> SplitPipeline(std::string_view line) {
    std::vector<CommandPart> parts(1);
    bool quoted = false;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // Taken afresh on each pass, since emplace_back may move the parts and leave an older
        // reference dangling.
        CommandPart& part = parts.back();
        if (IsLeadByte(static_cast<uint8_t>(c)) && i + 1 < line.size()) {
            part.text.append(line.substr(i, 2));
            i += 2;
            continue;
        }
        // A doubled quote flips the state twice and ends where it began, so it needs no case of
        // its own here.
        if (c == '"') quoted = !quoted;
        if (quoted || (c != '|' && c != '<' && c != '>')) {
            part.text.push_back(c);
            ++i;
            continue;
        }
        if (c == '|') {
            parts.emplace_back();
            ++i;
            continue;
        }
        Redirection r;
        r.kind = c == '<' ? RedirectionKind::Input : RedirectionKind::Output;
        ++i;
        if (c == '>' && i < line.size() && line[i] == '>') {
            r.kind = RedirectionKind::Append;
            ++i;
        }
        while (i < line.size() && IsBlank(line[i])) ++i;
        // The target ends at a blank or an operator, and what follows goes back to the command:
        // "dir >out /w" keeps "/w" in its text, and "a>b>c" has two redirections.
        r.target = ReadWord(line, i, true);
        if (r.target.empty()) part.missing_target = true;
        else part.redirections.push_back(std::move(r));
    }
    return parts;
}

std::vector<std::string> SplitWords(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    for (;;) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i >= text.size()) break;
        const size_t start = i;
        // Operators are plain characters here. The word starts on a non-blank, so ReadWord moves
        // `i` on and the loop ends.
        std::string word = ReadWord(text, i, false);
        // A quoted empty word ("") is still a word.
        if (!word.empty() || i > start) words.push_back(std::move(word));
    }
    return words;
}

NamedCommand SplitCommandName(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (IsBlank(text[i]) || text[i] == '@')) ++i;
    size_t end = i;
    while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || (text[end] >= 'a' && text[end] <= 'z'))) ++end;
    if (end == i) return {};
    if (end < text.size()) {
        const char next = text[end];
        // A name may run straight into its argument: "cd\dos" gives CD with "\dos" as the rest,
        // the separator kept. "copy2" gives an empty name, as a digit is none of these.
        if (!IsBlank(next) && next != '/' && next != '\\' && next != '.' && next != ',' && next != ';' && next != '=' &&
            next != '+')
            return {};
    }
    NamedCommand named;
    for (size_t k = i; k < end; ++k) {
        char c = text[k];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        named.name.push_back(c);
    }
    named.rest = std::string(text.substr(end));
    return named;
}

}  // namespace kobri::standin::doscmd
