// The I/O thread's loop: wait for terminal bytes, a signal, a decoder deadline or the next
// look at the planes; then decode, handle the signal, and draw a frame if anything changed.
#include "platform/host/terminal_back_end.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/host/pc98_keys.h"
#include "platform/host/screen_picture.h"
#include "platform/machine.h"

namespace kobri::platform::host {

TerminalBackEnd::TerminalBackEnd(Machine& machine, Console& console, HostInputSink& devices,
                                 const GlyphSource* glyphs, int text_rows, int in_fd, int out_fd)
    : machine_(machine),
      console_(console),
      devices_(devices),
      text_rows_(text_rows),
      terminal_(in_fd, out_fd),
      decoder_(*this, text_rows),
      renderer_(glyphs),
      glyphs_(glyphs) {}

TerminalBackEnd::~TerminalBackEnd() {
    Stop();
}

bool TerminalBackEnd::Start() {
    if (!HostTerminal::Available(terminal_.in_fd(), terminal_.out_fd()) || !terminal_.Open()) return false;
    terminal_.Size(columns_, rows_);
    first_queries_ =
        FirstQueries(glyph_drawing_, MayAskForPixels(std::getenv("TERM"), std::getenv("TMUX"), std::getenv("STY")));
    {
        std::lock_guard lock(out_mutex_);
        ApplyPixels(PixelModeBeforeAnswers(glyph_drawing_));
    }
    console_.set_host(this);
    if (!console_.function_key_row_shown()) OnScreenOwner(true);
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    machine_.memory().SetTextObserver(this);
    return true;
}

void TerminalBackEnd::OnTextChanged(bool pass) {
    uint64_t none = 0;
    const uint64_t now = machine_.NowUs();
    dirty_since_us_.compare_exchange_strong(none, now, std::memory_order_relaxed);
    // Within a frame interval the thread wakes on its own when it ends, and draws what
    // came: a tick's change then costs no wake-up of its own. A pass goes out at once.
    if (pass || now >= quiet_until_us_.load(std::memory_order_seq_cst)) HostTerminal::Notify(TerminalSignal::Wake);
}

void TerminalBackEnd::WakeAt(uint64_t us) {
    frame_due_us_ = us;
    quiet_until_us_.store(us, std::memory_order_seq_cst);
}

uint64_t TerminalBackEnd::frames_timed() const {
    uint64_t n = 0;
    for (const auto& b : lateness_) n += b.load(std::memory_order_relaxed);
    return n;
}

uint64_t TerminalBackEnd::FrameLatenessPercentileUs(double share) const {
    const uint64_t total = frames_timed();
    if (total == 0) return 0;
    uint64_t seen = 0;
    for (size_t k = 0; k < lateness_.size(); ++k) {
        seen += lateness_[k].load(std::memory_order_relaxed);
        if (static_cast<double>(seen) >= share * static_cast<double>(total)) return (k + 1) * LatenessStepUs;
    }
    return lateness_.size() * LatenessStepUs;
}

void TerminalBackEnd::ResetFrameLateness() {
    for (auto& b : lateness_) b.store(0, std::memory_order_relaxed);
}

void TerminalBackEnd::Stop() {
    machine_.memory().SetTextObserver(nullptr);
    if (thread_.joinable()) {
        stop_ = true;
        HostTerminal::Notify(TerminalSignal::Wake);
        thread_.join();
    }
    console_.set_host(nullptr);
    std::lock_guard lock(out_mutex_);
    ReleasePixels();
    terminal_.Restore();
    HostTerminal::SetPixelsOff({});
    // What the console said last, after the program gave the screen up for good (the
    // shutdown's warning), stays to be read on the normal screen.
    if (console_text_.find_first_not_of(" \r\n") != std::string::npos) Write(console_text_);
    console_text_.clear();
}

void TerminalBackEnd::Write(std::string_view bytes) {
    terminal_.Write(bytes);
    bytes_written_.fetch_add(bytes.size(), std::memory_order_relaxed);
}

void TerminalBackEnd::ApplyPixels(PixelMode mode) {
    int x_pixels = 0, y_pixels = 0;
    terminal_.PixelSize(x_pixels, y_pixels);
    const CellSize cell = mode == PixelMode::Text
                              ? CellSize{}
                              : CellSizeOf(decoder_.graphics_replies(), columns_, rows_, x_pixels, y_pixels);
    renderer_.SetTerminalRows(rows_);
    if (mode == renderer_.pixel_mode() && cell == renderer_.pixel_glyphs().cell()) return;
    renderer_.SetPixelMode(mode, cell);  // everything drawn again
    HostTerminal::SetPixelsOff(renderer_.PixelsOff());
    pixel_mode_ = mode;
    force_frame_ = true;
}

void TerminalBackEnd::ReleasePixels() {
    if (terminal_.alternate() && !terminal_.away()) Write(renderer_.ReleasePixels());
}

void TerminalBackEnd::OnScreenOwner(bool program_owns) {
    std::lock_guard lock(out_mutex_);
    program_owns_ = program_owns;
    console_text_.clear();
    if (suspended_) return;
    if (!program_owns) ReleasePixels();
    // Once the program has had the screen, the console keeps to the alternate one: the
    // normal screen stays as the user left it (and the console's clear is a real one).
    if (program_owns || !terminal_.alternate()) terminal_.SetAlternate(program_owns);
    else terminal_.ShowConsole(true);
    renderer_.Invalidate();
    force_frame_ = true;
    HostTerminal::Notify(TerminalSignal::Wake);
}

void TerminalBackEnd::OnNormalScreenText(std::string_view utf8) {
    std::lock_guard lock(out_mutex_);
    if (program_owns_ || suspended_) return;
    Write(utf8);
    if (terminal_.console() && console_text_.size() < MaxConsoleText) console_text_.append(utf8);
}

void TerminalBackEnd::SuspendForChild() {
    std::lock_guard lock(out_mutex_);
    suspended_ = true;
    release_pending_ = true;  // the child takes the releases of what is held now
    HostTerminal::Notify(TerminalSignal::Wake);
    ReleasePixels();
    // The child starts at the top of a cleared console screen, the alternate one once the
    // program has had it.
    if (terminal_.alternate()) terminal_.ShowConsole(true);
    terminal_.Restore(true);
}

void TerminalBackEnd::ResumeAfterChild() {
    std::lock_guard lock(out_mutex_);
    terminal_.Open();
    terminal_.FlushInput();
    suspended_ = false;
    release_pending_ = true;
    if (program_owns_) terminal_.SetAlternate(true);
    else terminal_.ShowConsole(false);  // where the child left the console (or back to it)
    renderer_.Invalidate();
    force_frame_ = true;
    // The size is asked again: a resize while the child had the terminal went to the
    // child's process group alone.
    HostTerminal::Notify(TerminalSignal::Resize);
}

// --- input to the devices ---------------------------------------------------------------

// While the too-small message stands the user cannot see what a key or a click would
// do: both are dropped. Modifier changes and releases still pass.
bool TerminalBackEnd::TooSmall() const {
    return columns_ > 0 && rows_ > 0 && (columns_ < 80 || rows_ < text_rows_);
}

void TerminalBackEnd::OnKey(const HostKey& key) {
    if (TooSmall()) return;
    if (key.scan_code == scan::Copy) {  // the machine's own, as the PC-98's hard copy is
        TakePicture();
        return;
    }
    devices_.OnKey(key);
    machine_.Wake();
}
void TerminalBackEnd::OnShiftState(uint8_t state) {
    devices_.OnShiftState(state);
    machine_.Wake();
}
void TerminalBackEnd::OnMouse(const HostMouse& mouse) {
    if (TooSmall()) return;
    devices_.OnMouse(mouse);
    machine_.Wake();
}
// Pasted text belongs to the console's line input only.
void TerminalBackEnd::OnPaste(std::string_view sjis) {
    if (TooSmall()) return;
    console_.AcceptPaste(sjis);
    machine_.Wake();
}
void TerminalBackEnd::OnReleaseAll() {
    devices_.OnReleaseAll();
    machine_.Wake();
}

void TerminalBackEnd::TakePicture() {
    ScreenSnapshot screen;
    {
        InterruptsOff shown_planes(machine_);  // a tick's burst lands whole
        TakeShownSnapshot(machine_.memory(), text_rows_, screen);
    }
    struct NoGlyphs final : GlyphSource {
        bool ReadGlyph(uint16_t, GlyphPattern&) const override { return false; }
    } blank;
    ScreenPicture picture;
    DrawScreenPicture(screen, glyphs_ ? *glyphs_ : static_cast<const GlyphSource&>(blank), picture);
    const std::string dir = PicturesDirectory();
    const std::string name = PictureFileName(std::time(nullptr));
    std::string path = dir + "/" + name, error;
    bool written = false;
    // A second picture within the same second gets a number: none is ever replaced.
    for (int n = 2; n < 100 && !written; ++n) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) written = WriteScreenPicture(path, picture, error);
        if (!written) path = dir + "/" + name.substr(0, name.size() - 4) + "-" + std::to_string(n) + ".png";
        if (!error.empty()) break;
    }
    // The title says it, so the screen stays as it is; a failure rings the bell too.
    const std::string title = written ? "KOBRI: picture " + path : "KOBRI: no picture: " + error;
    std::lock_guard lock(out_mutex_);
    Write("\x1b]2;" + title + (written ? "\x07" : "\x07\x07"));
}

