// Command lines from both ends: any bytes as a command template must expand within 255
// bytes, and as a doscmd command line must split into commands, redirections and words
// without crashing, every word made only of bytes of the line. A line of internal
// commands only (no program is ever run) is then run by doscmd's interpreter on a drive A
// of its own, beside a link out of the drive and a dangling one: whatever its
// redirections and device names, the file outside stays as it was, nothing is made where
// the dangling link points, no file of a device's name appears, and a word naming an
// existing file (one beginning with "-" among them) reaches a program as a host path.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "commands/templates.h"
#include "core/program_state.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/pc98_system.h"
#include "standin/doscmd/command_line.h"
#include "standin/doscmd/internal_commands.h"
#include "standin/doscmd/programs.h"
#include "standin/doscmd/shell.h"

namespace {

namespace fs = std::filesystem;

std::string MakeTemporaryDirectory(const char* name) {
    std::string pattern = (fs::temp_directory_path() / name).string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct World {
    World() {
        system = std::make_unique<kobri::platform::Pc98System>(kobri::platform::MachineMode::Deterministic,
                                                                kobri::platform::DefaultSettings());
        kobri::platform::SetCurrentSystem(system.get());
        system->dos().SetVariable("TMP", "C:\\TMP");
        system->dos().SetVariable("LONG", std::string(250, 'L'));
        drive = MakeTemporaryDirectory("kobri-fuzz-drive-XXXXXX");
        outside = MakeTemporaryDirectory("kobri-fuzz-outside-XXXXXX");
        null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        // "< CON" and PAUSE read doscmd's standard input: here it has none to wait on.
        if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
    }
    ~World() {
        fs::remove_all(drive);
        fs::remove_all(outside);
        if (null_fd >= 0) ::close(null_fd);
    }
    // The drive as every run finds it.
    void ResetDrive() const {
        std::error_code ec;
        fs::remove_all(drive, ec);
        fs::create_directories(drive + "/SUB", ec);
        fs::create_directories(drive + "/-R", ec);
        for (const char* name : {"A.M", "B.M", "--STOP.M", "-S", "SUB/ONE.M", "Track 00198.m"})
            std::ofstream(drive + "/" + name, std::ios::binary) << name;
        fs::remove_all(outside, ec);
        fs::create_directories(outside, ec);
        std::ofstream(outside + "/VICTIM.TXT", std::ios::binary) << "not yours";
        fs::create_symlink(outside + "/VICTIM.TXT", drive + "/OUT.TXT", ec);
        fs::create_symlink(outside + "/MADE.TXT", drive + "/GONE.TXT", ec);
    }
    std::unique_ptr<kobri::platform::Pc98System> system;
    std::string drive, outside;
    int null_fd = -1;
};

// Only internal commands, drive changes and empty commands: nothing on the host is run.
bool OnlyInternal(const std::vector<kobri::standin::doscmd::CommandPart>& parts) {
    using namespace kobri::standin::doscmd;
    for (const CommandPart& part : parts) {
        if (part.missing_target || IsDriveChange(part.text) || SplitWords(part.text).empty()) continue;
        if (!FindInternalCommand(SplitCommandName(part.text).name)) return false;
    }
    return true;
}

void CheckTree(const World& world) {
    if (ReadFile(world.outside + "/VICTIM.TXT") != "not yours") {
        std::fprintf(stderr, "command_line_fuzz: a file outside the drive was written\n");
        std::abort();
    }
    std::error_code ec;
    if (fs::exists(fs::symlink_status(world.outside + "/MADE.TXT", ec))) {
        std::fprintf(stderr, "command_line_fuzz: a file was made through a dangling link\n");
        std::abort();
    }
    for (auto it = fs::recursive_directory_iterator(world.drive, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (kobri::platform::dos::DeviceOf(name) != kobri::platform::dos::Device::None) {
            std::fprintf(stderr, "command_line_fuzz: a file named like a device: %s\n", name.c_str());
            std::abort();
        }
    }
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "command_line_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    const std::string_view line(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
    // Templates without $C and $F: the file table is not set up here.
    std::string template_text(line);
    for (size_t i = 0; i + 1 < template_text.size(); ++i)
        if (template_text[i] == '$' && (template_text[i + 1] == 'C' || template_text[i + 1] == 'F')) template_text[i + 1] = 'X';
    const kobri::ExpandedCommand expanded = kobri::ExpandTemplate(template_text);
    Check(expanded.line.size() <= 255, "an expansion past 255 bytes");

    using namespace kobri::standin::doscmd;
    size_t text_bytes = 0;
    for (const CommandPart& part : SplitPipeline(std::string_view(reinterpret_cast<const char*>(data), size))) {
        text_bytes += part.text.size();
        for (const std::string& word : SplitWords(part.text)) Check(word.size() <= part.text.size(), "a word longer than its command");
        (void)SplitCommandName(part.text);
    }
    Check(text_bytes <= size, "commands longer than their line");

    // The line run, on a drive of its own.
    const std::string sjis_line(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
    const std::vector<CommandPart> parts = SplitPipeline(sjis_line);
    world.ResetDrive();
    kobri::platform::dos::DosFiles files({{'A', world.drive}}, world.drive);
    Shell shell(files, {"PATH="});
    for (const CommandPart& part : parts)
        for (const std::string& word : SplitWords(part.text)) {
            std::string host;
            std::error_code ec;
            if (word.empty() || !files.DosPathToHost(word, host) || !fs::exists(host, ec)) continue;
            Check(HostArgument(shell, word).front() == '/', "an existing file passed as something else than its path");
        }
    if (OnlyInternal(parts)) {
        shell.RunLine(sjis_line, {world.null_fd, world.null_fd, world.null_fd});
        CheckTree(world);
    }
    return 0;
}
