// pmp: the loader and remote control of the stand-in driver.
//
//   pmp FILE      check the music file and have the driver play it
//   pmp --stop    stop the music                          (/S)
//   pmp --fade    fade the music out                      (/F)
//   pmp --status  file name, memos, play state, measure   (/I)
//   pmp --render OUT.WAV [--seconds N] FILE
//                 render the file to a WAV file without the driver or a sound device
//   pmp --vgm OUT.VGM [--seconds N] FILE
//                 the same render as a VGM file: the chip's register writes, timed
//
// A file that cannot be played (missing, unreadable, not a regular file, too large for the
// music buffer, malformed) is refused with a message and exit code 1, and the driver goes
// on playing what it played. The driver is told the file's DOS name (function 21h), by the
// name the user gave it (a symbolic link's own). The driver's texts are shown with their
// control characters escaped.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dos_files.h"
#include "platform/driver_socket.h"
#include "platform/machine_dir.h"
#include "platform/settings.h"
#include "standin/cli/options.h"
#include "platform/driver_interface.h"
#include "standin/driver_core/music_image.h"
#include "standin/sound/render.h"
#include "standin/sound/vgm_writer.h"

namespace {

using namespace kobri;
namespace dp = driver_protocol;

constexpr const char* Usage =
    "usage: pmp FILE | --stop | --fade | --status | --render OUT.WAV [--seconds N] FILE\n"
    "       | --vgm OUT.VGM [--seconds N] FILE\n"
    "Options may be given in any case and in DOS form (/S /F /I).\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "pmp: %s\n", message.c_str());
    return 1;
}

// The name the driver shows for the file: the last component of its DOS path through the
// drive table (the same name, or alias, that kobri lists); with no drive reaching it, the
// upper-cased host name, at most 12 characters.
std::string DosNameOf(const platform::Settings& settings, const std::string& absolute) {
    char cwd[4096];
    platform::dos::DosFiles files(settings.drives, getcwd(cwd, sizeof cwd) ? cwd : "/");
    Text<255> dos_path;
    std::string base;
    if (files.HostPathToDos(absolute, dos_path)) {
        const std::string path(dos_path.view());
        base = path.substr(path.find_last_of('\\') + 1);
    } else {
        base = absolute.substr(absolute.find_last_of('/') + 1);
        for (char& c : base)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (base.size() > 12) base.resize(12);
    return base;
}

// Shift-JIS from the driver, shown in the host's UTF-8.
std::string ToUtf8(const char* sjis) {
    std::string in = sjis, out;
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter: the ASCII part alone, the rest marked.
        for (char& c : in)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        return in;
    }
    out.resize(in.size() * 4 + 4);
    char* src = in.data();
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    while (src_left > 0) {
        if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) break;
        // Not mappable: one replacement mark, and on.
        ++src;
        --src_left;
        if (dst_left > 0) {
            *dst++ = '?';
            --dst_left;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - dst_left);
    return out;
}

// Text from the driver made safe for the terminal: a title is data, never a command to the
// terminal, so control characters (C0, DEL, C1) are shown as escapes.
std::string Printable(const std::string& utf8) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        unsigned code = 0x100;  // none
        if (c < 0x20 || c == 0x7F) {
            code = c;
        } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0 &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80) {
            code = static_cast<unsigned char>(utf8[++i]);
        }
        if (code == 0x100) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        out += code < 0x80 ? "\\x" : "\\u00";
        out.push_back(Hex[code >> 4]);
        out.push_back(Hex[code & 15]);
    }
    return out;
}

// `path` made absolute through its directory alone: a symbolic link keeps the name the
// user gave it, as the file list shows it.
std::string AbsoluteAsNamed(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    char resolved[4096];
    if (base.empty() || base == "." || base == ".." || !realpath(dir.c_str(), resolved))
        return realpath(path.c_str(), resolved) ? resolved : path;
    const std::string parent = resolved;
    return parent + (parent.ends_with('/') ? "" : "/") + base;
}

class Connection {
public:
    explicit Connection(const platform::MachineDir& dir) {
        dp::HelloReply hello;
        fd_ = platform::GreetDriver(dir, 0, hello, result_, 5000);
    }
    ~Connection() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    platform::GreetResult result() const { return result_; }
    int fd() const { return fd_; }
    bool Receive(dp::MessageType want) {
        dp::MessageHeader header;
        return platform::ReceivePacket(fd_, buffer_, bytes_, header, 5000) == platform::ReceiveResult::Message &&
               header.type == want;
    }
    template <typename T>
    bool Payload(T& out) const { return dp::ParsePayload(buffer_.data(), bytes_, out); }
    bool Call(DriverFunction function, uint8_t al, RegisterBlock& r) {
        r.set_ah(static_cast<uint8_t>(function));
        r.set_al(al);
        return platform::Send(fd_, dp::MessageType::Request, 2, dp::Request{r}) && Receive(dp::MessageType::Reply);
    }

private:
    int fd_ = -1;
    platform::GreetResult result_ = platform::GreetResult::NotResident;
    std::vector<uint8_t> buffer_;
    size_t bytes_ = 0;
};

