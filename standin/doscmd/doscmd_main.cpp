// doscmd: the stand-in for the command interpreter that COMSPEC names.
//
//   doscmd /C command line
//
// The arguments after the program's name are joined with blanks into the command tail, as
// DOS hands a program its tail; kobri gives the whole tail as one argument, so its blanks
// arrive as they were. The drive table comes from KOBRI_DRIVES and the current drive and
// directories from KOBRI_CURDIRS (set by kobri for its children; without it, the drive
// whose root holds the host's current directory). The exit status is the last command's.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_services.h"
#include "platform/settings.h"
#include "platform/split.h"
#include "standin/doscmd/shell.h"

extern char** environ;

namespace {

using namespace kobri;
using namespace kobri::standin::doscmd;

constexpr const char* Usage = "usage: doscmd /C command line\n";

// "B:\SUB;A:\;C:\HOME": every drive's directory, the first one's drive current.
void TakeDirectories(platform::dos::DosFiles& files, std::string_view text) {
    bool first = true;
    platform::ForEachPiece(text, ';', [&](std::string_view piece) {
        const std::string item = ToSjis(piece);
        if (item.size() < 2 || item[1] != ':') return;
        files.ChangeDirectory(item);
        if (first) files.SelectDisk(static_cast<uint8_t>((item[0] & ~0x20) - 'A'));
        first = false;
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Over a file-size limit a write fails with EFBIG, which the commands report, instead
    // of the signal ending doscmd with nothing said.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    tail = ToSjis(tail);
    size_t at = tail.find_first_not_of(" \t");
    if (at == std::string::npos || tail.size() < at + 2 || tail[at] != '/' || (tail[at + 1] != 'C' && tail[at + 1] != 'c')) {
        std::fputs(Usage, stderr);
        return 1;
    }
    std::string line = tail.substr(at + 2);
    line.erase(0, line.find_first_not_of(" \t") == std::string::npos ? line.size() : line.find_first_not_of(" \t"));

    const platform::Settings settings = platform::SettingsFromEnvironment();
    char cwd[PATH_MAX];
    platform::dos::DosFiles files(settings.drives, getcwd(cwd, sizeof cwd) ? cwd : "/");
    platform::dos::SetCurrentDosFiles(&files);
    if (const char* dirs = std::getenv(std::string(platform::DosDirectoriesVariable).c_str())) TakeDirectories(files, dirs);

    std::vector<std::string> environment;
    for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
    Shell shell(files, std::move(environment));
    return shell.RunLine(line);
}
