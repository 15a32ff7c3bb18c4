// doscmd's internal commands, with the DOS semantics users know and a Shift-JIS message
// for every refusal. Each returns an exit status: 0 done, 1 refused or failed.
//
//   COPY src [dst]     a file or a wildcard onto a file (several sources are joined) or
//                      into a directory; a file onto itself is refused
//   REN old new        wildcards in both ("*.TXT *.BAK"); onto an existing name refused
//   DEL / ERASE names  wildcards; a whole directory ("DEL DIR", "DEL *.*") only after a
//                      "Y" typed at a terminal: with no terminal to answer, no
//   TYPE file          the file up to its 1Ah byte
//   DIR [names] [/W] [/B]
//   ECHO text          "ECHO." an empty line, a bare ECHO its state
//   CD / CHDIR [path]  a bare CD (or "CD B:") shows the directory
//   X:                 the current drive
//   MD / MKDIR, RD / RMDIR, CLS, SET [NAME=value], PAUSE, EXIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "standin/doscmd/shell.h"

namespace kobri::standin::doscmd {

struct CommandCall {
    std::string rest;                // the text after the command's name
    std::vector<std::string> words;  // the rest in words
    Streams streams;
};

struct InternalCommand {
    std::string_view name;
    int (*run)(Shell& shell, const CommandCall& call);
};

// The command of that (upper-case) name, or nullptr.
const InternalCommand* FindInternalCommand(std::string_view name);
// "B:" alone: the drive change.
bool IsDriveChange(std::string_view text);
int ChangeDrive(Shell& shell, std::string_view text, const Streams& streams);

}  // namespace kobri::standin::doscmd