// --- the loop ---------------------------------------------------------------------------

void TerminalBackEnd::Render() {
    std::lock_guard lock(out_mutex_);
    WakeAt(0);
    if (!program_owns_ || suspended_ || terminal_.away()) return;
    const int columns = columns_, rows = rows_;
    bool small = TooSmall();
    if (small) {
        if (!too_small_ || force_frame_) {
            // Short lines: autowrap is off, and the terminal may be very narrow.
            std::string message = "\x1b[0m\x1b[H\x1b[2J\x1b[?25lKOBRI needs 80 x " +
                                  std::to_string(text_rows_) + ".\r\nThis terminal is " +
                                  std::to_string(columns) + " x " + std::to_string(rows) +
                                  ".\r\nPlease enlarge it.";
            Write(message);
        }
        too_small_ = true;
        force_frame_ = false;
        dirty_since_us_.store(0, std::memory_order_relaxed);
        (void)machine_.memory().TakeTextDirty();
        return;
    }
    if (too_small_) {
        too_small_ = false;
        renderer_.Invalidate();
        force_frame_ = true;
    }
    int cursor[3] = {console_.cursor_column(), console_.cursor_row(), console_.cursor_shown() ? 1 : 0};
    bool cursor_moved =
        cursor[0] != last_cursor_[0] || cursor[1] != last_cursor_[1] || cursor[2] != last_cursor_[2];
    uint64_t generation = glyphs_ ? glyphs_->Generation() : 0;
    bool glyphs_changed = generation != glyph_generation_;
    // Too soon after the last frame: whatever comes waits (the loop wakes for it when the
    // interval ends), and nothing of it is taken yet. A pass the program presented goes
    // out at once: the spacing is for what comes at interrupt time (the meters at every
    // tick of a fast tempo).
    const uint64_t now = machine_.NowUs();
    const uint64_t due = any_frame_ ? last_frame_us_ + FrameIntervalUs : 0;
    if (now < due && !force_frame_.load() && !machine_.memory().PassPresented()) {
        WakeAt(due);
        return;
    }
    glyph_generation_ = generation;
    const bool forced = force_frame_.exchange(false);
    const uint64_t since = dirty_since_us_.exchange(0, std::memory_order_relaxed);
    if (!machine_.memory().TakeTextDirty() && !cursor_moved && !glyphs_changed && !forced) return;
    for (int i = 0; i < 3; ++i) last_cursor_[i] = cursor[i];
    bool pass = false;
    {
        // The shown planes change under the interrupt lock (a tick's burst, a presented
        // pass): taken under it, a frame holds each whole.
        InterruptsOff shown_planes(machine_);
        pass = machine_.memory().TakePassPresented();
        TakeShownSnapshot(machine_.memory(), text_rows_, snapshot_);
    }
    snapshot_.cursor_column = cursor[0];
    snapshot_.cursor_row = cursor[1];
    snapshot_.cursor_visible = cursor[2] != 0;
    // Writes that put back what was there (the mouse pointer taken off and drawn again on
    // the same cell) leave the planes as the last frame showed them: nothing to compare.
    if (!forced && !cursor_moved && !glyphs_changed && snapshot_.chars == shown_.chars &&
        snapshot_.attrs == shown_.attrs && snapshot_.rows == shown_.rows)
        return;
    shown_ = snapshot_;
    const uint64_t cells_before = renderer_.cell_bytes();
    std::string frame = renderer_.Frame(snapshot_);
    if (frame.empty()) return;
    if (!queries_sent_ && !first_queries_.empty()) {
        // Before the frame's clear: a terminal that shows the query as text loses it at once.
        frame.insert(0, first_queries_);
        queries_sent_ = true;
    }
    Write(frame);
    last_frame_us_ = machine_.NowUs();
    any_frame_ = true;
    // After a frame of the meters, one look when the interval ends, for what came
    // meanwhile without a wake-up; a pass's frame (a key, a lyric line) is most often
    // alone, and the look would find nothing.
    WakeAt(pass ? 0 : last_frame_us_ + FrameIntervalUs);
    frames_written_.fetch_add(1, std::memory_order_relaxed);
    cell_bytes_written_.fetch_add(renderer_.cell_bytes() - cells_before, std::memory_order_relaxed);
    if (since != 0 && !forced && last_frame_us_ >= since)
        lateness_[std::min<size_t>((last_frame_us_ - since) / LatenessStepUs, lateness_.size() - 1)].fetch_add(
            1, std::memory_order_relaxed);
}

