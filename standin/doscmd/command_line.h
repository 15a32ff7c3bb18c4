// The DOS command line as doscmd reads it: pipes, redirections, words. Pure functions over
// Shift-JIS bytes (a trail byte 5Ch or 7Ch is never taken for "\" or "|").
//
//   - "|" outside quotes ends one command and starts the next (its output is the next
//     one's input); "<", ">" and ">>" outside quotes take the word after them (blanks
//     between allowed) as a file name and stand for nothing in the command itself.
//   - Blanks (space, tab) separate words, any number of them, so the blank-padded names
//     that templates give stay clean.
//   - A double quote starts or ends a quoted part, which keeps blanks, "|", "<", ">" as
//     they are; within quotes, two double quotes stand for one. The quotes themselves are
//     not part of the word. Nothing else is special: ";", "$", "'", "`", "(" reach the
//     program as they stand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kobri::standin::doscmd {

enum class RedirectionKind { Input, Output, Append };

struct Redirection {
    RedirectionKind kind = RedirectionKind::Output;
    std::string target;  // a DOS path
    friend bool operator==(const Redirection&, const Redirection&) = default;
};

struct CommandPart {
    std::string text;  // the command with its redirections taken out
    std::vector<Redirection> redirections;
    bool missing_target = false;  // a "<" or ">" with no name after it
};

std::vector<CommandPart> SplitPipeline(std::string_view line);
std::vector<std::string> SplitWords(std::string_view text);

// The internal-command form of a command: the name (upper case) when the command starts
// with letters that are followed by the end, a blank or one of "/\.,;=+"; the rest is
// what follows the name. Empty name when there is none.
struct NamedCommand {
    std::string name;
    std::string rest;
};
NamedCommand SplitCommandName(std::string_view text);

}  // namespace kobri::standin::doscmd
