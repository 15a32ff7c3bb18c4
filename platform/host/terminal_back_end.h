// The terminal back end: one host I/O thread that reads the terminal, decodes its input
// into the machine's input devices, and draws the text planes whenever they changed,
// never inside the program's calls, so the screen keeps moving while the program waits.
// It draws the shown planes (memory.h): what the program left when it last stopped to wait
// (a whole pass, a whole string of the console's), with what interrupt-time code (the
// meter routine) wrote since. A presented pass goes out at once; changes at interrupt time
// alone are gathered to a frame interval.
//
// It is the console's host: with the function-key row hidden the terminal shows the text
// planes in its alternate screen; with the row shown, the console's text goes to the
// normal screen. A terminal smaller than 80 columns by the screen's rows shows a message
// until it is resized. The input devices are woken after every event they get.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/host/host_terminal.h"
#include "platform/host/screen_renderer.h"
#include "platform/host/terminal_decoder.h"
#include "platform/host/terminal_graphics.h"
#include "platform/host_input.h"
#include "platform/console.h"
#include "platform/memory.h"

namespace kobri::platform {
class Machine;
}

namespace kobri::platform::host {

class TerminalBackEnd : public ConsoleHost, private HostInputSink, private Memory::TextObserver {
public:
    // A change of the text planes wakes the thread at once; these bounds are for what
    // comes without a notice (the console's cursor, new glyph patterns), and for a while
    // after input (when a change is likely soon).
    static constexpr int IdlePollMs = 1000;
    static constexpr int BusyPollMs = 1;
    static constexpr uint64_t BusyWindowUs = 250'000;
    // Frames of what interrupt-time code drew are at least this far apart: changes that
    // come faster (the level meters at every tick, 60 ticks a second and more) are
    // gathered into the next frame. 30 frames a second move the bars smoothly on a
    // terminal, and a bar rarely moves a whole step in less. Each frame shows the
    // driver's state of its moment; a pass the program presented is not held back.
    static constexpr uint64_t FrameIntervalUs = 33'000;

    TerminalBackEnd(Machine& machine, Console& console, HostInputSink& devices, const GlyphSource* glyphs,
                    int text_rows, int in_fd = 0, int out_fd = 1);
    ~TerminalBackEnd() override;

    // How user-defined glyphs are drawn (KOBRI_GLYPHS); before Start.
    void SetGlyphDrawing(GlyphDrawing drawing) { glyph_drawing_ = drawing; }
    // How they are drawn now: text until the terminal's answers offer pixels.
    PixelMode pixel_mode() const { return pixel_mode_.load(std::memory_order_relaxed); }

    // Opens the terminal and starts the I/O thread; false when there is no terminal.
    bool Start();
    // Stops the thread and gives the terminal back.
    void Stop();

    // A full-screen child takes the terminal: no input is read while it runs, and the
    // type-ahead meant for it is dropped afterwards.
    void SuspendForChild();
    void ResumeAfterChild();

    // ConsoleHost
    void OnScreenOwner(bool program_owns) override;
    void OnNormalScreenText(std::string_view utf8) override;

    // Bytes written to the terminal so far (benchmarks).
    uint64_t bytes_written() const { return bytes_written_.load(std::memory_order_relaxed); }
    uint64_t frames_written() const { return frames_written_.load(std::memory_order_relaxed); }
    // The UTF-8 bytes of the characters of the cells those frames changed.
    uint64_t cell_bytes_written() const { return cell_bytes_written_.load(std::memory_order_relaxed); }
    // How long after the first change of the planes that a frame shows the frame was
    // written: the share of frames at or below `us`, and the value below which `share` of
    // them lie (250 us steps, up to 100 ms). Frames forced by a resize or a hand-back are
    // not counted.
    uint64_t FrameLatenessPercentileUs(double share) const;
    uint64_t frames_timed() const;
    void ResetFrameLateness();

private:
    void OnTextChanged(bool pass) override;
    // The loop's next look at the planes (0: when woken); changes at interrupt time before
    // then wake no one.
    void WakeAt(uint64_t us);

    // HostInputSink: the decoder's output, passed on to the devices with a wake-up.
    void OnKey(const HostKey& key) override;
    void OnShiftState(uint8_t state) override;
    void OnMouse(const HostMouse& mouse) override;
    void OnPaste(std::string_view sjis) override;
    void OnReleaseAll() override;

    // The COPY key: the text screen as a PNG in the pictures directory, said in the title.
    void TakePicture();
    void Run();
    bool TooSmall() const;
    void Render();
    void Write(std::string_view bytes);
    // The pixel mode and cell size from what the terminal has said so far (out_mutex_ held).
    void ApplyPixels(PixelMode mode);
    // Every picture off before the console or a child gets the screen, or the terminal is
    // left (out_mutex_ held).
    void ReleasePixels();

    Machine& machine_;
    Console& console_;
    HostInputSink& devices_;
    int text_rows_;
    HostTerminal terminal_;
    TerminalDecoder decoder_;
    ScreenRenderer renderer_;
    ScreenSnapshot snapshot_;
    ScreenSnapshot shown_;  // the planes as the last frame was built from them

    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> suspended_ = false;
    std::atomic<bool> program_owns_ = false;
    std::atomic<bool> force_frame_ = false;
    std::atomic<bool> release_pending_ = false;  // set by other threads, done by the I/O thread
    std::mutex out_mutex_;                       // one writer at a time: frames, console text, mode switches
    bool too_small_ = false;
    int columns_ = 0, rows_ = 0;  // the terminal's size, asked at start and on every resize
    bool input_ended_ = false;
    uint64_t busy_until_us_ = 0;
    uint64_t deadline_set_us_ = 0;
    int last_cursor_[3] = {-1, -1, -1};
    const GlyphSource* glyphs_;
    uint64_t glyph_generation_ = 0;
    GlyphDrawing glyph_drawing_ = GlyphDrawing::Auto;
    std::string_view first_queries_;  // sent with the first frame
    // The console's text since it last got the screen (out_mutex_ held), up to a bound.
    static constexpr size_t MaxConsoleText = 16 * 1024;
    std::string console_text_;
    bool queries_sent_ = false;
    uint32_t status_answers_ = 0;  // the decoder's count when the pixels were last decided
    std::atomic<PixelMode> pixel_mode_ = PixelMode::Text;
    std::atomic<uint64_t> bytes_written_ = 0;
    std::atomic<uint64_t> frames_written_ = 0;
    std::atomic<uint64_t> cell_bytes_written_ = 0;
    uint64_t last_frame_us_ = 0;
    bool any_frame_ = false;
    uint64_t frame_due_us_ = 0;                // a look at the planes due then; 0 none
    std::atomic<uint64_t> quiet_until_us_ = 0;  // the same, for the writers' threads
    std::atomic<uint64_t> dirty_since_us_ = 0;  // first change since the last snapshot
    static constexpr uint64_t LatenessStepUs = 250;
    std::array<std::atomic<uint32_t>, 400> lateness_ = {};
};

}  // namespace kobri::platform::host
