// KOBRI.CFG and the options, the start-up environment, and the line helpers.
//
// Decisions: upper-casing leaves double-byte characters whole, so a user's Japanese
// labels and commands survive; a KOBRI.CFG that another user owns, or that group or
// others may write, is not read (it names commands the program runs) and the load
// fails with a message saying why.
#include "config/configuration.h"

#include <string>

#include "config/browser_directory.h"
#include "config/rules.h"
#include "display/standard_output.h"
#include "driver/driver_access.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/pc98.h"
#include "platform/sjis.h"

namespace kobri {

namespace {

using platform::dos::TextReader;

constexpr std::string_view LineEnd = "\r\n";

// Messages written by this load: a reload waits for a key after them.
unsigned messages_written = 0;

void Say(std::string_view text) {
    WriteStandardOutput(text);
    WriteStandardOutput(LineEnd);
    ++messages_written;
}

// What a file or a command line gave, echoed in a message: it must not drive the console
// (an ESC[2J in an invalid line would clear the screen), so control bytes are blanks;
// a tab, which only moves to the next stop, stays. No trail byte is below 40h.
void Echo(std::string_view text) {
    std::string shown(text);
    for (char& c : shown)
        if ((static_cast<uint8_t>(c) < 0x20 && c != '\t') || c == 0x7F) c = ' ';
    WriteStandardOutput(shown);
}

bool IsComment(const Text<255>& line) { return !line.empty() && line[0] == ';'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads lines until one is not a comment; false when the text ended on comments.
bool ReadNonComment(TextReader& file, Text<255>& line) {
    do {
        file.ReadLine(line);
        if (!IsComment(line)) return true;
    } while (!file.AtEnd());
    return false;
}

// A decimal word, reduced to its low 8 bits; anything else gives 0.
uint8_t ColourNumber(std::string_view word) {
    size_t i = 0;
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) negative = word[i++] == '-';
    if (i == word.size()) return 0;
    unsigned value = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return 0;
        value = (value * 10 + static_cast<unsigned>(word[i] - '0')) & 0xFFFF;
    }
    return static_cast<uint8_t>(negative ? 0x100 - (value & 0xFF) : value);
}

void ReadMenuBlock(TextReader& file) {
    size_t slot = 0;
    Text<255> line, rest;
    while (ReadNonComment(file, line)) {
        if (line == "//") return;
        SplitFirstWord(line, rest);
        if (!rest.empty()) {
            menu_entries[slot].label = line;
            menu_entries[slot].command = rest;
            if (++slot == MenuEntryCount) {
                file.ReadLine(line);  // taken to be the block's "//"
                return;
            }
        }
        if (file.AtEnd()) return;
    }
}

void ReadExtensionBlock(TextReader& file) {
    size_t slot = 1;
    Text<255> line, rest, command;
    while (ReadNonComment(file, line)) {
        if (line == "//") return;
        UpperCaseText(line);
        SplitFirstWord(line, rest);
        if (!rest.empty()) {
            ExtensionRule& rule = extension_rules[slot];
            rule.pattern = line.view();
            if (!DetectPdr() && line == "*.PPS") {
                rule.pattern.Clear();
            } else {
                SplitFirstWord(rest, command);
                if (command.empty()) {
                    rule.pattern.Clear();
                } else {
                    rule.colour = ColourNumber(rest.view());
                    rule.command = command.view();
                    if (++slot >= ExtensionRuleCount) {
                        file.ReadLine(line);  // taken to be the block's "//"
                        return;
                    }
                }
            }
        }
        if (file.AtEnd()) return;
    }
}

void ReadOptionLine(TextReader& file) {
    Text<255> line, rest;
    file.ReadLine(line);
    if (line.empty() || line[0] == ';') return;
    UpperCaseText(line);
    do {
        SplitFirstWord(line, rest);
        ApplyOption(line.view());
        line = rest.view();
    } while (!rest.empty());
}

void ReadValueLine(TextReader& file, Text<255>& setting, bool upper) {
    Text<255> line;
    file.ReadLine(line);
    if (upper) UpperCaseText(line);
    setting = line;
}

}  // namespace

void ResetConfiguration() {
    messages_written = 0;
    configuration = {};
    start_up_environment = {};
    commandLineArguments.clear();
    browserDirectory.Clear();
}

void ReadStartUpEnvironment() {
    // The editor.
    platform::dos::GetEnvironment("EDITOR", start_up_environment.editor_command);
    // Where we start, and where the browser starts.
    Text<255> path, cwd;
    path.PushBack(static_cast<char>('A' + platform::dos::Files().CurrentDrive()));
    path.Append(":\\");
    platform::dos::Files().GetCurrentDirectory(0, cwd);
    path.Append(cwd.view());
    start_up_environment.start_up_directory = path;
    browserDirectory = path;
    // The program's own directory, from the path DOS started it by.
    const Text<255> program_path = platform::dos::ProgramPath();
    const std::string_view program = program_path.view();
    const size_t cut = platform::shift_jis::AfterLast(program, "\\:");
    // Never the current directory in its place: a KOBRI.CFG found there (one that came
    // with a downloaded archive) is not the user's, nor is a KOBRI.ERR there.
    Text<255> directory(program.substr(0, cut));
    if (!directory.empty() && directory[directory.size() - 1] != '\\') directory.PushBack('\\');
    start_up_environment.program_directory = directory;
}

