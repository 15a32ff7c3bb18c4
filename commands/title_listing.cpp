// `ListTitle`: the results file, the document lookup, and the editor run.
//
// Decisions: an empty results-file name (RESFILE: unset, or expanding to nothing) skips
// the listing and opens the document alone, so no entry is written onto the screen; an
// existing results file is appended to over a closing 1Ah byte, so that the new entry is
// not hidden behind the end of its text; a results file that cannot be read, created or
// written is left as it is, the error file says so, and the editor is still opened. The
// "already listed" test is the substring test of `FindLineContaining` as it stands: a name
// inside a longer name or a title counts as listed. A music name holding a wildcard or a
// path has no document.
#include "commands/title_listing.h"

#include <string>

#include "commands/child_programs.h"
#include "commands/templates.h"
#include "config/configuration.h"
#include "driver/driver_access.h"
#include "driver/polling.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "platform/sjis.h"

namespace kobri {

namespace {

using platform::dos::DosError;

bool IsFound(std::string_view path) {
    platform::dos::FindData found;
    return platform::dos::Files().FindFirst(path, 0, found) == DosError::None;
}

std::string WithoutTrailingBlanks(const Text<255>& text) {
    std::string s(text.view());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The entry's five lines onto the end of the results file (a new one when it is not
// there); false when the file could not be written whole.
bool AppendEntry(std::string_view results, bool exists, std::string_view name) {
    using platform::dos::Links;
    platform::dos::TextWriter out;
    if ((exists ? out.Append(results, Links::Refuse) : out.Create(results, Links::Refuse)) != DosError::None)
        return false;
    out.WriteLine("");
    out.WriteLine("[ " + std::string(name) + " ]");
    out.WriteLine(std::string(TitlePrefix) + WithoutTrailingBlanks(GetMemo(1)));
    out.WriteLine(std::string(ComposerPrefix) + WithoutTrailingBlanks(GetMemo(2)) + std::string(ArrangerPrefix) +
                  WithoutTrailingBlanks(GetMemo(3)));
    out.WriteLine("");
    // The entry goes in whole or not at all: a full disk leaves the file as it was.
    if (out.CloseWhole() == DosError::None) return true;
    if (!exists) platform::dos::Files().Erase(results);
    return false;
}

// Whether the program may write into the directory of `path`: not when others may, who
// could have put a link or a file of their own under any name there.
bool IsOwnDirectory(std::string_view path) {
    const size_t cut = platform::shift_jis::AfterLast(path, "\\:");
    platform::dos::FileTrust trust = platform::dos::FileTrust::ForeignOwner;
    const std::string directory = cut == 0 ? std::string(".") : std::string(path.substr(0, cut));
    return platform::dos::Files().CheckDirectoryTrust(directory, trust) == DosError::None &&
           trust == platform::dos::FileTrust::Trusted;
}

// The results file's trouble, for the user to find in the error file.
void ReportResultsFile(std::string_view results) {
    if (!ErrorFileWritable()) return;
    Text<255> error = start_up_environment.program_directory;
    error.Append(ErrorFileName);
    platform::dos::TextWriter out;
    if (out.Create(error.view(), platform::dos::Links::Refuse) != DosError::None) return;
    out.WriteLine(std::string(ResultsFileMessage) + std::string(results));
    out.Close();
}

// Adds the tune to the results file unless it is listed there already.
void ListInResultsFile(std::string_view results, std::string_view name) {
    if (!IsOwnDirectory(results)) {
        ReportResultsFile(results);
        return;
    }
    const bool exists = IsFound(results);
    if (exists) {
        platform::dos::TextReader in;
        if (in.Open(results) != DosError::None) {
            ReportResultsFile(results);
            return;
        }
        const bool listed = FindLineContaining(in, name);
        in.Close();
        if (listed) return;
    }
    if (!AppendEntry(results, exists, name)) ReportResultsFile(results);
}

}  // namespace

Text<12> FindDocument(std::string_view music_name) {
    const std::string_view base = music_name.substr(0, music_name.find('.'));
    if (base.find_first_of("*?\\/:") != std::string_view::npos) return {};
    for (std::string_view extension : {".DOC", ".TXT"}) {
        const std::string name = std::string(base) + std::string(extension);
        if (name.size() <= 12 && IsFound(name)) return Text<12>(name);
    }
    return {};
}

void ListTitle() {
    const Text<255> results = ExpandTemplate(configuration.results_file.view()).line;
    const Text<12>& name = driverMirror.musicName;
    if (!results.empty()) ListInResultsFile(results.view(), name.view());

    const Text<12> document = FindDocument(name.view());
    Text<255> line = start_up_environment.editor_command;
    if (!document.empty()) {
        line.PushBack(' ');
        line.Append(document.view());
    }
    if (!results.empty()) {
        line.PushBack(' ');
        line.Append(results.view());
    }
    RunFullScreenCommand(line.view());
}

}  // namespace kobri
