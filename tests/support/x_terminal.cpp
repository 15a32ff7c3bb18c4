/*
 * Runs xterm on a virtual X server of the test's own and reads its screen back as pixels, so that
 * a test can check what a program really draws. VirtualDisplay starts Xvfb and has to be running
 * before XTerm starts a terminal on it. The shell inside xterm reports its window and process id
 * through a file, after which the window is measured to get the size of a cell. Each look at the
 * screen is an xwd dump that ParseXwd turns into a Picture, cropped to the text area; the waits
 * repeat this until a condition holds or time runs out. The destructors end the processes.
 */
#include "x_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "built_programs.h"

extern char** environ;

namespace kobri::testing {

namespace {

using namespace std::chrono_literals;

// `argv` started in a process group of its own with `env` over the test's environment;
// `keep` stays open in it (the others this side opened close on exec).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keep = -1) {
    std::vector<std::string> environment = env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // The comparison includes the '=', so an inherited LC_ALL is replaced by a new
        // "LC_ALL=..." but not by one for LC_ALL_X.
        for (const std::string& mine : env)
            replaced = replaced || mine.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) environment.push_back(entry);
    }
    // These arrays point into the strings of `argv` and `environment`, which must not change until
    // exec. They are built before the fork because a child forked from a process with several
    // threads may not allocate memory reliably.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // In a group of its own the child does not get signals meant for the test's group, such as
        // a Ctrl-C at the terminal.
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // This closes `null` as well, which standard input, output and error no longer need. With
        // `keep` at -1 every descriptor in the range goes.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keep) close(fd);
        execvpe(args[0], args.data(), envp.data());
        // Reached only when exec fails. _exit skips the exit handlers and buffered output that the
        // child inherited from the test.
        _exit(127);
    }
    return pid;
}

// Waits for our child `pid` to end (at most `bound`); true when it did.
bool Reap(pid_t pid, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as ended.
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Ends our child `pid`: SIGTERM, then SIGKILL if it lingers.
void End(pid_t pid) {
    // A process that never started has no positive id, and kill would take 0 for the test's own
    // group and -1 for every process it may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (Reap(pid, 5s)) return;
    kill(pid, SIGKILL);
    Reap(pid, 5s);
}

// Each byte goes through unsigned char first, or one of 0x80 and above would be sign-extended and
// spoil the higher bytes. The caller makes sure that four bytes are there.
uint32_t Be32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// A channel of `pixel` under `mask`, scaled to eight bits.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
    // Without this the search for the lowest set bit would never end.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // The largest value the channel can hold. With mask 0x07E0 the shift is 5 and the top 63, so a
    // value of 63 becomes 255 and one of 31 becomes 31 * 255 / 63 = 125.
    const uint32_t top = mask >> shift;
    return ((pixel & mask) >> shift) * 255 / top;
}

// The text of a file, or empty.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

Picture Picture::Crop(int left, int top, int w, int h) const {
    Picture out;
    // A rectangle that is not wholly inside gives an empty picture, not a clipped one;
    // XTerm::Screen relies on that.
    if (left < 0 || top < 0 || w <= 0 || h <= 0 || left + w > width || top + h > height) return out;
    out.width = w;
    out.height = h;
    out.pixels.reserve(static_cast<size_t>(w) * h);
    for (int y = top; y < top + h; ++y)
        for (int x = left; x < left + w; ++x) out.pixels.push_back(At(x, y));
    return out;
}

int Picture::Differences(const Picture& other) const {
    // Pictures of different sizes count as wholly different, by the larger area: 10x10 against
    // 20x10 gives 200.
    if (width != other.width || height != other.height)
        return std::max(width * height, other.width * other.height);
    int n = 0;
    for (size_t i = 0; i < pixels.size(); ++i) n += pixels[i] != other.pixels[i];
    return n;
}

bool Picture::WritePpm(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (uint32_t p : pixels) {
        // Pixels are held as 0xRRGGBB and each cast keeps the low byte, so 0x102030 is written as
        // 10 20 30.
        const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
        out.write(rgb, 3);
    }
    return static_cast<bool>(out);
}

