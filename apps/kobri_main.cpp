// kobri: the program's entry point on the host. Installs the host's services, reads the
// settings, builds the host system, puts the terminal around it, watches for a host quit,
// and runs the program.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "config/configuration.h"
#include "core/program_state.h"
#include "platform/address_map.h"
#include "platform/dos_files.h"
#include "platform/driver_interface.h"
#include "platform/host/host_program.h"
#include "platform/host/host_quit.h"
#include "platform/host/start_up_wait.h"
#include "platform/memory.h"
#include "platform/pc98_system.h"
#include "platform/settings.h"
#include "platform/sjis_utf8.h"
#include "roof/set_up.h"
#include "roof/startup.h"

namespace {

// The program's path as it was started: argument 0 made absolute, symbolic links kept (the
// program directory is where the user put kobri). Empty when argument 0 names no
// directory (found through PATH): the system then takes the executable's own path.
std::string StartedPath(const char* argv0) {
    const std::string path = argv0 ? argv0 : "";
    if (path.find('/') == std::string::npos) return {};
    if (path.front() == '/') return std::filesystem::path(path).lexically_normal().string();
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return {};
    return (std::filesystem::path(cwd) / path).lexically_normal().string();
}

// How the user reaches the loader: "pmp" when the shell finds it, else its path beside kobri
// (a build directory nobody put on PATH).
std::string LoaderCommand() {
    const char* path = std::getenv("PATH");
    for (std::string_view dirs = path ? path : ""; !dirs.empty();) {
        const size_t colon = std::min(dirs.find(':'), dirs.size());
        const std::string dir(dirs.substr(0, colon));
        if (!dir.empty() && access((dir + "/pmp").c_str(), X_OK) == 0) return "pmp";
        dirs.remove_prefix(std::min(colon + 1, dirs.size()));
    }
    std::error_code error;
    const auto beside = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "pmp";
    return !error && access(beside.c_str(), X_OK) == 0 ? beside.string() : "pmp";
}

// After the program's own last words: the music the driver goes on playing, and how it is
// stopped, in one line. Nothing when the driver is gone or nothing plays.
void SayWhatStillPlays(kobri::platform::Pc98System& system) {
    using namespace kobri;
    platform::HostDriver* driver = system.host_driver();
    if (!driver || !driver->resident()) return;
    platform::Memory& memory = system.machine().memory();
    const auto work = [&](uint16_t field) {
        return memory.ReadByte(address_map::DriverSegment, static_cast<uint16_t>(layout::DriverWorkBase + field));
    };
    if (work(layout::work::PlayState) == 0xFF) return;
    std::string name;
    for (uint16_t k = 0; k + 1 < layout::work::FileNameBytes; ++k) {
        const uint8_t c = work(static_cast<uint16_t>(layout::work::FileName + k));
        if (c == 0) break;
        name += static_cast<char>(c);
    }
    const bool paused = (work(layout::work::Pause) & 1) != 0;
    name = name.empty() ? "The tune" : "The tune " + platform::SjisToUtf8String(name);
    std::printf("%s %s in the resident driver: `%s --stop` stops it (q inside kobri stops it and quits).\n",
                name.c_str(), paused ? "is paused" : "is still playing", LoaderCommand().c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kobri::platform;
    std::string error;
    Settings settings = SettingsFromEnvironment(&error);
    bool warned = !error.empty();
    for (size_t start = 0; start < error.size();) {
        const size_t end = std::min(error.find('\n', start), error.size());
        std::fprintf(stderr, "kobri: %.*s\n", static_cast<int>(end - start), error.c_str() + start);
        start = end + 1;
    }

    // Over a file-size limit a write fails with EFBIG, which the file's writer handles
    // (the old file is kept), instead of the signal ending the program. Children get the
    // default back.
    std::signal(SIGXFSZ, SIG_IGN);
    // Before any thread starts, so that every thread inherits the blocked signals.
    HostQuitWatcher quit;
    quit.BlockSignals();

    // The host's services to the machine: the resident driver, the terminal.
    host::HostBackEnds host;
    SetHostServices(&host);
    int exit_code = 1;
    {
        Pc98System system(MachineMode::Host, std::move(settings));
        SetCurrentSystem(&system);
        // The program's records and its data in the program segment start as loaded: the
        // mouse's first install sets the pointer's position and limits only from that state.
        kobri::ResetProgramState();
        if (const std::string started = StartedPath(argv[0]); !started.empty())
            system.dos().set_program_host_path(started);
        // Host text, like every other: the program reads and shows it as Shift-JIS.
        for (int i = 1; i < argc; ++i) kobri::commandLineArguments.emplace_back(HostTextToSjis(argv[i]));
        // The terminal: the screen drawn and the input read on its own thread.
        if (const dos::DosFiles* files = dos::CurrentDosFiles(); files && !files->start_up_notice().empty()) {
            std::fprintf(stderr, "kobri: %s\n", files->start_up_notice().c_str());
            warned = true;
        }
        std::fflush(stderr);
        // The warnings are read before the screen covers them.
        if (!warned || host::WaitForKeyAfterWarnings() != host::StartUpWait::EndNow) {
            host::TerminalSession terminal(system);
            quit.Start(system.machine());
            exit_code = kobri::StartUp();
            // The threads go before the machine does.
            quit.Stop();
        }
        if (exit_code == 0) SayWhatStillPlays(system);
        SetCurrentSystem(nullptr);
    }
    SetHostServices(nullptr);
    if (!host.driver_refusal().empty()) std::fprintf(stderr, "kobri: %s\n", host.driver_refusal().c_str());
    return exit_code;
}
