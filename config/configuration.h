// KOBRI.CFG, the options, and the start-up environment: the settings the file fills, the
// level-meter switch, the editor command and the start-up, browser and program
// directories; and the small text routines other Parts use on lines of text files.
#pragma once

#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/text.h"

namespace kobri {

struct Configuration {
    Text<255> results_file;  // RESFILE:, upper-cased
    Text<255> viewer;        // VIEWER:
    Text<255> viewer2;       // VIEWER2:
    bool level_meters = true;
};
inline Configuration configuration = {};

struct StartUpEnvironment {
    Text<255> editor_command;
    Text<255> start_up_directory;  // "A:\MUSIC"; the browser directory is browser_directory.h's
    Text<255> program_directory;   // always ends with "\"
    // Others may write into the program directory: nothing is written there (no KOBRI.ERR).
    bool program_directory_shared = false;
};
inline StartUpEnvironment start_up_environment = {};

// The program's command-line arguments after its name, each one option word; the entry
// point fills them before StartUp.
inline std::vector<Text<255>> commandLineArguments;

void ResetConfiguration();

// The program's texts of this Part (Shift-JIS).
inline constexpr std::string_view ConfigFileName = "KOBRI.CFG";
inline constexpr std::string_view CannotOpenMessage =
    "KOBRI.CFG\x82\xAA\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";  // KOBRI.CFGがオープンできません
inline constexpr std::string_view InvalidLineMessage =
    "KOBRI.CFG\x82\xC9\x96\xB3\x8C\xF8\x82\xC8\x8Ds\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7";  // KOBRI.CFGに無効な行があります
inline constexpr std::string_view InvalidOptionMessage =
    "\x83I\x83v\x83V\x83\x87\x83\x93\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7";  // オプションが不正です
// The file holds commands the program runs, so one that others can change is refused.
inline constexpr std::string_view WritableByOthersMessage =
    "KOBRI.CFG\x82\xCD\x91\xBC\x82\xCC\x83\x86\x81[\x83U\x81[\x82\xAA\x8F\x91\x82\xAB\x8A\xB7\x82\xA6\x82\xE7"
    "\x82\xEA\x82\xE9\x82\xBD\x82\xDF\x93\xC7\x82\xDD\x82\xDC\x82\xB9\x82\xF1";  // KOBRI.CFGは他のユーザーが書き換えられるため読みません
inline constexpr std::string_view ForeignOwnerMessage =
    "KOBRI.CFG\x82\xCC\x8F\x8A\x97L\x8E\xD2\x82\xAA\x88\xE1\x82\xA4\x82\xBD\x82\xDF\x93\xC7\x82\xDD\x82\xDC"
    "\x82\xB9\x82\xF1";  // KOBRI.CFGの所有者が違うため読みません
// Others may write into the program's own directory: they could put a link there under
// the name of a file the program writes, so it writes nothing there.
inline constexpr std::string_view SharedProgramDirectoryMessage =
    "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x82\xcc\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x82\xcd\x91\xbc\x82\xcc\x83\x86\x81\x5b\x83\x55\x81\x5b\x82"
    "\xaa\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xe9\x82\xbd\x82\xdf\x81\x41\x82\xbb\x82\xb1\x82\xc9\x82\xcd\x89\xbd\x82\xe0\x8f\x91\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // プログラムのディレクトリは他のユーザーが書き込めるため、そこには何も書きません
// The program's own directory is on no drive: KOBRI.CFG is not looked for anywhere else.
inline constexpr std::string_view NoProgramDirectoryMessage =
    "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x82\xcc\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x82\xaa"
    "\x82\xc7\x82\xcc\x83\x68\x83\x89\x83\x43\x83\x75\x82\xc9\x82\xe0\x82\xa0\x82\xe8\x82\xdc\x82\xb9"
    "\x82\xf1";  // プログラムのディレクトリがどのドライブにもありません
// A KOBRI.CFG is read up to these bounds: a real one is a few hundred lines, and a huge
// or endless file must not hold the start-up.
inline constexpr uint32_t MaxConfigurationBytes = 64 * 1024;
inline constexpr uint32_t MaxConfigurationLines = 1000;
inline constexpr std::string_view TooLongMessage =
    "KOBRI.CFG\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81\x46\x90\xe6\x93\xaa\x82\xcc\x31\x30\x30"
    "\x30\x8d\x73\x81\x69\x36\x34\x4b\x42\x81\x6a\x82\xdc\x82\xc5\x82\xf0\x93\xc7\x82\xdd\x82\xdc\x82\xb5"
    "\x82\xbd";  // KOBRI.CFGが長すぎます：先頭の1000行（64KB）までを読みました

// The configuration's own steps of SetUpEnvironment and LoadConfiguration (roof/set_up.h puts
// them in order with the other subsystems' steps): the editor and the start-up, browser
// and program directories from DOS; KOBRI.CFG read into the settings and the rule and
// menu tables, false (its message written) when it cannot be read.
void ReadStartUpEnvironment();
bool ReadConfigurationFile();
// The messages written since the configuration was reset or the count was cleared (the
// file's and the options'): a key is awaited after them, so they are read before the
// screen covers them.
unsigned ConfigurationMessagesWritten();
void ClearConfigurationMessages();
void ApplyCommandLineOptions();
void ApplyOption(std::string_view word);
bool MatchKeywordLine(std::string_view line, std::string_view keyword);
void SplitFirstWord(Text<255>& text, Text<255>& rest);
// a-z to A-Z; both bytes of a double-byte character stay whole.
void UpperCaseText(Text<255>& text);
bool FindLineContaining(platform::dos::TextReader& file, std::string_view key);

}  // namespace kobri