// Reads a music file for the driver; on failure returns false with the message in `error`.
bool ReadMusicFile(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    // Opened without blocking and checked before reading: a FIFO named like a tune must
    // not hang us.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + (errno == ENOENT ? "no such file" : std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = path + ": not a regular file";
        return false;
    }
    if (st.st_size > static_cast<off_t>(layout::MusicCapacity)) {
        close(fd);
        error = path + ": too large for the music buffer (" + std::to_string(st.st_size) + " bytes, at most " +
                std::to_string(layout::MusicCapacity) + ")";
        return false;
    }
    image.assign(static_cast<size_t>(st.st_size), 0);
    size_t got = 0;
    while (got < image.size()) {
        const ssize_t n = read(fd, image.data() + got, image.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != image.size()) {
        error = path + ": cannot be read";
        return false;
    }
    const standin::ImageCheck check = standin::ValidateMusicImage(image, layout::MusicCapacity);
    if (!check.ok) {
        error = path + ": " + check.message;
        return false;
    }
    return true;
}

// Memo string `index` of the tune (music_image.h's numbering), empty when it has none.
std::string MemoOf(const standin::MusicImage& image, int index) {
    std::string text;
    if (const auto at = image.MemoString(index))
        for (uint32_t i = *at; image.Inside(i) && image.At(i) != 0; ++i) text.push_back(static_cast<char>(image.At(i)));
    return text;
}

bool WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

int Render(const std::string& out, const std::string& seconds, const std::string& path, bool vgm) {
    double length = 0;
    if (!seconds.empty()) {
        char* end = nullptr;
        length = std::strtod(seconds.c_str(), &end);
        if (!end || *end || !(length > 0) || length > standin::sound::MaxRenderSeconds)
            return Fail("--seconds wants a number of seconds above 0, at most " +
                        std::to_string(static_cast<int>(standin::sound::MaxRenderSeconds)));
    }
    std::vector<uint8_t> image;
    std::string error;
    if (!ReadMusicFile(path, image, error)) return Fail(error);
    standin::sound::RenderRequest request;
    request.seconds = length;
    request.drum_directories = standin::sound::PmdDirectories();
    request.tune_directory = std::filesystem::absolute(std::filesystem::path(path)).parent_path().string();
    if (vgm) {
        request.record_stream = true;
        request.sink = [](std::span<const int16_t>) {};
        const auto result = standin::sound::RenderTune(image, request);
        if (!result.ok) return Fail(path + ": " + result.message);
        const standin::MusicImage music(image);
        standin::sound::VgmTune tune;
        tune.writes = result.stream.writes;
        tune.samples = result.stream.samples;
        tune.loop_sample = result.stream.loop_sample;
        tune.loop_write = result.stream.loop_write;
        tune.adpcm_base = result.stream.adpcm_base;
        tune.adpcm = result.stream.adpcm;
        tune.tags.title = MemoOf(music, 1);
        tune.tags.composer = MemoOf(music, 2);
        tune.tags.arranger = MemoOf(music, 3);
        for (int i = 4; i < 256 && music.MemoString(i); ++i) tune.tags.memos.push_back(MemoOf(music, i));
        if (!WriteFile(out, standin::sound::BuildVgm(tune))) return Fail(out + ": cannot be written");
        return 0;
    }
    // Written as it is made, so a long render takes no more memory than a short one.
    standin::sound::WavWriter wav;
    if (!wav.Open(out, static_cast<uint32_t>(request.rate))) return Fail(out + ": cannot be written");
    request.sink = [&](std::span<const int16_t> samples) { wav.Append(samples); };
    const auto result = standin::sound::RenderTune(image, request);
    if (!result.ok) {
        wav.Finish();
        std::remove(out.c_str());
        return Fail(path + ": " + result.message);
    }
    if (!wav.Finish()) return Fail(out + ": cannot be written");
    return 0;
}

