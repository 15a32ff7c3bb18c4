// A real X terminal for end-to-end tests: a private virtual X display (Xvfb on a display
// number it finds free), Debian's xterm on it as a VT340 with sixel graphics running a
// command, screenshots of its text area (xwd, read here), keys typed into it (xdotool), and
// every wait a condition on the screenshot with a bound. Every process started here is
// ended by its id when its owner goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kobri::testing {

// A screenshot: 0xRRGGBB pixels row by row from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    Picture Crop(int left, int top, int w, int h) const;
    // How many pixels differ from `other` (every pixel when the sizes differ).
    int Differences(const Picture& other) const;
    bool operator==(const Picture&) const = default;
    // As a binary PPM, for a person to look at after a failure.
    bool WritePpm(const std::filesystem::path& path) const;
};

// An XWD dump of a TrueColor image of 24 or 32 bits a pixel, as `xwd` writes it.
std::optional<Picture> ParseXwd(const std::string& bytes);

// Xvfb on a display number it finds free, one 24-bit screen.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Whether Xvfb, xterm, xwd and xdotool are installed (scripts/ensure-packages installs them).
    static std::string MissingTools();
    bool Start(int width, int height);
    const std::string& name() const { return name_; }  // ":N"
    std::optional<Picture> Screenshot() const;
    // A command with this display as DISPLAY; what it prints.
    std::string Run(const std::string& command) const;

private:
    pid_t pid_ = -1;
    std::string name_;
};

// xterm on a virtual display: a VT340 with sixel graphics and 256 colour registers, the
// window at the screen's origin with no border, so the text area starts at (0, 0).
class XTerm {
public:
    struct Options {
        int columns = 80;
        int rows = 25;
        // Unifont (xfonts-unifont): eight by sixteen pixels a cell, every character the
        // program writes, kanji in two cells.
        std::string font = "-gnu-unifont-medium-r-normal-sans-16-160-75-75-c-80-iso10646-1";
        std::vector<std::string> resources;  // more "XTerm*name: value" lines
    };

    explicit XTerm(const VirtualDisplay& display) : display_(display) {}
    ~XTerm();
    XTerm(const XTerm&) = delete;
    XTerm& operator=(const XTerm&) = delete;

    // Starts xterm running `command` under sh in `directory`; true once its window is up
    // and has the keyboard.
    bool Start(const std::string& command, const std::filesystem::path& directory, const Options& options);
    bool Start(const std::string& command, const std::filesystem::path& directory) {
        return Start(command, directory, Options{});
    }

    // How long a wait on the screen may take: generous, since a wait ends as soon as its
    // condition holds, and a small machine running the sanitizer build beside other
    // tests can be many times slower than a workstation.
    static constexpr std::chrono::milliseconds DefaultBound = std::chrono::seconds(30);

    // The text area now.
    std::optional<Picture> Screen() const;
    // Waits until the text area satisfies `condition` (at most `bound`); the last screen
    // seen stays in `last()`.
    bool WaitFor(const std::function<bool(const Picture&)>& condition,
                 std::chrono::milliseconds bound = DefaultBound);
    // Waits until two screenshots in a row are the same and satisfy `condition`: the
    // terminal has drawn what it was sent.
    bool WaitForSteady(const std::function<bool(const Picture&)>& condition,
                       std::chrono::milliseconds bound = DefaultBound);
    const Picture& last() const { return last_; }

    // Keys as xdotool names them ("Escape", "F1"), one after another.
    void Keys(const std::string& keys) const;

    // Reads the window's size again (after a change of font); false while it is not shown.
    bool Measure();
    int cell_width() const { return cell_width_; }
    int cell_height() const { return cell_height_; }
    // The pixels of `count` cells of row `row` from column `column`.
    Picture Cells(const Picture& screen, int column, int row, int count = 1) const {
        return screen.Crop(column * cell_width_, row * cell_height_, count * cell_width_, cell_height_);
    }
    // The pixels of rows `first` to `last`.
    Picture Rows(const Picture& screen, int first, int last) const {
        return screen.Crop(0, first * cell_height_, screen.width, (last - first + 1) * cell_height_);
    }

private:
    const VirtualDisplay& display_;
    pid_t pid_ = -1;
    pid_t shell_ = -1;
    std::string window_;
    int columns_ = 0, rows_ = 0;
    int cell_width_ = 0, cell_height_ = 0;
    Picture last_;
};

}  // namespace kobri::testing
