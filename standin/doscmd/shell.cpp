#include "standin/doscmd/shell.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_names.h"
#include "platform/sjis_utf8.h"
#include "platform/write_all.h"
#include "standin/doscmd/command_line.h"
#include "standin/doscmd/internal_commands.h"
#include "standin/doscmd/messages.h"
#include "standin/doscmd/programs.h"

namespace kobri::standin::doscmd {

namespace {

using platform::dos::DosError;

using platform::WriteAll;

}  // namespace

namespace {

// Plain ASCII is the same text on both sides: no converter is loaded for it (loading one
// costs a child a few milliseconds, and most command lines are ASCII).
bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string ToSjis(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    std::string sjis;
    if (platform::Utf8ToSjis(utf8, sjis)) return sjis;
    return std::string(utf8);  // not UTF-8 (or nothing to map): the bytes as given
}

std::string ToUtf8(std::string_view sjis) { return IsAscii(sjis) ? std::string(sjis) : platform::SjisToUtf8String(sjis); }

Shell::Shell(platform::dos::DosFiles& files, std::vector<std::string> environment)
    : files_(files), environment_(std::move(environment)) {}

void Shell::Write(int fd, std::string_view sjis) {
    const bool host_text = ::isatty(fd) || std::find(host_pipes_.begin(), host_pipes_.end(), fd) != host_pipes_.end();
    if (!host_text) return Written(fd, WriteAll(fd, sjis));
    // A lead byte at the end waits for its trail in the next write.
    std::string text = pending_[fd];
    text.append(sjis);
    size_t whole = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (platform::dos::IsLeadByte(static_cast<uint8_t>(text[i]))) {
            if (i + 1 >= text.size()) break;
            ++i;
        }
        whole = i + 1;
    }
    pending_[fd] = text.substr(whole);
    Written(fd, WriteAll(fd, ToUtf8(std::string_view(text).substr(0, whole))));
}

void Shell::Written(int fd, int error) {
    if (error != 0 && !write_errors_.contains(fd)) write_errors_[fd] = error;
}

void Shell::Flush(int fd) {
    const auto it = pending_.find(fd);
    if (it == pending_.end()) return;
    Written(fd, WriteAll(fd, ToUtf8(it->second)));
    pending_.erase(it);
}

void Shell::Line(int fd, std::string_view sjis) {
    Write(fd, sjis);
    Write(fd, "\r\n");
}

std::string Shell::Variable(std::string_view name) const {
    for (const std::string& e : environment_)
        if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
            return e.substr(name.size() + 1);
    return {};
}

void Shell::SetVariable(std::string_view name, std::string_view value) {
    std::erase_if(environment_, [&](const std::string& e) {
        return e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=';
    });
    if (!value.empty()) environment_.push_back(std::string(name) + "=" + std::string(value));
}

std::string Shell::CurrentDirectoryText(uint8_t drive) {
    const uint8_t d = drive == 0 ? files_.CurrentDrive() : static_cast<uint8_t>(drive - 1);
    Text<255> path;
    files_.GetCurrentDirectory(static_cast<uint8_t>(d + 1), path);
    std::string text{static_cast<char>('A' + d), ':', '\\'};
    text += path.view();
    return text;
}

std::string Shell::HostCurrentDirectory() {
    std::string host;
    if (files_.DosPathToHost(CurrentDirectoryText(), host)) return host;
    return "/";
}

int Shell::RunLine(std::string_view line, Streams streams) {
    const std::vector<CommandPart> parts = SplitPipeline(line);
    int status = 0;
    int pipe_in = -1;
    for (size_t i = 0; i < parts.size() && !exit_requested_; ++i) {
        const CommandPart& part = parts[i];
        Streams s = streams;
        if (pipe_in >= 0) s.in = pipe_in;
        // DOS pipes through a file: the whole output of one command, then the next.
        int pipe_out = -1;
        if (i + 1 < parts.size()) {
            pipe_out = ::memfd_create("doscmd-pipe", MFD_CLOEXEC);
            if (pipe_out >= 0) {
                s.out = pipe_out;
                host_pipes_.push_back(pipe_out);
            }
        }
        std::vector<int> opened;
        if (part.missing_target) {
            Line(s.err, message::SyntaxError);
            status = 1;
        } else if (Redirect(part, s, opened) == 0) {
            status = RunPart(part.text, s);
        } else {
            status = 1;
        }
        // A redirected file that could not take the output (a full disk, a size limit):
        // said, and the command failed, where DOS would have dropped the text unsaid.
        for (int fd : opened) {
            if (const auto failed = write_errors_.find(fd); failed != write_errors_.end()) {
                Line(s.err, message::WriteFailure(failed->second));
                status = 1;
                write_errors_.erase(failed);
            }
            ::close(fd);
        }
        if (pipe_in >= 0) ::close(pipe_in);
        pipe_in = -1;
        if (pipe_out >= 0) {
            Flush(pipe_out);
            std::erase(host_pipes_, pipe_out);
            ::lseek(pipe_out, 0, SEEK_SET);
            pipe_in = pipe_out;
        }
    }
    if (pipe_in >= 0) ::close(pipe_in);
    return status;
}

int Shell::Redirect(const CommandPart& part, Streams& streams, std::vector<int>& opened) {
    for (const Redirection& r : part.redirections) {
        const bool input = r.kind == RedirectionKind::Input;
        int fd = -1;
        switch (platform::dos::DeviceOfPath(r.target)) {
        case platform::dos::Device::Console:
            // The console is where doscmd's own input comes from and its output goes.
            (input ? streams.in : streams.out) = input ? STDIN_FILENO : STDOUT_FILENO;
            continue;
        case platform::dos::Device::Null:
            fd = ::open("/dev/null", (input ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            break;
        case platform::dos::Device::None: {
            // Appending even for ">": a file the caller shares with this one (the program's
            // error file, given to a silent child as its standard error too) gets both
            // writers' text in order.
            const int flags = input ? O_RDONLY : O_WRONLY | O_CREAT | O_APPEND;
            const DosError e = files_.OpenDescriptor(r.target, flags, fd);
            if (e != DosError::None) fd = -1;
            break;
        }
        default:
            Line(streams.err, message::DeviceUnavailable);
            return 1;
        }
        if (fd < 0) {
            Line(streams.err, input ? message::FileNotFound : message::CannotCreateFile);
            return 1;
        }
        // ">" empties the file, but only one that holds something: emptying makes some file
        // systems write out what follows at the close, and the error file a silent child
        // writes to is made empty for it.
        struct stat st {};
        if (r.kind == RedirectionKind::Output && ::fstat(fd, &st) == 0 && st.st_size > 0 && S_ISREG(st.st_mode))
            (void)!::ftruncate(fd, 0);
        opened.push_back(fd);
        (input ? streams.in : streams.out) = fd;
    }
    return 0;
}

int Shell::RunPart(std::string_view text, Streams streams) {
    if (IsDriveChange(text)) return ChangeDrive(*this, text, streams);
    const NamedCommand named = SplitCommandName(text);
    if (const InternalCommand* command = FindInternalCommand(named.name)) {
        CommandCall call;
        call.rest = named.rest;
        call.words = SplitWords(named.rest);
        call.streams = streams;
        return command->run(*this, call);
    }
    std::vector<std::string> words = SplitWords(text);
    if (words.empty()) return 0;
    // "PMP/S": the switch glued to the name is the first argument.
    const size_t slash = words[0].find('/', 1);
    if (words[0][0] != '/' && slash != std::string::npos) {
        words.insert(words.begin() + 1, words[0].substr(slash));
        words[0].resize(slash);
    }
    return RunProgram(*this, words, streams);
}

}  // namespace kobri::standin::doscmd
