// pmd: installs the stand-in music driver resident for the machine of KOBRI_MACHINE, or,
// with an option, reports on it or removes it.
//
//   pmd [--version-byte N] [--pdr] [--board N] [--no-rhythm] [--foreground]
//                                                     install (/V:N /P /B:N /N /G)
//   pmd --status                                                 is it resident?  (/S)
//   pmd --remove [--force]                                       remove it        (/R /F)
//
// Installing detaches (setsid, inherited descriptors closed) and returns once the driver
// answers on its socket, saying in one line how the music will be heard (the output and its
// latency, or that it plays silently and why); --foreground keeps it in this process (for
// benchmarks).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/driver_socket.h"
#include "platform/machine_dir.h"
#include "platform/settings.h"
#include "standin/cli/options.h"
#include "standin/pmd/audio_out.h"
#include "standin/pmd/driver_daemon.h"

namespace {

using namespace kobri;
namespace dp = driver_protocol;

constexpr const char* Usage =
    "usage: pmd [--version-byte N] [--pdr] [--board 0|1|4] [--no-rhythm] [--foreground]\n"
    "       pmd --status\n"
    "       pmd --remove [--force]\n"
    "Options may be given in any case and in DOS form (/V:48h /P /B:4 /N /G /S /R /F).\n"
    "--no-rhythm: part K's drums only on the SSG, not also on the chip's rhythm sounds.\n"
    "Numbers are decimal, or hexadecimal as 48h, 0x48 or &H48 (the version byte of PMD 4.8 is 48h).\n";

// Returns 1 so that a caller can write "return Fail(...)" and pass the exit code straight on.
// Command line mistakes do not come through here: main prints those itself and returns 2.
int Fail(const std::string& message) {
    std::fprintf(stderr, "pmd: %s\n", message.c_str());
    return 1;
}

// Closes every descriptor but the ones we keep: a daemon holds nothing of its parent's.
void CloseInherited(int keep) {
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    // An unlimited or very large limit is cut to 65536, so the loop below stays short. A limit of
    // 1024 makes it try 3 to 1023.
    const int top = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536 ? 65536 : static_cast<int>(limit.rlim_cur);
    for (int fd = 3; fd < top; ++fd)
        if (fd != keep) close(fd);
    // Descriptors 0 to 2 are pointed at /dev/null rather than left closed; otherwise the next
    // files opened would take those numbers, and stray output would land in them.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // If a standard descriptor was closed on entry, open may have returned 0, 1 or 2 itself;
        // closing it then would undo the dup2 just made.
        if (null > 2) close(null);
    }
}

void SayHowItIsHeard(const std::string& machine_dir);