bool ReadConfigurationFile() {
    using namespace platform::dos;
    ResetRuleTables();

    if (start_up_environment.program_directory.empty()) {
        Say(NoProgramDirectoryMessage);
        return false;
    }
    FileTrust directory_trust = FileTrust::ForeignOwner;
    start_up_environment.program_directory_shared =
        Files().CheckDirectoryTrust(start_up_environment.program_directory.view(), directory_trust) == DosError::None &&
        directory_trust != FileTrust::Trusted;
    if (start_up_environment.program_directory_shared) Say(SharedProgramDirectoryMessage);
    Text<255> name = start_up_environment.program_directory;
    name.Append(ConfigFileName);
    FindData found;
    TextReader file;
    if (Files().FindFirst(name.view(), 0, found) != DosError::None || file.Open(name.view()) != DosError::None) {
        Say(CannotOpenMessage);
        return false;
    }
    FileTrust trust = FileTrust::ForeignOwner;
    Files().CheckTrust(file.handle(), trust);
    if (trust != FileTrust::Trusted) {
        Say(trust == FileTrust::WritableByOthers ? WritableByOthersMessage : ForeignOwnerMessage);
        return false;
    }

    // Written in a UTF-8 editor (a byte-order mark, or UTF-8 that is no Shift-JIS): read
    // as UTF-8 and converted.
    file.AcceptUtf8();
    file.LimitTo(MaxConfigurationBytes, MaxConfigurationLines);
    Text<255> line;
    while (!file.AtEnd() && !platform::Pc().HostQuitRequested()) {
        if (!ReadNonComment(file, line) || file.AtEnd()) break;
        UpperCaseText(line);
        if (MatchKeywordLine(line.view(), "OPTION:")) ReadOptionLine(file);
        else if (MatchKeywordLine(line.view(), "MENU:")) ReadMenuBlock(file);
        else if (MatchKeywordLine(line.view(), "EXT:")) ReadExtensionBlock(file);
        else if (MatchKeywordLine(line.view(), "RESFILE:")) ReadValueLine(file, configuration.results_file, true);
        else if (MatchKeywordLine(line.view(), "VIEWER:")) ReadValueLine(file, configuration.viewer, false);
        else if (MatchKeywordLine(line.view(), "VIEWER2:")) ReadValueLine(file, configuration.viewer2, false);
        else {
            Say(InvalidLineMessage);
            Echo(line.view());
            Say("");
        }
    }
    if (file.limit_reached()) Say(TooLongMessage);
    file.Close();
    return true;
}

void ClearConfigurationMessages() { messages_written = 0; }

unsigned ConfigurationMessagesWritten() { return messages_written; }

void ApplyCommandLineOptions() {
    for (const Text<255>& argument : commandLineArguments) ApplyOption(argument.view());
}

void ApplyOption(std::string_view word) {
    const char letter = word.size() >= 2 ? word[1] : '\0';
    const bool known = letter == 'L' || letter == 'F' || letter == 'M' || letter == 'P' || letter == 'V';
    if (word.empty() || word[0] != '/' || !known) {
        // Written in pieces: a long word must not cut off the closing quote.
        WriteStandardOutput(InvalidOptionMessage);
        WriteStandardOutput(" \"");
        Echo(word);
        Say("\"");
        return;
    }
    if (letter == 'L') configuration.level_meters = false;
}

bool MatchKeywordLine(std::string_view line, std::string_view keyword) {
    auto trimmed = [](std::string_view s) {
        s = s.substr(0, 12);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        return s;
    };
    return trimmed(line) == trimmed(keyword);
}

void SplitFirstWord(Text<255>& text, Text<255>& rest) {
    std::string_view s = text.view();
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    rest.Clear();
    if (s.empty() || s.find_first_of(" \t") == std::string_view::npos) {
        text = Text<255>(s);  // the trailing blanks are gone either way
        return;
    }
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    const size_t blank = s.find_first_of(" \t");
    if (blank == std::string_view::npos) {
        text = Text<255>(s);
        return;
    }
    std::string_view after = s.substr(blank + 1);
    while (!after.empty() && IsBlank(after.front())) after.remove_prefix(1);
    const Text<255> first(s.substr(0, blank));
    rest = Text<255>(after);
    text = first;
}

void UpperCaseText(Text<255>& text) { text = Text<255>(platform::dos::UpperDos(text.view())); }

bool FindLineContaining(TextReader& file, std::string_view key) {
    Text<255> upper_key(key);
    UpperCaseText(upper_key);
    Text<255> line;
    do {
        file.ReadLine(line);
        UpperCaseText(line);
        if (!line.empty() && line.view().find(upper_key.view()) != std::string_view::npos) return true;
    } while (!file.AtEnd());
    return false;
}

}  // namespace kobri