// Input that is too short or of another kind gives nullopt, so the empty output of a failed xwd
// simply means no picture this time.
std::optional<Picture> ParseXwd(const std::string& b) {
    // The header: 25 big-endian words, then the window's name up to header_size.
    constexpr size_t HeaderWords = 25;
    if (b.size() < HeaderWords * 4) return std::nullopt;
    auto word = [&](int i) { return Be32(b, static_cast<size_t>(i) * 4); };
    const uint32_t header_size = word(0), version = word(1), format = word(2), width = word(4),
                   height = word(5), byte_order = word(7), bits_per_pixel = word(11),
                   bytes_per_line = word(12), visual_class = word(13), red = word(14), green = word(15),
                   blue = word(16), colours = word(19);
    constexpr uint32_t ZPixmap = 2, TrueColor = 4, DirectColor = 5;
    // Only formats whose channel masks apply to the pixel itself are taken, since the colour map
    // is skipped below. The limit of 16384 a side keeps width times height within an int.
    if (version != 7 || format != ZPixmap || (visual_class != TrueColor && visual_class != DirectColor) ||
        (bits_per_pixel != 32 && bits_per_pixel != 24) || width == 0 || height == 0 || width > 16384 ||
        height > 16384)
        return std::nullopt;
    // Each colour map entry takes 12 bytes: a header of 104 bytes and 256 colours put the first
    // pixel at 104 + 3072 = 3176.
    const size_t data = header_size + static_cast<size_t>(colours) * 12;
    if (b.size() < data + static_cast<size_t>(bytes_per_line) * height) return std::nullopt;
    Picture p;
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    p.pixels.resize(static_cast<size_t>(width) * height);
    const size_t bytes = bits_per_pixel / 8;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Rows are `bytes_per_line` apart, which can be more than the pixels need because of
            // padding.
            const size_t at = data + static_cast<size_t>(y) * bytes_per_line + x * bytes;
            uint32_t v = 0;
            for (size_t i = 0; i < bytes; ++i) {
                const uint32_t byte = static_cast<unsigned char>(b[at + i]);
                // The bytes 30 20 10 00 with the low byte first, and 00 10 20 30 with the high
                // byte first, both give 0x00102030.
                v |= byte_order == 0 ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));  // 0: LSBFirst
            }
            p.pixels[static_cast<size_t>(y) * width + x] =
                Channel(v, red) << 16 | Channel(v, green) << 8 | Channel(v, blue);
        }
    }
    return p;
}

VirtualDisplay::~VirtualDisplay() {
    // SIGTERM comes first, which lets the server remove its socket and lock file.
    End(pid_);
}

// Names the absent programs with blanks between them, such as "xwd xdotool", or returns an empty
// string when all are found.
std::string VirtualDisplay::MissingTools() {
    std::string missing;
    for (const char* tool : {"Xvfb", "xterm", "xwd", "xwininfo", "xdotool"})
        if (ShellOutput(std::string("command -v ") + tool).empty())
            missing += std::string(missing.empty() ? "" : " ") + tool;
    return missing;
}

bool VirtualDisplay::Start(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // -displayfd: the server takes the first free display number and writes it there.
    pid_ =
        Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
               std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset"},
              {}, fds[1]);
    // With our copy of the write end closed, a server that dies early shows as end of file;
    // otherwise the loop would wait out its 20 seconds.
    close(fds[1]);
    std::string number;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{fds[0], POLLIN, 0};
        // Short waits let the loop look at the deadline again while the server is silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char c[16];
        const ssize_t n = read(fds[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, static_cast<size_t>(n));
    }
    close(fds[0]);
    // The newline shows that the number is whole: a first read of "9" could be the start of "99".
    // "99\n" makes the name ":99".
    if (number.empty() || number.find('\n') == std::string::npos) return false;
    name_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

std::optional<Picture> VirtualDisplay::Screenshot() const {
    return ParseXwd(ShellOutput("xwd -display " + name_ + " -root -silent 2>/dev/null"));
}

// The command goes to the shell as it stands, so callers do their own quoting. DISPLAY is set only
// for its first simple command, and error output comes back mixed with the rest.
std::string VirtualDisplay::Run(const std::string& command) const {
    return ShellOutput("DISPLAY=" + name_ + " " + command + " 2>&1");
}

// A shell id of 0 or 1 is never signalled, since negated it would mean the test's own group or
// every process. xterm gets five seconds to leave by itself before it is ended directly.
XTerm::~XTerm() {
    // A hang-up to the command's process group (the shell is its session's leader): the
    // command ends as it would when its terminal closes, and xterm with it.
    if (shell_ > 1) kill(-shell_, SIGHUP);
    if (pid_ > 0 && !Reap(pid_, 5s)) End(pid_);
}

