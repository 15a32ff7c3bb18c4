// kobri in a real X terminal: Debian's xterm as a VT340 on a private virtual display,
// beside the real resident driver playing the demo tune, watched through screenshots of
// the window. The terminal's own drawing of the panel's text is the reference: xterm shows
// the golden panel first, then the user's shell, then kobri; after ESC every pixel of the
// shell's screen is back as it was.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "built_programs.h"
#include "display/glyphs.h"
#include "x_terminal.h"

namespace kobri::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kobri::GlyphRecord;
using kobri::GlyphTable;

// A cell's pixels as ink and paper: paper is the colour most of the cell has, so text in
// any colour, reversed or not, compares by its shape.
std::vector<bool> Ink(const Picture& cell) {
    std::map<uint32_t, int> count;
    for (uint32_t p : cell.pixels) ++count[p];
    uint32_t paper = 0;
    int most = -1;
    for (const auto& [colour, n] : count)
        if (n > most) {
            most = n;
            paper = colour;
        }
    std::vector<bool> ink;
    for (uint32_t p : cell.pixels) ink.push_back(p != paper);
    return ink;
}

// Whether a cell holds any ink at all.
bool Inked(const Picture& cell) {
    for (uint32_t p : cell.pixels)
        if (p != cell.pixels.front()) return true;
    return false;
}

// A cleared screen: nothing but the cursor in the top left cell.
bool Blank(const XTerm& xterm, const Picture& s) {
    return !Inked(xterm.Cells(s, 1, 0, 79)) && !Inked(xterm.Rows(s, 1, 24));
}

class XTermE2e : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = VirtualDisplay::MissingTools();
        ASSERT_EQ(missing, "") << "scripts/ensure-packages installs these";
        dir_ = fs::temp_directory_path() / ("kobri-xterm-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_TRUE(display_.Start(1024, 600)) << "Xvfb did not start";
    }
    void TearDown() override {
        xterm_.reset();
        driver_.reset();
        if (!HasFailure()) fs::remove_all(dir_);
    }
    // The real driver in a machine directory of the test's own, playing the demo tune.
    void StartDriver() {
        driver_.emplace();
        env_ = driver_->env();
        const ShellRun resident = Shell(driver_->Pmd());
        ASSERT_EQ(resident.status, 0) << resident.out;
        const ShellRun playing = Shell(driver_->Pmp(Demo("SAKURA.M")));
        ASSERT_EQ(playing.status, 0) << playing.out;
    }
    XTerm& StartXTerm(const std::string& command) {
        xterm_ = std::make_unique<XTerm>(display_);
        XTerm::Options options;
        if (!font_.empty()) options.font = font_;
        options.resources = resources_;
        options.resources.insert(options.resources.end(),
                                 {"XTerm*background: black", "XTerm*foreground: white"});
        EXPECT_TRUE(xterm_->Start(command, dir_, options)) << "xterm did not start";
        return *xterm_;
    }
    // A file the driver script makes when it reaches a point.
    bool WaitForFile(const std::string& name, std::chrono::milliseconds bound = XTerm::DefaultBound) {
        return WaitFor([&] { return fs::exists(dir_ / name); }, bound);
    }
    void Touch(const std::string& name) { std::ofstream(dir_ / name) << ""; }
    // Whether a wait on the screen succeeded; the screen kept when it did not.
    bool Reached(bool reached, const std::string& what) {
        if (!reached) Keep(xterm_->last(), what);
        return reached;
    }
    // The first of the panel's fixed cells (glyph cells too, or not) whose ink differs
    // from the reference's; empty when none does.
    std::string TextCellsDiffer(const Picture& s, const Picture& reference, bool glyph_cells) const;
    std::string PixelPanel(const Picture& s, const Picture& reference) const;
    std::string GlyphCellsWrong(const Picture& s) const;
    std::string GlyphPicturesLeft(const Picture& s) const;
    // What a screen is checked by: empty when it is as wanted, else what is not.
    using PanelCheck = std::function<std::string(const Picture& screen, const Picture& reference)>;
    // `meanwhile`, when there is one, runs once the panel is drawn, before ESC.
    void RunKobri(const std::string& kobri_env, const PanelCheck& panel_drawn,
                  const std::function<void(XTerm&)>& meanwhile = nullptr);
    // The screen kept beside the test's files for a person to look at.
    void Keep(const Picture& picture, const std::string& name) {
        const fs::path path = dir_ / (name + ".ppm");
        picture.WritePpm(path);
        ADD_FAILURE() << "screenshot: " << path;
    }

    fs::path dir_;
    std::optional<ResidentPmd> driver_;   // removed at the end, after the terminal
    std::string env_;                     // what reaches the driver's machine; empty without one
    fs::path program_, directory_;        // kobri and where it starts, when not the built one in dir_
    std::string font_;                    // the terminal's font, when not the harness's
    std::vector<std::string> resources_;  // more of the terminal's resources
    VirtualDisplay display_;
    std::unique_ptr<XTerm> xterm_;
};

