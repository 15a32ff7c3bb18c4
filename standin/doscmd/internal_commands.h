// doscmd's internal commands, with the DOS semantics users know and a Shift-JIS message
// for every refusal. Each returns an exit status: 0 done, 1 refused or failed.
//
// Choices of ours where DOS differs:
// - COPY writes each destination as a new file beside it (a hidden ".doscmd-copy-*") and
//   puts it in the destination's place only once it is whole, with the old file's
//   permissions; a write that fails (a full disk, a size limit: doscmd ignores SIGXFSZ)
//   removes it, says why, and the old file stays. DOS wrote into the destination and
//   could leave it cut short. A signal that ends doscmd removes the new file too.
// - COPY refuses the whole command when any destination is any of its sources ("COPY
//   *.M ALL.M" with ALL.M among them); DOS copied the others first, over ALL.M.
// - A destination named by the source's own alias ("C:\\X\\TRAC~PM2.M" for a copy of
//   "Track 00198.m") is the source's host name in that directory, never another file
//   whose alias reads the same there. On DOS a name is a name; here an alias is not.
// - CON, NUL, PRN, AUX and COM1-COM4 (any extension) are devices in every directory: CON
//   doscmd's standard output, NUL nothing, the others refused ("このデバイスは使えません");
//   no file of such a name is made.
//
//   COPY src [dst]     a file or a wildcard onto a file (several sources are joined) or
//                      into a directory, or onto CON (shown) or NUL; a copy with any
//                      source as a destination is refused before anything is written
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