bool XTerm::Start(const std::string& command, const std::filesystem::path& directory,
                  const Options& options) {
    columns_ = options.columns;
    rows_ = options.rows;
    const std::filesystem::path window_file = directory / ".xterm-window";
    // A file left by an earlier terminal in this directory would otherwise be taken for this one's
    // report.
    std::filesystem::remove(window_file);
    // No resource file of the user's: only the system's defaults and the ones given here.
    const std::filesystem::path resources = directory / ".xterm-resources";
    std::ofstream(resources) << "";
    // No inner or outer border and a place at +0+0 put the first cell at pixel (0, 0) of the root
    // window, from where Screen crops.
    std::vector<std::string> argv = {"xterm",
                                     "-display",
                                     display_.name(),
                                     "-ti",
                                     "vt340",
                                     "-u8",
                                     "-fn",
                                     options.font,
                                     "-b",
                                     "0",
                                     "-bw",
                                     "0",
                                     "-geometry",
                                     std::to_string(columns_) + "x" + std::to_string(rows_) + "+0+0"};
    std::vector<std::string> lines = {"XTerm*decTerminalID: vt340", "XTerm*numColorRegisters: 256",
                                      "XTerm*cursorBlink: false", "XTerm*scrollBar: false"};
    // The caller's resources come after the defaults, so one that names the same resource wins.
    lines.insert(lines.end(), options.resources.begin(), options.resources.end());
    for (const std::string& line : lines) {
        argv.push_back("-xrm");
        argv.push_back(line);
    }
    // The shell says which window it is in and its own process id, then runs the command.
    const std::string script = "echo \"$WINDOWID $$\" > " + Quote(window_file.string() + ".new") + " && mv " +
                               Quote(window_file.string() + ".new") + " " + Quote(window_file.string()) +
                               " && cd " + Quote(directory.string()) + " && " + command;
    // -e has to come last, because xterm takes everything after it as the command to run.
    argv.insert(argv.end(), {"-e", "sh", "-c", script});
    pid_ = Spawn(argv, {"LC_ALL=C.UTF-8", "XENVIRONMENT=" + resources.string(),
                        "XAPPLRESDIR=" + directory.string(), "XUSERFILESEARCHPATH=" + resources.string()});
    if (pid_ <= 0) return false;
    const auto until = std::chrono::steady_clock::now() + 20s;
    // The shell writes under another name and then renames, so once the file exists its contents
    // are complete.
    while (!std::filesystem::exists(window_file) && std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The process is already reaped and its id may be used again, so the destructor must
            // not signal it.
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    std::istringstream(Slurp(window_file)) >> window_ >> shell_;
    if (window_.empty()) return false;
    // Mapped, its size known, and the keyboard's.
    while (!Measure() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    // xdotool sends keys to the window that has the focus, and no window manager is started here
    // to give it. The timeout bounds a --sync that would wait for ever.
    display_.Run("timeout 10 xdotool windowfocus --sync " + window_);
    return cell_width_ > 0 && cell_height_ > 0;
}

// Changes the cell size only on success, so Start can call it until the window is mapped, in place
// and large enough.
bool XTerm::Measure() {
    const std::string info = display_.Run("xwininfo -id " + window_);
    auto field = [&](const std::string& name) {
        const size_t at = info.find(name);
        // atoi skips the blanks after the label, so "Width: 720" gives 720. A label that is not
        // found counts as 0.
        return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size());
    };
    const int width = field("Width:"), height = field("Height:");
    if (info.find("IsViewable") == std::string::npos || width < columns_ || height < rows_ ||
        field("Absolute upper-left X:") != 0 || field("Absolute upper-left Y:") != 0)
        return false;
    // A width of 720 over 80 columns gives cells 9 pixels wide; any remainder is dropped.
    cell_width_ = width / columns_;
    cell_height_ = height / rows_;
    return true;
}

std::optional<Picture> XTerm::Screen() const {
    std::optional<Picture> root = display_.Screenshot();
    if (!root) return std::nullopt;
    Picture text = root->Crop(0, 0, columns_ * cell_width_, rows_ * cell_height_);
    // A text area that does not fit on the display gives an empty crop, reported like a failed
    // screenshot.
    if (text.pixels.empty()) return std::nullopt;
    return text;
}

bool XTerm::WaitFor(const std::function<bool(const Picture&)>& condition, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        if (std::optional<Picture> screen = Screen()) {
            // Stored before the test, so that after a timeout `last_` still holds the last screen
            // seen.
            last_ = *screen;
            if (condition(last_)) return true;
        }
        std::this_thread::sleep_for(30ms);
    }
    return false;
}

bool XTerm::WaitForSteady(const std::function<bool(const Picture&)>& condition,
                          std::chrono::milliseconds bound) {
    Picture before;
    return WaitFor(
        [&](const Picture& now) {
            // Two screenshots in a row must be equal, which keeps a half-drawn screen from
            // matching. The first one has only the empty picture to compare with and never counts.
            const bool steady = now == before && condition(now);
            before = now;
            return steady;
        },
        bound);
}

// Key names are separated by blanks, as in "Down Return", and go to the window that Start gave the
// focus.
void XTerm::Keys(const std::string& keys) const {
    display_.Run("xdotool key --delay 30 " + keys);
}

}  // namespace kobri::testing