// The script the terminal runs: the golden panel as plain text (the reference), then the
// shell's own line, then `program` in `directory` (its output recorded by script(1)), then
// what it wrote outside its full screen written again on a cleared screen (with echo off:
// the answers to its queries went to it, never to the screen); each step waits for the
// test's word.
std::string Script(const std::string& environment, const std::string& program, const std::string& directory) {
    auto wait = [](const char* file) {
        return std::string("while [ ! -e ") + file + " ]; do sleep 0.02; done; ";
    };
    const std::string shell_line = "printf '\\033[H\\033[2J'; echo 'kobri$ kobri'; ";
    return "printf '\\033[H\\033[2J'; cat reference.txt; touch reference-shown; " + wait("go-shell") +
           shell_line + "touch shell-shown; " + wait("go-kobri") + "(cd " + directory + " && " + environment +
           "script -q -c " + program + " \"$OLDPWD/typescript\"); touch kobri-ended; " + wait("go-clear") +
           "printf '\\033[H\\033[2J'; touch cleared; " + wait("go-replay") + "stty -echo; " + shell_line +
           "cat normal-screen; touch replay-shown; exec sleep 600";
}

// What a recording wrote while the terminal showed its normal screen (outside every
// alternate screen): what stays on the shell's screen.
std::string NormalScreen(std::string recording) {
    if (recording.rfind("Script started", 0) == 0) recording.erase(0, recording.find('\n') + 1);
    if (const size_t done = recording.rfind("\nScript done"); done != std::string::npos)
        recording.erase(done);
    // Every switch counts (1049, 1047 and 47 alike; entering where it is already is
    // nothing): a pager's own alternate screen ends on the normal one, and the program
    // goes back to its alternate screen with a switch of its own.
    std::string normal;
    bool alternate = false;
    size_t at = 0;
    while (at < recording.size()) {
        const size_t mode = recording.find("\x1b[?", at);
        if (!alternate)
            normal += recording.substr(at, mode == std::string::npos ? std::string::npos : mode - at);
        if (mode == std::string::npos) break;
        size_t end = mode + 3;
        while (end < recording.size() &&
               (std::isdigit(static_cast<unsigned char>(recording[end])) || recording[end] == ';'))
            ++end;
        if (end >= recording.size()) break;
        const std::string number = recording.substr(mode + 3, end - mode - 3);
        const char final = recording[end];
        const bool screen_switch =
            (number == "1049" || number == "1047" || number == "47") && (final == 'h' || final == 'l');
        if (screen_switch)
            alternate = final == 'h';
        else if (!alternate)
            normal += recording.substr(mode, end + 1 - mode);
        at = end + 1;
    }
    return normal;
}

// The cells of the panel that follow the music, not the panel: the keyboard strip on row
// 1, the bars and faces on rows 1-4, the play state on row 5; the rows below are the tune's.
bool Moving(int column, int row) {
    return (row == 1 && column >= 1 && column <= 41) ||
           (row >= 1 && row <= 4 && column >= 46 && column <= 78) || row == 5 || row > 6;
}