int Play(Connection& driver, const platform::Settings& settings, const std::string& path) {
    std::vector<uint8_t> image;
    std::string error;
    if (!ReadMusicFile(path, image, error)) return Fail(error);

    const std::string absolute = AbsoluteAsNamed(path);
    dp::LoadMusic load;
    const std::string name = DosNameOf(settings, absolute);
    std::memcpy(load.dos_name, name.data(), name.size());
    load.image_bytes = static_cast<uint32_t>(image.size());
    // The host path follows the image, for the desktop's media controls.
    if (absolute.size() <= dp::MaxLoadPathBytes) {
        load.path_bytes = static_cast<uint16_t>(absolute.size());
        image.insert(image.end(), absolute.begin(), absolute.end());
    }
    dp::LoadReply reply;
    if (!platform::Send(driver.fd(), dp::MessageType::LoadMusic, 2, load, image) ||
        !driver.Receive(dp::MessageType::LoadReply) || !driver.Payload(reply))
        return Fail("the driver does not answer");
    if (reply.status != dp::LoadStatus::Ok) {
        reply.message[sizeof reply.message - 1] = 0;
        return Fail(path + ": " + reply.message);
    }
    return 0;
}

int Status(Connection& driver) {
    auto s = std::make_unique<dp::StatusReply>();
    if (!platform::Send(driver.fd(), dp::MessageType::Status, 2, char{0}) ||
        !driver.Receive(dp::MessageType::StatusReply) || !driver.Payload(*s))
        return Fail("the driver does not answer");
    static constexpr const char* Labels[4] = {"Title    : ", "Composer : ", "Arranger : ", "Memo     : "};
    s->file_name[sizeof s->file_name - 1] = 0;
    std::printf("File     : %s\n", Printable(ToUtf8(s->file_name)).c_str());
    for (int i = 0; i < 4; ++i) {
        s->memo[i][255] = 0;
        std::printf("%s%s\n", Labels[i], Printable(ToUtf8(s->memo[i])).c_str());
    }
    const char* state = s->play_state == 0xFF ? "Stop" : s->paused ? "Pause" : "Play";
    std::printf("State    : %s", state);
    if (s->play_state != 0xFF) std::printf(" (loop %u)", s->play_state);
    std::printf("\nMeasure  : %u (position %u)\n", s->measure, s->measure_position);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<standin::cli::OptionForm> forms = {
        {"stop", 'S', false},   {"fade", 'F', false},    {"status", 'I', false},
        {"render", 0, true},    {"vgm", 0, true},        {"seconds", 0, true},
        {"help", '?', false}};
    std::string error;
    const auto parsed = standin::cli::ParseOptions({argv + 1, argv + argc}, forms, error);
    // Rendering needs no driver: it runs one of its own.
    if (parsed) {
        std::string out, seconds, file;
        int plain = 0;
        bool render = false, vgm = false;
        for (const auto& o : *parsed) {
            if (o.name == "render") render = true, out = o.value;
            else if (o.name == "vgm") vgm = true, out = o.value;
            else if (o.name == "seconds") seconds = o.value;
            else if (o.name.empty()) ++plain, file = o.value;
        }
        if (render || vgm || !seconds.empty()) {
            if (render == vgm || plain != 1 || parsed->size() != static_cast<size_t>(1 + plain + !seconds.empty())) {
                std::fprintf(stderr, "pmp: %s", Usage);
                return 2;
            }
            return Render(out, seconds, file, vgm);
        }
    }
    if (!parsed || parsed->size() != 1) {
        std::fprintf(stderr, "pmp: %s%s", parsed ? "" : (error + "\n").c_str(), Usage);
        return 2;
    }
    const auto& what = parsed->front();
    if (what.name == "help") {
        std::fputs(Usage, stdout);
        return 0;
    }
    std::string settings_error;
    const platform::Settings settings = platform::SettingsFromEnvironment(&settings_error);
    platform::MachineDir dir;
    if (platform::MachineDir::Open(settings.machine_dir, dir, &error) != platform::MachineDirStatus::Ok) return Fail(error);
    Connection driver(dir);
    if (!driver.ok()) {
        if (driver.result() == platform::GreetResult::Busy) return Fail(platform::DriverBusyText);
        if (driver.result() == platform::GreetResult::NoAnswer) return Fail("the driver does not answer");
        return Fail("PMD is not resident (start it with pmd)");
    }
    if (what.name.empty()) return Play(driver, settings, what.value);
    if (what.name == "status") return Status(driver);
    RegisterBlock r;
    if (!driver.Call(what.name == "stop" ? DriverFunction::Stop : DriverFunction::Fade, what.name == "stop" ? 0 : 3, r))
        return Fail("the driver does not answer");
    return 0;
}