void TerminalBackEnd::Run() {
    char buffer[4096];
    while (!stop_) {
        uint64_t now = machine_.NowUs();
        int timeout_ms = program_owns_ ? (now < busy_until_us_ ? BusyPollMs : IdlePollMs) : 100;
        if (uint64_t d = decoder_.NextDeadlineUs(); d != 0) {
            int until = static_cast<int>(d > now ? (d - now + 999) / 1000 : 0);
            if (until < timeout_ms) timeout_ms = until;
        }
        uint64_t timeout_us = static_cast<uint64_t>(timeout_ms) * 1000;
        if (frame_due_us_ != 0) timeout_us = std::min(timeout_us, frame_due_us_ > now ? frame_due_us_ - now : 0);
        const timespec wait{static_cast<time_t>(timeout_us / 1000000), static_cast<long>(timeout_us % 1000000) * 1000};
        pollfd fds[2] = {{terminal_.signal_fd(), POLLIN, 0}, {terminal_.in_fd(), POLLIN, 0}};
        // A job in the background that reads its terminal is stopped (SIGTTIN).
        bool reading = !suspended_ && !input_ended_ && !terminal_.away();
        int n = ::ppoll(fds, reading ? 2 : 1, &wait, nullptr);
        if (n < 0 && errno != EINTR) break;
        now = machine_.NowUs();
        if (fds[0].revents & POLLIN) {
            char signals[64];
            ssize_t got = ::read(terminal_.signal_fd(), signals, sizeof signals);
            for (ssize_t i = 0; i < got; ++i) {
                switch (static_cast<TerminalSignal>(signals[i])) {
                    case TerminalSignal::Quit:
                        decoder_.ReleaseAll();
                        machine_.RequestHostQuit();
                        break;
                    case TerminalSignal::Resize: {
                        decoder_.ReleaseAll();
                        std::lock_guard lock(out_mutex_);
                        terminal_.Size(columns_, rows_);
                        renderer_.Invalidate();
                        force_frame_ = true;
                        // A new font size comes as a resize: the cell is asked again.
                        if (renderer_.pixel_mode() != PixelMode::Text) Write(SizeQueries);
                        ApplyPixels(renderer_.pixel_mode());
                        break;
                    }
                    case TerminalSignal::Continue: {
                        std::lock_guard lock(out_mutex_);
                        terminal_.Size(columns_, rows_);
                        // The console's words since it got the screen are shown again
                        // (the alternate screen came back cleared).
                        if (terminal_.Reapply() && !program_owns_ && terminal_.console()) Write(console_text_);
                        decoder_.ReleaseAll();
                        renderer_.Invalidate();
                        force_frame_ = true;
                        break;
                    }
                    case TerminalSignal::Wake: break;
                }
            }
        }
        if (release_pending_.exchange(false)) decoder_.ReleaseAll();
        if (reading && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t got = ::read(terminal_.in_fd(), buffer, sizeof buffer);
            if (got > 0) {
                decoder_.Feed(std::string_view(buffer, static_cast<size_t>(got)), now);
                busy_until_us_ = now + BusyWindowUs;
                if (const int column = decoder_.TakeCursorReportColumn(); column != 0) {
                    std::lock_guard lock(out_mutex_);
                    if (renderer_.probe_sent()) renderer_.SetAmbiguousNarrow(column == ScreenRenderer::ProbeNarrowColumn);
                }
                // The status answer closes what the queries brought: pixels or not, and
                // the cell's size.
                if (const uint32_t n = decoder_.graphics_replies().status_reports; n != status_answers_) {
                    status_answers_ = n;
                    std::lock_guard lock(out_mutex_);
                    ApplyPixels(PixelModeFromAnswers(glyph_drawing_, decoder_.graphics_replies()));
                }
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // End of input or a hang-up: every key and button up, and the program ends.
                input_ended_ = true;
                decoder_.ReleaseAll();
                machine_.RequestHostQuit();
            }
        }
        decoder_.Advance(now);
        if (uint64_t d = decoder_.NextDeadlineUs(); d != deadline_set_us_) {
            deadline_set_us_ = d;
            machine_.SetDeadlineUs(d);
        }
        Render();
    }
}

}  // namespace kobri::platform::host