// The golden panel without its last line's end: the terminal shows all 25 rows unscrolled.
std::string Reference() {
    std::ifstream in(std::string(KOBRI_SOURCE_DIR) + "/tests/e2e/golden/panel_80x25.txt", std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The program's glyph cells on the panel's fixed rows: the labels and buttons in two
// cells (both halves), the volume fields' marks in one (the left half).
struct GlyphCell {
    int row, column;
    uint16_t code;
    int half;  // 0 the left, 1 the right
};
constexpr GlyphCell PanelGlyphs[] = {
    {3, 2, 0x7626, 0},  {3, 3, 0x7626, 1},  {3, 4, 0x7624, 0},  {3, 9, 0x7625, 0},  {3, 11, 0x7627, 0},
    {3, 12, 0x7627, 1}, {3, 13, 0x7624, 0}, {3, 18, 0x7625, 0}, {3, 20, 0x7628, 0}, {3, 21, 0x7628, 1},
    {3, 22, 0x7624, 0}, {3, 27, 0x7625, 0}, {3, 29, 0x7629, 0}, {3, 30, 0x7629, 1}, {3, 31, 0x7624, 0},
    {3, 36, 0x7625, 0}, {3, 38, 0x7659, 0}, {3, 39, 0x7659, 1}, {3, 44, 0x765C, 0}, {3, 45, 0x765C, 1},
    {5, 2, 0x765B, 0},  {5, 3, 0x765B, 1},  {5, 4, 0x7624, 0},  {5, 9, 0x7625, 0},  {5, 11, 0x765A, 0},
    {5, 12, 0x765A, 1}, {5, 13, 0x7624, 0}, {5, 19, 0x7625, 0}, {5, 44, 0x765D, 0}, {5, 45, 0x765D, 1},
};

bool IsGlyphCell(int column, int row) {
    for (const GlyphCell& g : PanelGlyphs)
        if (g.row == row && g.column == column) return true;
    return false;
}

// How many pixels of a cell are off one half of a pattern scaled to the cell: a pixel is
// right when it is lit where a pattern pixel its area covers is, black where one is not (or
// the other way round everywhere, reversed). At eight by sixteen that is pixel for pixel.
int PixelsOff(const Picture& cell, const std::array<uint8_t, 32>& pattern, int half) {
    auto dot = [&](int px, int py) { return (pattern[2 * py + half] & (0x80 >> px)) != 0; };
    int off = 0, reversed_off = 0;
    for (int y = 0; y < cell.height; ++y)
        for (int x = 0; x < cell.width; ++x) {
            const bool lit = cell.At(x, y) != 0x000000;
            bool same = false, opposite = false;
            for (int py = y * 16 / cell.height; py <= ((y + 1) * 16 - 1) / cell.height; ++py)
                for (int px = x * 8 / cell.width; px <= ((x + 1) * 8 - 1) / cell.width; ++px) {
                    same = same || dot(px, py) == lit;
                    opposite = opposite || dot(px, py) != lit;
                }
            off += !same;
            reversed_off += !opposite;
        }
    return std::min(off, reversed_off);
}

int ShowsPattern(const Picture& cell, const GlyphCell& g) {
    for (const GlyphRecord& r : GlyphTable())
        if (r.code == g.code) return PixelsOff(cell, r.pattern, g.half);
    return cell.width * cell.height;
}

std::string Where(int column, int row) {
    return "the cell at column " + std::to_string(column) + ", row " + std::to_string(row);
}

std::string XTermE2e::TextCellsDiffer(const Picture& s, const Picture& reference, bool glyph_cells) const {
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column)
            if (!Moving(column, row) && (glyph_cells || !IsGlyphCell(column, row)) &&
                Ink(xterm_->Cells(s, column, row)) != Ink(xterm_->Cells(reference, column, row)))
                return "the text of " + Where(column, row);
    return "";
}

// The panel with its glyphs as pixels: the text cells as the reference's, every glyph cell
// its pattern, each face and keyboard-strip cell one of its own glyphs' pictures.
std::string XTermE2e::PixelPanel(const Picture& s, const Picture& reference) const {
    if (std::string wrong = TextCellsDiffer(s, reference, false); !wrong.empty()) return wrong;
    return GlyphCellsWrong(s);
}

// The glyph places alone: every glyph cell its pattern, each face and keyboard-strip cell
// one of its own glyphs' pictures; empty when they all are.
std::string XTermE2e::GlyphCellsWrong(const Picture& s) const {
    const XTerm& xterm = *xterm_;
    for (const GlyphCell& g : PanelGlyphs)
        if (const int off = ShowsPattern(xterm.Cells(s, g.column, g.row), g); off != 0)
            return std::to_string(off) + " pixels off the pattern in " + Where(g.column, g.row);
    // The moving glyphs as they are at this moment: each face (row 4, under the bars)
    // both halves of one of the program's glyphs, each strip cell one of its group's keys.
    for (int column = 47; column <= 77; column += 3) {
        bool face = false;
        for (const GlyphRecord& r : GlyphTable())
            face = face || (PixelsOff(xterm.Cells(s, column, 4), r.pattern, 0) == 0 &&
                            PixelsOff(xterm.Cells(s, column + 1, 4), r.pattern, 1) == 0);
        if (!face) return "no glyph's pixels in the face at " + Where(column, 4);
    }
    for (int cell = 0; cell < 40; ++cell) {
        bool key = false;
        for (const GlyphRecord& r : kobri::BuildKeyGlyphs(cell % 5))
            key = key || PixelsOff(xterm.Cells(s, 2 + cell, 1), r.pattern, 0) == 0;
        if (!key) return "no key glyph's pixels in the strip at " + Where(2 + cell, 1);
    }
    return std::string();
}

// A glyph's picture still shown at one of the panel's glyph places (its glyph cells, the
// faces, the keyboard strip); empty when none is. Halves with nothing to tell (all dark or
// all lit) are no evidence.
std::string XTermE2e::GlyphPicturesLeft(const Picture& s) const {
    std::vector<std::pair<std::array<uint8_t, 32>, int>> halves;
    auto add = [&](const GlyphRecord& r) {
        for (int half = 0; half < 2; ++half) {
            int lit = 0;
            for (int y = 0; y < 16; ++y) lit += std::popcount(static_cast<unsigned>(r.pattern[2 * y + half]));
            if (lit > 0 && lit < 128) halves.push_back({r.pattern, half});
        }
    };
    for (const GlyphRecord& r : GlyphTable()) add(r);
    for (int group = 0; group < kobri::KeyGlyphGroups; ++group)
        for (const GlyphRecord& r : kobri::BuildKeyGlyphs(group)) add(r);
    std::vector<std::pair<int, int>> places;
    for (const GlyphCell& g : PanelGlyphs) places.push_back({g.column, g.row});
    for (int column = 47; column <= 78; ++column) places.push_back({column, 4});
    for (int column = 2; column <= 41; ++column) places.push_back({column, 1});
    for (const auto& [column, row] : places)
        for (const auto& [pattern, half] : halves)
            if (PixelsOff(xterm_->Cells(s, column, row), pattern, half) == 0)
                return "a glyph's pixels at " + Where(column, row);
    return "";
}

// The whole run, `kobri_env` before kobri: the reference, the shell, kobri until
// `panel_drawn` holds of its screen (the reference beside it), ESC, and the shell's screen
// compared with what kobri left on it.
void XTermE2e::RunKobri(const std::string& kobri_env, const PanelCheck& panel_drawn,
                        const std::function<void(XTerm&)>& meanwhile) {
    std::ofstream(dir_ / "reference.txt", std::ios::binary) << Reference();
    StartDriver();
    XTerm& xterm = StartXTerm(Script(env_ + kobri_env, program_.empty() ? Built("kobri") : program_.string(),
                                     directory_.empty() ? dir_.string() : directory_.string()));
    ASSERT_TRUE(WaitForFile("reference-shown"));
    ASSERT_TRUE(Reached(xterm.WaitForSteady([&](const Picture& s) { return Inked(xterm.Rows(s, 24, 24)); }),
                        "reference"));
    const Picture reference = xterm.last();
    Touch("go-shell");
    ASSERT_TRUE(WaitForFile("shell-shown"));
    ASSERT_TRUE(Reached(xterm.WaitForSteady([&](const Picture& s) {
        return Inked(xterm.Rows(s, 0, 0)) && !Inked(xterm.Rows(s, 24, 24));
    }),
                        "shell"));
    Touch("go-kobri");
    std::string wrong;
    if (!xterm.WaitFor([&](const Picture& s) { return (wrong = panel_drawn(s, reference)).empty(); },
                       XTerm::DefaultBound)) {
        ADD_FAILURE() << "the panel: " << wrong;
        Keep(xterm.last(), "panel");
        Keep(reference, "reference");
    }
    if (meanwhile) meanwhile(xterm);
    // ESC until kobri ends: a key typed while a command runs is dropped with the type-ahead.
    bool ended = false;
    for (int i = 0; i < 30 && !ended; ++i) {
        xterm.Keys("Escape");
        ended = WaitForFile("kobri-ended", 1s);
    }
    ASSERT_TRUE(ended) << "kobri did not end";
    ASSERT_TRUE(Reached(xterm.WaitForSteady([](const Picture&) { return true; }), "after"));
    const Picture after = xterm.last();
    // The same terminal shows the shell's line and what kobri left on the normal screen.
    std::ifstream recording(dir_ / "typescript", std::ios::binary);
    const std::string normal = NormalScreen(std::string(std::istreambuf_iterator<char>(recording), {}));
    // Nothing graphic is written there, where the shell's screen keeps it.
    EXPECT_EQ(normal.find("\x1bP"), std::string::npos) << "a sixel image outside the full screen";
    EXPECT_EQ(normal.find("\x1b_G"), std::string::npos) << "a kitty graphics command outside the full screen";
    std::ofstream(dir_ / "normal-screen", std::ios::binary) << normal;
    // Cleared first, so that the replay is seen to come.
    Touch("go-clear");
    ASSERT_TRUE(WaitForFile("cleared"));
    ASSERT_TRUE(Reached(xterm.WaitFor([&](const Picture& s) { return Blank(xterm, s); }), "cleared"));
    Touch("go-replay");
    ASSERT_TRUE(WaitForFile("replay-shown"));
    ASSERT_TRUE(Reached(xterm.WaitForSteady([&](const Picture& s) { return !Blank(xterm, s); }), "replay"));
    const Picture replay = xterm.last();
    if (after != replay) {
        ADD_FAILURE() << after.Differences(replay) << " pixels differ from the shell's screen";
        Keep(after, "after");
        Keep(replay, "shell");
    }
}

// kobri with its glyphs as text in xterm: the panel's fixed cells, glyphs too, are drawn
// as the terminal draws the golden panel's text (and no glyph place shows a glyph's
// picture), and
// ESC gives back the shell's screen pixel for pixel.
TEST_F(XTermE2e, ThePanelsTextIsDrawnAndTheShellComesBackAfterEsc) {
    RunKobri("KOBRI_GLYPHS=text ", [&](const Picture& s, const Picture& reference) {
        if (std::string wrong = TextCellsDiffer(s, reference, true); !wrong.empty()) return wrong;
        return GlyphPicturesLeft(s);
    });
}

// Alt in Debian's xterm, whose default sends the key with the eighth bit set (kobri asks for
// ESC before the key while it runs, and reads both): Ctrl+Alt+Q and Ctrl+Alt+A quit nothing
// and choose nothing; Alt+A chooses menu slot A of the shipped KOBRI.CFG (PMP /S), and the
// music stops.
TEST_F(XTermE2e, AltChoosesAMenuSlotAndCtrlAltQuitsNothing) {
    RunKobri(
        "KOBRI_GLYPHS=text ",
        [&](const Picture& s, const Picture& reference) { return TextCellsDiffer(s, reference, true); },
        [&](XTerm& xterm) {
            auto stopped = [&] { return Shell(driver_->Pmp("--status")).out.find("State    : Stop") != std::string::npos; };
            xterm.Keys("ctrl+alt+q ctrl+alt+a");
            EXPECT_FALSE(WaitFor([&] { return fs::exists(dir_ / "kobri-ended") || stopped(); }, 1s))
                << "Ctrl+Alt+letter was read as ESC or as GRPH alone";
            xterm.Keys("alt+a");
            EXPECT_TRUE(WaitFor(stopped, 10s)) << "Alt+A did not run menu slot A";
            EXPECT_FALSE(fs::exists(dir_ / "kobri-ended"));
        });
}

// kobri in xterm as a VT340, its glyphs drawn as the terminal's answers allow: every glyph
// cell of the panel shows its pattern's pixels, the faces and the keyboard strip pictures
// of their own glyphs as they move, the text cells around them their text, and after ESC
// not a pixel of them is left on the shell's screen.
TEST_F(XTermE2e, GlyphCellsShowTheirPatternsPixelsAndNoneStayAfterEsc) {
    RunKobri(
        "KOBRI_GLYPHS=auto ",
        [&](const Picture& s, const Picture& reference) { return PixelPanel(s, reference); },
        [&](XTerm& xterm) {
            EXPECT_NE(GlyphPicturesLeft(xterm.last()), "") << "pictures not seen where they are";
        });
}

// A child that takes the terminal: kobri from a program directory whose KOBRI.CFG pages
// text files, in a directory holding one. While the pager has the terminal no glyph's
// pixels are left anywhere on it; once the pager ends the panel comes back with its glyphs
// as pixels again; after ESC nothing stays.
TEST_F(XTermE2e, APagerGetsTheTerminalWithoutPixelsAndThePanelGetsThemBack) {
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "music");
    fs::create_symlink(Built("kobri"), dir_ / "bin" / "kobri");
    std::ofstream(dir_ / "bin" / "KOBRI.CFG", std::ios::binary)
        << "EXT:\r\n*.TXT    7  TYPE $C | LESS$K\r\n//\r\n";
    fs::permissions(dir_ / "bin" / "KOBRI.CFG", fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::group_read | fs::perms::others_read);
    std::ofstream(dir_ / "music" / "NOTES.TXT", std::ios::binary)
        << "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\x91\r\n";  // 日本語の文書
    program_ = dir_ / "bin" / "kobri";
    directory_ = dir_ / "music";
    Picture panel_reference;
    RunKobri(
        "KOBRI_GLYPHS=auto ",
        [&](const Picture& s, const Picture& reference) {
            panel_reference = reference;
            return PixelPanel(s, reference);
        },
        [&](XTerm& xterm) {
            // The list cursor from the parent directory to the file, then RETURN.
            const Picture list = xterm.Rows(xterm.last(), 13, 23);
            xterm.Keys("Right");
            ASSERT_TRUE(Reached(
                xterm.WaitFor([&](const Picture& s) { return xterm.Rows(s, 13, 23) != list; }), "cursor"));
            // RETURN until the pager has the terminal (a key typed while a command runs is
            // dropped): the panel gone, something drawn, and no glyph's picture left.
            std::string left;
            auto pager = [&](const Picture& s) {
                left = GlyphPicturesLeft(s);
                return !TextCellsDiffer(s, panel_reference, true).empty() && Inked(s) && left.empty();
            };
            bool paged = false;
            for (int i = 0; i < 15 && !paged; ++i) {
                xterm.Keys("Return");
                paged = xterm.WaitFor(pager, 2s);
            }
            if (!paged) {
                ADD_FAILURE() << "the pager's screen: " << left;
                Keep(xterm.last(), "pager");
            }
            xterm.Keys("q");
            if (!xterm.WaitFor(
                    [&](const Picture& s) { return (left = PixelPanel(s, panel_reference)).empty(); },
                    XTerm::DefaultBound)) {
                ADD_FAILURE() << "the panel after the pager: " << left;
                Keep(xterm.last(), "panel-again");
            }
        });
}

