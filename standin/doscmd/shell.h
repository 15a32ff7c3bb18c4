// doscmd's interpreter: one DOS command line at a time, with its pipes and redirections,
// the internal commands (internal_commands.h) and the programs found on PATH
// (programs.h). It sees files through the platform's drive table and name layer, so its
// names are the names kobri shows.
//
// A redirection reaches only files of the drives: a link out of them, or one that points
// nowhere, is refused as TYPE and COPY refuse it, and a new name is made only where
// nothing stands. CON is doscmd's own standard input or output, NUL nothing; PRN, AUX and
// COM1-COM4 are refused with a message. doscmd ignores SIGXFSZ (a size limit is an error
// it reports); the programs it runs get the default back.
//
// Output is DOS text (Shift-JIS, CR LF). Where it reaches the host (a terminal, or a pipe
// into the next command, whose reader is a host program: "TYPE SONG.DOC | LESS") it is
// UTF-8, the host's text; files get the bytes as DOS has them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"

namespace kobri::standin::doscmd {

struct Streams {
    int in = 0;
    int out = 1;
    int err = 2;
};

class Shell {
public:
    // `environment`: "NAME=value" in host text, as the process got it.
    Shell(platform::dos::DosFiles& files, std::vector<std::string> environment);

    // Runs one command line (Shift-JIS); returns the exit status of its last command.
    int RunLine(std::string_view line, Streams streams = {});

    platform::dos::DosFiles& files() { return files_; }

    // DOS text to a descriptor; `Line` adds CR LF.
    void Write(int fd, std::string_view sjis);
    void Line(int fd, std::string_view sjis);

    // The environment, host text.
    const std::vector<std::string>& environment() const { return environment_; }
    std::string Variable(std::string_view name) const;
    void SetVariable(std::string_view name, std::string_view value);  // empty value removes

    // "X:\PATH" of the current directory of `drive` (0 = current, 1 = A).
    std::string CurrentDirectoryText(uint8_t drive = 0);
    // The host directory of the DOS current directory (where programs start).
    std::string HostCurrentDirectory();

    void RequestExit() { exit_requested_ = true; }

private:
    int RunPart(std::string_view text, Streams streams);
    void Flush(int fd);
    // Keeps the first write failure of `fd` (0: none) for the command's end.
    void Written(int fd, int error);
    int Redirect(const struct CommandPart& part, Streams& streams, std::vector<int>& opened);

    platform::dos::DosFiles& files_;
    std::vector<std::string> environment_;
    std::map<int, std::string> pending_;  // a Shift-JIS lead byte waiting for its trail, per descriptor
    std::vector<int> host_pipes_;          // the pipes of the running line
    std::map<int, int> write_errors_;      // the first failed write's errno, per descriptor
    bool exit_requested_ = false;
};

// Host text to DOS text and back, for arguments and names at the host boundary.
std::string ToSjis(std::string_view utf8);
std::string ToUtf8(std::string_view sjis);

}  // namespace kobri::standin::doscmd