int Install(std::string machine_dir, standin::DriverOptions options, bool foreground) {
    // The daemon works from "/": a relative directory is taken from here.
    if (!machine_dir.empty() && machine_dir.front() != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return Fail("cannot tell the current directory");
        machine_dir = std::string(cwd) + "/" + machine_dir;
    }
    if (foreground) {
        platform::MachineDir dir;
        std::string error;
        if (platform::MachineDir::Open(machine_dir, dir, &error) != platform::MachineDirStatus::Ok) return Fail(error);
        standin::DriverDaemon daemon(std::move(dir), options);
        bool resident = false;
        if (!daemon.Setup(error, resident)) return Fail(error);
        std::printf("pmd: resident in %s (pid %d)\n", machine_dir.c_str(), static_cast<int>(getpid()));
        std::fflush(stdout);
        daemon.Run();
        return 0;
    }
    int report[2];
    if (pipe(report) != 0) return Fail("cannot create a pipe");
    const pid_t child = fork();
    if (child < 0) return Fail("cannot fork");
    if (child == 0) {
        close(report[0]);
        setsid();
        // A second fork: the daemon is no session leader and can never take a terminal.
        const pid_t daemon_pid = fork();
        if (daemon_pid != 0) _exit(daemon_pid < 0 ? 1 : 0);
        CloseInherited(report[1]);
        if (chdir("/") != 0) _exit(1);
        platform::MachineDir dir;
        std::string error;
        bool resident = false;
        if (platform::MachineDir::Open(machine_dir, dir, &error) != platform::MachineDirStatus::Ok) {
            (void)!write(report[1], error.data(), error.size());
            _exit(1);
        }
        standin::DriverDaemon daemon(std::move(dir), options);
        if (!daemon.Setup(error, resident)) {
            (void)!write(report[1], error.data(), error.size());
            _exit(1);
        }
        (void)!write(report[1], "", 1);  // a lone 0 byte: answering
        close(report[1]);
        daemon.Run();
        _exit(0);
    }
    close(report[1]);
    int status = 0;
    waitpid(child, &status, 0);
    std::string answer;
    char buffer[256];
    for (;;) {
        const ssize_t n = read(report[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(report[0]);
    if (answer.size() == 1 && answer[0] == 0) {
        SayHowItIsHeard(machine_dir);
        return 0;
    }
    return Fail(answer.empty() ? "the driver did not start" : answer);
}

// Connects and greets; -1 with `result` saying why. The socket decides, not the lock: a
// driver whose lock file was deleted is still reached (and it takes a lock again soon).
int Connect(const platform::MachineDir& dir, platform::GreetResult& result) {
    dp::HelloReply hello;
    return platform::GreetDriver(dir, 0, hello, result, 2000);
}

// The refusal of a program that got no connection.
int Unreached(const platform::MachineDir& dir, platform::GreetResult result) {
    // Turns the greeting's result into a message; every path returns exit code 1.
    if (result == platform::GreetResult::Busy) return Fail(platform::DriverBusyText);
    if (result == platform::GreetResult::NoAnswer) return Fail("the driver does not answer");
    return Fail("not resident in " + dir.path());
}

// The driver's account of itself; false when it gives none (`fd` is closed either way).
bool AskStatus(int fd, dp::StatusReply& status) {
    std::vector<uint8_t> buffer;
    size_t bytes = 0;
    dp::MessageHeader header;
    const bool ok = platform::Send(fd, dp::MessageType::Status, 2, char{0}) &&
                    platform::ReceivePacket(fd, buffer, bytes, header, 2000) == platform::ReceiveResult::Message &&
                    dp::ParsePayload(buffer.data(), bytes, status);
    close(fd);
    status.sound[sizeof status.sound - 1] = 0;
    return ok;
}

bool Heard(const dp::StatusReply& status) {
    return std::strncmp(status.sound, "none", 4) != 0 && std::strncmp(status.sound, "off", 3) != 0;
}

// How the music will be heard, in one line: "sound: PulseAudio, 35 ms", or silence and why.
std::string SoundLine(const dp::StatusReply& status) {
    const std::string sound = status.sound;
    if (Heard(status))
        return "sound: " + sound + (status.sound_latency_ms ? ", " + std::to_string(status.sound_latency_ms) + " ms" : "");
    // "none (why)" or "off (why)".
    const size_t open = sound.find('(');
    std::string why = open == std::string::npos ? sound : sound.substr(open + 1, sound.size() - open - 2);
    constexpr std::string_view NoDevice = "no sound device: ";
    if (why.rfind(NoDevice, 0) == 0) why.erase(0, NoDevice.size());
    return std::string(sound.rfind("off", 0) == 0 ? "sound off" : "no sound device") + ": playing silently (" + why + ")";
}

// Said once the driver answers: the latency is the one the output reports after the first
// ticks have reached it (a moment; without it the line goes without the figure).
void SayHowItIsHeard(const std::string& machine_dir) {
    platform::MachineDir dir;
    if (platform::MachineDir::Open(machine_dir, dir) != platform::MachineDirStatus::Ok) return;
    dp::StatusReply status;
    for (int attempt = 0; attempt < 100; ++attempt) {
        platform::GreetResult result;
        dp::HelloReply hello;
        const int fd = platform::GreetDriver(dir, 0, hello, result, 2000);
        if (fd < 0 || !AskStatus(fd, status)) return;
        if (!Heard(status) || status.sound_latency_ms != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("pmd: %s\n", SoundLine(status).c_str());
    std::fflush(stdout);
}

int Status(const platform::MachineDir& dir) {
    platform::GreetResult result;
    const int fd = Connect(dir, result);
    if (fd < 0 && result == platform::GreetResult::NotResident) {
        std::printf("pmd: not resident in %s\n", dir.path().c_str());
        return 1;
    }
    if (fd < 0) return Unreached(dir, result);
    auto status = std::make_unique<dp::StatusReply>();
    if (!AskStatus(fd, *status)) return Fail("the driver does not answer");
    std::printf("pmd: resident in %s (pid %u), version byte %02Xh, board %u, PDR %s, %u program%s attached%s\n",
                dir.path().c_str(), status->driver_pid, status->version_byte, status->board,
                status->pdr ? "on" : "off", status->clients, status->clients == 1 ? "" : "s",
                status->hook_held ? ", FM-timer hook held" : "");
    std::printf("pmd: sound %s", status->sound);
    if (Heard(*status))
        std::printf(", latency %u ms, %u underrun%s", status->sound_latency_ms, status->sound_underruns,
                    status->sound_underruns == 1 ? "" : "s");
    std::printf("\n");
    status->media[sizeof status->media - 1] = 0;
    std::printf("pmd: media controls %s\n", status->media);
    return 0;
}

// Asks the driver to go, then waits until its lock is free, so that a new install can follow
// directly.
int Remove(const platform::MachineDir& dir, bool force) {
    platform::GreetResult result;
    const int fd = Connect(dir, result);
    if (fd < 0) return Unreached(dir, result);
    std::vector<uint8_t> buffer;
    size_t bytes = 0;
    dp::MessageHeader header;
    dp::RemoveReply reply;
    const bool ok = platform::Send(fd, dp::MessageType::Remove, 2, dp::Remove{static_cast<uint8_t>(force)}) &&
                    platform::ReceivePacket(fd, buffer, bytes, header, 2000) == platform::ReceiveResult::Message &&
                    dp::ParsePayload(buffer.data(), bytes, reply);
    // After an accepted removal the connection stays open on purpose: the wait below uses its
    // closing as the sign that the driver is ending.
    if (!ok || reply.status == dp::RemoveStatus::HookHeld) close(fd);
    if (!ok) return Fail("the driver does not answer");
    if (reply.status == dp::RemoveStatus::HookHeld)
        return Fail("a program still holds the FM-timer hook; end it first, or give --force");
    // Return only once it is really gone: our connection closed by its end, its lock released.
    while (platform::ReceivePacket(fd, buffer, bytes, header, 2000) == platform::ReceiveResult::Message) {
    }
    close(fd);
    // Up to 200 looks 10 ms apart, about two seconds. The loop also ends when time runs out, hence
    // the further look after it.
    for (int i = 0; i < 200 && platform::DriverLockHeld(dir); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (platform::DriverLockHeld(dir)) return Fail("the driver did not end");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<standin::cli::OptionForm> forms = {
        {"version-byte", 'V', true}, {"pdr", 'P', false},    {"board", 'B', true}, {"foreground", 'G', false},
        {"status", 'S', false},      {"remove", 'R', false}, {"force", 'F', false}, {"help", '?', false},
        {"no-rhythm", 'N', false},
    };
    std::string error;
    const auto parsed = standin::cli::ParseOptions({argv + 1, argv + argc}, forms, error);
    if (!parsed) {
        std::fprintf(stderr, "pmd: %s\n%s", error.c_str(), Usage);
        return 2;
    }
    standin::DriverOptions options;
    bool status = false, remove = false, force = false, foreground = false;
    for (const auto& o : *parsed) {
        if (o.name.empty()) {
            std::fprintf(stderr, "pmd: unexpected argument %s\n%s", o.value.c_str(), Usage);
            return 2;
        }
        if (o.name == "help") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (o.name == "version-byte" || o.name == "board") {
            const auto v = standin::cli::ParseNumber(o.value);
            if (!v || *v < 0 || *v > 255) {
                std::fprintf(stderr, "pmd: --%s wants a number from 0 to 255\n", std::string(o.name).c_str());
                return 2;
            }
            (o.name == "board" ? options.board : options.version_byte) = static_cast<uint8_t>(*v);
        }
        if (o.name == "pdr") options.pdr = true;
        if (o.name == "no-rhythm") options.rhythm_layer = false;
        if (o.name == "status") status = true;
        if (o.name == "remove") remove = true;
        if (o.name == "force") force = true;
        if (o.name == "foreground") foreground = true;
    }
    std::string settings_error;
    const platform::Settings settings = platform::SettingsFromEnvironment(&settings_error);
    if (!status && !remove) {
        // Said at once: the daemon's own account of it reaches only --status.
        const char* sound = std::getenv("KOBRI_SOUND");
        if (sound && !standin::AudioOut::IsKnownSetting(sound))
            std::fprintf(stderr,
                         "pmd: KOBRI_SOUND=%s is not a known output (off, auto, pulse, alsa, alsa:DEVICE); the "
                         "driver plays silently\n",
                         sound);
        return Install(settings.machine_dir, options, foreground);
    }
    platform::MachineDir dir;
    if (platform::MachineDir::Open(settings.machine_dir, dir, &error) != platform::MachineDirStatus::Ok) return Fail(error);
    return status ? Status(dir) : Remove(dir, force);
}