// The same at other cell sizes (xfonts-base's fonts): each glyph cell its pattern scaled
// to the cell, smaller and larger.
class XTermCellSizes : public XTermE2e, public ::testing::WithParamInterface<const char*> {};

TEST_P(XTermCellSizes, GlyphCellsShowTheirPatternsScaledToTheCell) {
    font_ = GetParam();
    RunKobri("KOBRI_GLYPHS=auto ",
             [&](const Picture& s, const Picture& reference) { return PixelPanel(s, reference); });
    EXPECT_NE(xterm_->cell_width() * 100 + xterm_->cell_height(), 8 * 100 + 16) << "not another cell size";
}

INSTANTIATE_TEST_SUITE_P(Fonts, XTermCellSizes, ::testing::Values("6x13", "10x20", "12x24"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("cells_") + info.param;
                         });

// The terminal's font changed while kobri runs, as a user zooms: the window and its cells
// grow, and the glyph cells show their patterns scaled to the new cells; after ESC nothing
// stays.
TEST_F(XTermE2e, AChangeOfFontDrawsTheGlyphsAtTheNewCellSize) {
    resources_ = {"XTerm*VT100.font1: 10x20", "XTerm*VT100.translations: #override <Key>F20: set-vt-font(1)"};
    RunKobri(
        "KOBRI_GLYPHS=auto ",
        [&](const Picture& s, const Picture& reference) { return PixelPanel(s, reference); },
        [&](XTerm& xterm) {
            xterm.Keys("F20");
            WaitFor([&] { return xterm.Measure() && xterm.cell_width() == 10; }, XTerm::DefaultBound);
            ASSERT_EQ(xterm.cell_width() * 100 + xterm.cell_height(), 10 * 100 + 20)
                << "the font did not change";
            std::string wrong;
            if (!xterm.WaitFor([&](const Picture& s) { return (wrong = GlyphCellsWrong(s)).empty(); },
                               XTerm::DefaultBound)) {
                ADD_FAILURE() << "after the change of font: " << wrong;
                Keep(xterm.last(), "new-font");
            }
        });
}

}  // namespace
}  // namespace kobri::testing
