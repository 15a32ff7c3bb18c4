// The terminal back end in a real pseudo-terminal: tmux with a private socket and no
// configuration, 80 x 25, running terminal_probe (the back end alone) and, once the
// resident driver is built, kobri itself. Every step waits for a screen condition.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/screen_picture.h"
#include "built_programs.h"
#include "session_bus.h"
#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;

using kobri::testing::ShellOutput;
using kobri::testing::TmuxSession;

// The row with the cells of the moving meter area (the keyboard strip on row 1, the bars
// and faces on rows 1-4) as "?": they follow the music, not the panel.
std::string WithoutMeters(const std::string& line, int row) {
    std::vector<std::string> cells = TmuxSession::Cells(line);
    for (size_t x = 0; x < cells.size(); ++x) {
        const bool strip = row == 1 && x >= 1 && x <= 41;
        const bool meters = row >= 1 && row <= 4 && x >= 41 + 5 && x <= 78;
        if (strip || meters) cells[x] = "?";
    }
    std::string out;
    for (const auto& c : cells) out += c;
    return out;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The first `rows` rows of the golden 80 x 25 panel.
std::vector<std::string> GoldenPanel(int rows) {
    std::ifstream in(std::string(KOBRI_SOURCE_DIR) + "/tests/e2e/golden/panel_80x25.txt");
    std::vector<std::string> golden(static_cast<size_t>(rows));
    for (auto& line : golden) std::getline(in, line);
    return golden;
}

// Whether a screen shows the panel's frame and labels as the golden panel has them (row 5
// holds the tune's play state, the meter area moves with the tune).
std::function<bool(const std::string&)> PanelFrameMatches() {
    return [golden = GoldenPanel(7)](const std::string& screen) {
        for (int row = 0; row < 7; ++row)
            if (row != 5 && WithoutMeters(TmuxSession::Row(screen, row), row) !=
                                WithoutMeters(golden[static_cast<size_t>(row)], row))
                return false;
        return true;
    };
}

class TerminalE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (ShellOutput("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        dir_ = fs::temp_directory_path() / ("kobri-term-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        probe_ = std::string(KOBRI_BUILD_DIR) + "/terminal_probe";
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The probe between two snapshots of the terminal's modes, then a marker.
    std::string Script() const {
        return "stty -g > " + (dir_ / "before").string() +
               "; echo scrollback-line; TERMINAL_PROBE_PID_FILE=" + (dir_ / "pid").string() + " " + probe_ +
               "; stty -g > " + (dir_ / "after").string() + "; echo shell-is-back; exec sleep 60";
    }
    std::string Slurp(const char* name) const {
        std::ifstream in(dir_ / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
    std::string probe_;
};

TEST_F(TerminalE2e, DrawsTheFrameTakesKeysAndHandsTheScreenBack) {
    TmuxSession tmux;
    tmux.Start("sh -c " + TmuxSession::Quote(Script()));
    ASSERT_TRUE(tmux.WaitForText("ready"));
    std::string screen = tmux.Capture();
    EXPECT_EQ(TmuxSession::Row(screen, 0), "╭" + Repeat("─", 11) + " terminal probe " + Repeat("─", 51) + "╮");
    EXPECT_EQ(TmuxSession::Row(screen, 2), "│ 日本語の文字" + std::string(65, ' ') + "│");
    EXPECT_EQ(TmuxSession::Row(screen, 3), "│ █▀  ▁▂▃▄▅▆▇█" + std::string(65, ' ') + "│");
    EXPECT_EQ(TmuxSession::Row(screen, 24), "╰" + Repeat("─", 78) + "╯");

    tmux.Keys("F1");
    ASSERT_TRUE(tmux.WaitForText("key 62 00 00"));
    tmux.Keys("S-F1 PageDown PageUp q Q ^ @");
    ASSERT_TRUE(tmux.WaitForText("key 1A 40 00"));
    screen = tmux.Capture();
    for (const char* line :
         {"key 82 00 01", "key 36 00 00", "key 37 00 00", "key 10 71 00", "key 10 51 01", "key 0C 5E 00"})
        EXPECT_NE(screen.find(line), std::string::npos) << line;
    // A left click at column 10, row 5 (1-based) and its release; kitty's true shift.
    tmux.Keys("-H 1b 5b 3c 30 3b 31 30 3b 35 4d 1b 5b 3c 30 3b 31 30 3b 35 6d");
    ASSERT_TRUE(tmux.WaitForText("mouse 9,4 --"));
    tmux.Keys("-H 1b 5b 35 37 34 34 31 3b 32 75 1b 5b 35 37 34 34 31 3b 31 3a 33 75");  // ESC[57441;2u
                                                                                        // ESC[57441;1:3u
    ASSERT_TRUE(tmux.WaitForText("shift 01"));

    tmux.Keys("Escape");
    ASSERT_TRUE(tmux.WaitForText("shell-is-back"));
    screen = tmux.Capture();
    // The normal screen is as the user left it, with the probe's normal-screen lines.
    EXPECT_NE(screen.find("scrollback-line\nprobe: before start-up\nprobe: on the normal screen\n\nprobe: "
                          "bye\nshell-is-back"),
              std::string::npos)
        << screen;
    EXPECT_EQ(Slurp("before"), Slurp("after"));
}

// The program's status panel as the terminal shows it, on 25 and 20 rows, against the
// golden frames.
TEST_F(TerminalE2e, StatusPanelMatchesTheGoldenFrames) {
    for (int rows : {25, 20}) {
        TmuxSession tmux;
        tmux.Start("KOBRI_ROWS=" + std::to_string(rows) + " " + probe_ + " --panel; exec sleep 60", 80, rows);
        const std::string golden_path =
            std::string(KOBRI_SOURCE_DIR) + "/tests/e2e/golden/panel_80x" + std::to_string(rows) + ".txt";
        std::ifstream in(golden_path);
        const std::string golden((std::istreambuf_iterator<char>(in)), {});
        // The frame reaches tmux in pieces: wait for the whole of it, not its first line.
        (void)tmux.WaitFor([&](const std::string& s) { return s == golden; });
        const std::string screen = tmux.Capture();
        if (screen != golden) {
            std::ofstream(golden_path + "-ACTUAL") << screen;
            ADD_FAILURE() << "the panel differs from " << golden_path << "; see the -ACTUAL file:\n" << screen;
        }
    }
}

// The COPY key (F12 here): the screen as a 640 x 400 PNG in the desktop's pictures
// directory, the screen itself left as it was, the picture against the golden one.
TEST_F(TerminalE2e, CopyKeyWritesAPictureOfTheScreen) {
    if (!std::ifstream("/usr/share/unifont/unifont_jp.hex").good()) GTEST_SKIP() << "the unifont package is not installed";
    const fs::path pictures = dir_ / "home" / "Bilder";
    fs::create_directories(pictures);
    fs::create_directories(dir_ / "config");
    std::ofstream(dir_ / "config" / "user-dirs.dirs") << "# written by the test\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    for (int rows : {25, 20}) {
        for (const auto& e : fs::directory_iterator(pictures)) fs::remove(e.path());
        TmuxSession tmux;
        tmux.Start("HOME=" + (dir_ / "home").string() + " XDG_CONFIG_HOME=" + (dir_ / "config").string() +
                       " KOBRI_ROWS=" + std::to_string(rows) + " " + probe_ + " --panel; exec sleep 60",
                   80, rows);
        const std::string text_golden = std::string(KOBRI_SOURCE_DIR) + "/tests/e2e/golden/panel_80x" +
                                        std::to_string(rows) + ".txt";
        std::ifstream in(text_golden);
        const std::string golden_text((std::istreambuf_iterator<char>(in)), {});
        // The whole panel first (its last row is the function-key row).
        ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) { return s == golden_text; }));
        const std::string before = tmux.Capture();
        tmux.Keys("F12");
        fs::path picture;
        ASSERT_TRUE(tmux.WaitFor([&](const std::string&) {
            for (const auto& e : fs::directory_iterator(pictures))
                if (e.path().extension() == ".png" && fs::file_size(e.path()) > 0) picture = e.path();
            return !picture.empty();
        }));
        EXPECT_EQ(picture.filename().string().rfind("kobri-", 0), 0u) << picture;
        // Written whole before its title says so; the title is not the screen.
        ASSERT_TRUE(tmux.WaitFor([&](const std::string&) {
            return tmux.Title().find("KOBRI: picture") != std::string::npos;
        }));
        EXPECT_EQ(tmux.Capture(), before);
        kobri::platform::host::ScreenPicture got, want;
        std::string error;
        ASSERT_TRUE(kobri::platform::host::ReadScreenPicture(picture.string(), got, error)) << error;
        const std::string golden = std::string(KOBRI_SOURCE_DIR) + "/tests/e2e/golden/panel_80x" +
                                   std::to_string(rows) + ".png";
        const bool have_golden = kobri::platform::host::ReadScreenPicture(golden, want, error);
        if (!have_golden || got.pixels != want.pixels) {
            fs::copy_file(picture, golden + "-ACTUAL", fs::copy_options::overwrite_existing);
            int differ = 0;
            for (size_t i = 0; have_golden && i < got.pixels.size(); ++i) differ += got.pixels[i] != want.pixels[i];
            ADD_FAILURE() << "the picture differs from " << golden << " in " << differ
                          << " pixels (" << error << "); see the -ACTUAL file beside it";
        }
    }
}

// A paste's opening bracket whose end never comes: after a quiet spell ESC is a key again.
TEST_F(TerminalE2e, UnclosedPasteLetsEscThrough) {
    TmuxSession tmux;
    tmux.Start("sh -c " + TmuxSession::Quote(Script()));
    ASSERT_TRUE(tmux.WaitForText("ready"));
    tmux.Keys("-H 1b 5b 32 30 30 7e 61");  // ESC[200~a
    tmux.Keys("Escape");
    ASSERT_TRUE(tmux.WaitForText("shell-is-back"));
    EXPECT_EQ(Slurp("before"), Slurp("after"));
}

TEST_F(TerminalE2e, TooSmallTerminalShowsAMessageAndRecovers) {
    TmuxSession tmux;
    tmux.Start("sh -c " + TmuxSession::Quote(Script()));
    ASSERT_TRUE(tmux.WaitForText("ready"));
    tmux.Resize(60, 25);
    ASSERT_TRUE(tmux.WaitForText("KOBRI needs 80 x 25."));
    EXPECT_NE(tmux.Capture().find("This terminal is 60 x 25."), std::string::npos);
    // What is typed or clicked under the message does nothing.
    tmux.Keys("F1");
    tmux.Keys("-H 1b 5b 3c 30 3b 31 30 3b 35 4d 1b 5b 3c 30 3b 31 30 3b 35 6d");
    tmux.Resize(80, 25);
    ASSERT_TRUE(tmux.WaitFor(
        [](const std::string& s) { return s.rfind("╭", 0) == 0 && s.find("ready") != std::string::npos; }));
    tmux.Keys("F2");
    ASSERT_TRUE(tmux.WaitForText("key 63 00 00"));
    EXPECT_EQ(tmux.Capture().find("key 62"), std::string::npos) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("mouse 9,4"), std::string::npos) << tmux.Capture();
}

TEST_F(TerminalE2e, TermSignalEndsThroughTheQuitPathAndRestoresTheTerminal) {
    TmuxSession tmux;
    tmux.Start("sh -c " + TmuxSession::Quote(Script()));
    ASSERT_TRUE(tmux.WaitForText("ready"));
    int pid = std::stoi(Slurp("pid"));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(tmux.WaitForText("shell-is-back"));
    EXPECT_NE(tmux.Capture().find("probe: host quit"), std::string::npos);
    EXPECT_EQ(Slurp("before"), Slurp("after"));
}

TEST_F(TerminalE2e, CrashRestoresTheTerminal) {
    TmuxSession tmux;
    tmux.Start("sh -c " + TmuxSession::Quote(Script()));
    ASSERT_TRUE(tmux.WaitForText("ready"));
    int pid = std::stoi(Slurp("pid"));
    ASSERT_EQ(kill(pid, SIGSEGV), 0);
    ASSERT_TRUE(tmux.WaitForText("shell-is-back"));
    EXPECT_NE(tmux.Capture().find("scrollback-line"), std::string::npos);
    EXPECT_EQ(Slurp("before"), Slurp("after"));
}

// kobri itself beside the resident stand-in driver, which plays SAKURA.M: pmd, pmp and
// kobri in a private machine directory. Empty when pmd is not built yet.
class KobriE2e : public TerminalE2e {
protected:
    struct Options {
        std::string pmd_options;  // e.g. " --pdr"
        int columns = 80, rows = 25;
        std::string kobri_env;    // more settings for kobri alone, e.g. "KOBRI_DRIVES=A=/x "
        std::string kobri;        // the program to start, when not the built one
        std::string pmd_env = "KOBRI_SOUND=off ";  // settings for the driver: silent unless a test asks
    };
    bool StartKobri(TmuxSession& tmux) { return StartKobri(tmux, Options{}); }
    // `kobri_env`: variables for kobri alone ("NAME=value ", each with its blank).
    bool StartKobri(TmuxSession& tmux, const std::string& kobri_env) {
        Options o;
        o.kobri_env = kobri_env;
        return StartKobri(tmux, o);
    }
    bool StartKobri(TmuxSession& tmux, const Options& o) {
        // The build makes pmd before these tests: one missing is a fault, never a skip.
        if (!fs::exists(pmd_)) {
            ADD_FAILURE() << "the resident driver is not built: " << pmd_;
            return false;
        }
        EXPECT_EQ(std::system((env_ + o.pmd_env + pmd_ + o.pmd_options + " >/dev/null 2>&1").c_str()), 0);
        EXPECT_EQ(std::system((env_ + Pmp() + " " + KOBRI_SOURCE_DIR + "/demo/SAKURA.M >/dev/null 2>&1").c_str()), 0);
        const std::string kobri = o.kobri.empty() ? std::string(KOBRI_BUILD_DIR) + "/kobri" : o.kobri;
        tmux.Start("cd " + dir_.string() + "; stty -g > before; " + env_ + o.kobri_env + kobri +
                       "; stty -g > after; echo shell-is-back; exec sleep 60",
                   o.columns, o.rows);
        return true;
    }
    std::string Pmp() const { return kobri::testing::Built("pmp"); }
    bool Playing(const char* state) const {
        return std::system((env_ + Pmp() + " --status | grep -q 'State    : " + state + "'").c_str()) == 0;
    }
    kobri::testing::ResidentPmd driver_;  // the machine directory; the driver removed at the end
    const std::string pmd_ = kobri::testing::Built("pmd"), env_ = driver_.env();
};

// The same panel, and ESC hands the terminal back.
TEST_F(KobriE2e, KobriBesideTheDriverShowsThePanelAndQuits) {
    TmuxSession tmux;
    if (!StartKobri(tmux)) GTEST_SKIP() << "the resident driver pmd is not built yet";
    // The frame reaches tmux in pieces, so wait for all of it.
    ASSERT_TRUE(tmux.WaitFor(PanelFrameMatches()));
    // The panel follows the tune: its title memo and the play state.
    EXPECT_TRUE(tmux.WaitForText("さくら さくら（デモ）")) << tmux.Capture();
    EXPECT_TRUE(tmux.WaitForText("Play")) << tmux.Capture();
    tmux.Keys("Escape");
    EXPECT_TRUE(tmux.WaitForText("shell-is-back"));
    EXPECT_EQ(Slurp("before"), Slurp("after"));
    // ESC leaves the music playing.
    EXPECT_TRUE(Playing("Play"));
}

// The driver heard or not, kobri beside it sees the same: with sound off and with sound
// to ALSA's null device the panel is the golden one, the tune's title and play state
// show, and `pmd --status` says how the driver is heard.
TEST_F(KobriE2e, KobriIsTheSameBesideADriverWithSoundOffOrToANullSink) {
    struct Case {
        const char* setting;
        const char* status;
    };
    for (const Case& c : {Case{"off", "sound off"}, Case{"alsa:null", "sound ALSA null"}}) {
        SCOPED_TRACE(c.setting);
        TmuxSession tmux;
        Options o;
        o.pmd_env = std::string("KOBRI_SOUND=") + c.setting + " ";
        if (!StartKobri(tmux, o)) GTEST_SKIP() << "no pmd";
        const std::string status = ShellOutput(env_ + pmd_ + " --status");
        if (std::string(c.setting) != "off" && status.find("sound none") != std::string::npos)
            GTEST_SKIP() << "pmd was built without ALSA: " << status;
        EXPECT_NE(status.find(c.status), std::string::npos) << status;
        EXPECT_TRUE(tmux.WaitFor(PanelFrameMatches())) << tmux.Capture();
        EXPECT_TRUE(tmux.WaitForText("さくら さくら（デモ）")) << tmux.Capture();
        EXPECT_TRUE(tmux.WaitForText("Play")) << tmux.Capture();
        tmux.Keys("Escape");
        EXPECT_TRUE(tmux.WaitForText("shell-is-back"));
        EXPECT_TRUE(Playing("Play"));
        (void)std::system((env_ + pmd_ + " --remove --force >/dev/null 2>&1").c_str());
    }
}

// The host mouse reaches the panel where it points: a left click on the F3 field
// (column 20 of row 24) pauses the music, one on F2 (column 12) plays it again.
TEST_F(KobriE2e, AClickOnAFunctionKeyFieldRunsItsCommand) {
    TmuxSession tmux;
    if (!StartKobri(tmux)) GTEST_SKIP() << "the resident driver pmd is not built yet";
    auto state_shows = [](const char* state) {
        return [state](const std::string& s) { return TmuxSession::Row(s, 5).find(state) != std::string::npos; };
    };
    ASSERT_TRUE(tmux.WaitFor(state_shows("Play")));
    tmux.Keys("-H 1b 5b 3c 30 3b 32 31 3b 32 35 4d 1b 5b 3c 30 3b 32 31 3b 32 35 6d");  // ESC[<0;21;25M/m
    ASSERT_TRUE(tmux.WaitFor(state_shows("Pause")));
    EXPECT_TRUE(Playing("Pause"));
    tmux.Keys("-H 1b 5b 3c 30 3b 31 33 3b 32 35 4d 1b 5b 3c 30 3b 31 33 3b 32 35 6d");  // ESC[<0;13;25M/m
    ASSERT_TRUE(tmux.WaitFor(state_shows("Play")));
    EXPECT_TRUE(Playing("Play"));
    tmux.Keys("Escape");
    EXPECT_TRUE(tmux.WaitForText("shell-is-back"));
}

// The desktop's media controls (playerctl on a session bus of the test's own) pause and
// play the driver kobri watches: its panel follows, as it does for its own keys.
TEST_F(KobriE2e, TheDesktopsMediaControlsReachThePanel) {
    kobri::testing::SessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    TmuxSession tmux;
    Options o;
    o.pmd_env += bus.env();
    if (!StartKobri(tmux, o)) GTEST_SKIP() << "the resident driver pmd is not built yet";
    auto state_shows = [](const char* state) {
        return [state](const std::string& s) { return TmuxSession::Row(s, 5).find(state) != std::string::npos; };
    };
    ASSERT_TRUE(tmux.WaitFor(state_shows("Play")));
    const std::string playerctl = bus.env() + "playerctl -p kobri ";
    EXPECT_EQ(std::system((playerctl + "pause").c_str()), 0);
    EXPECT_TRUE(tmux.WaitFor(state_shows("Pause"))) << tmux.Capture();
    EXPECT_EQ(std::system((playerctl + "play").c_str()), 0);
    EXPECT_TRUE(tmux.WaitFor(state_shows("Play"))) << tmux.Capture();
    tmux.Keys("Escape");
    EXPECT_TRUE(tmux.WaitForText("shell-is-back"));
}

// A terminal without release reports sends SHIFT+f2 and nothing when Shift is let go:
// the plain click on "Exit" after it is a plain click, and the music goes on.
TEST_F(KobriE2e, AShiftedKeyLeavesNoShiftForTheNextClick) {
    TmuxSession tmux;
    Options o;
    o.pmd_options = " --pdr";
    if (!StartKobri(tmux, o)) GTEST_SKIP() << "the resident driver pmd is not built yet";
    auto row5_shows = [](const char* text) {
        return [text](const std::string& s) { return TmuxSession::Row(s, 5).find(text) != std::string::npos; };
    };
    ASSERT_TRUE(tmux.WaitFor(row5_shows("Double")));
    tmux.Keys("S-F2");  // the PDR mode: seen on the panel, so the key's pass is over
    ASSERT_TRUE(tmux.WaitFor(row5_shows("Single")));
    tmux.Keys("-H 1b 5b 3c 30 3b 37 33 3b 32 35 4d 1b 5b 3c 30 3b 37 33 3b 32 35 6d");  // ESC[<0;73;25M/m
    ASSERT_TRUE(tmux.WaitForText("shell-is-back"));
    EXPECT_TRUE(Playing("Play")) << "the click quit without stopping the music";
}

// In a pane larger than the text screen, a click below it (under the F3 field) does
// nothing; SHIFT+f2 afterwards shows that the click has been read.
TEST_F(KobriE2e, AClickBelowTheScreenDoesNothing) {
    TmuxSession tmux;
    Options o;
    o.pmd_options = " --pdr";
    o.columns = 90;
    o.rows = 30;
    if (!StartKobri(tmux, o)) GTEST_SKIP() << "the resident driver pmd is not built yet";
    auto row5_shows = [](const char* text) {
        return [text](const std::string& s) { return TmuxSession::Row(s, 5).find(text) != std::string::npos; };
    };
    ASSERT_TRUE(tmux.WaitFor(row5_shows("Play")));
    ASSERT_TRUE(tmux.WaitFor(row5_shows("Double")));
    for (const char* click : {"1b 5b 3c 30 3b 32 31 3b 32 38 4d 1b 5b 3c 30 3b 32 31 3b 32 38 6d",   // row 28
                              "1b 5b 3c 30 3b 38 35 3b 32 35 4d 1b 5b 3c 30 3b 38 35 3b 32 35 6d"})  // column 85
        tmux.Keys(std::string("-H ") + click);
    tmux.Keys("S-F2");
    ASSERT_TRUE(tmux.WaitFor(row5_shows("Single")));
    EXPECT_TRUE(Playing("Play"));
    EXPECT_NE(TmuxSession::Row(tmux.Capture(), 5).find("Play"), std::string::npos);
    tmux.Keys("Escape");
    EXPECT_TRUE(tmux.WaitForText("shell-is-back"));
}

// The meters beside the real driver playing SAKURA.M: bars in rows 1-3 rise and sink, the
// strip marks keys (its octaves are not all alike), and once the music stops every bar
// sinks to blank, every face shows the same resting face and the strip is plain again.
TEST_F(KobriE2e, TheMetersMoveWithTheMusicAndRestWhenItStops) {
    TmuxSession tmux;
    if (!StartKobri(tmux)) GTEST_SKIP() << "the resident driver pmd is not built yet";
    static const std::vector<std::string> Blocks = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
    auto height = [](const std::string& screen, int column) {  // of a bar, in eighths
        int h = 0;
        for (int row = 3; row >= 1; --row) {
            const std::string c = TmuxSession::Cells(TmuxSession::Row(screen, row))[static_cast<size_t>(column)];
            for (size_t k = 0; k < Blocks.size(); ++k)
                if (c == Blocks[k]) h += static_cast<int>(k) + 1;
        }
        return h;
    };
    auto strip_octaves_alike = [](const std::string& screen) {
        const std::vector<std::string> cells = TmuxSession::Cells(TmuxSession::Row(screen, 1));
        for (int x = 2; x < 42; ++x)
            if (cells[static_cast<size_t>(x)] != cells[static_cast<size_t>(2 + (x - 2) % 5)]) return false;
        return true;
    };
    // F1 (column 47, "v12": FM volume 95, level 13) rises on a note, then sinks while it lasts.
    ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) { return height(s, 47) >= 13; }));
    ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) { return height(s, 47) > 0 && height(s, 47) < 11; }));
    ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) { return !strip_octaves_alike(s); }));
    ASSERT_EQ(std::system((env_ + Pmp() + " --stop >/dev/null 2>&1").c_str()), 0);
    auto at_rest = [&](const std::string& s) {
        for (int column = 47; column <= 78; column += 3)
            if (height(s, column) != 0) return false;
        const std::vector<std::string> faces = TmuxSession::Cells(TmuxSession::Row(s, 4));
        for (int column = 50; column <= 78; column += 3)
            if (faces[static_cast<size_t>(column)] != faces[47] || faces[static_cast<size_t>(column + 1)] != faces[48])
                return false;
        return strip_octaves_alike(s);
    };
    EXPECT_TRUE(tmux.WaitFor(at_rest));
    tmux.Keys("Escape");
    EXPECT_TRUE(tmux.WaitForText("shell-is-back"));
}

// The faces in tmux (text only): a tune whose part A glides up and down, sings and hums at
// each pan shows every face the meters draw on F1's cells, each as its own text, and the
// resting face once the music stops.
TEST_F(KobriE2e, EveryFaceOfTheMetersReadsAsItsOwnTextInTmux) {
    TmuxSession tmux;
    if (!StartKobri(tmux)) GTEST_SKIP() << "the resident driver pmd is not built yet";
    ASSERT_TRUE(tmux.WaitForText("Play"));
    {
        std::ofstream(dir_ / "FACES.MML")
            << "#Tempo 150\n"
               "@20 4 6  24 10 2 6 2 22 0 1 0 0  22 8 2 6 2 4 0 1 0 0  24 10 2 6 2 26 0 1 3 0  22 8 2 6 2 8 0 1 7 0\n"
               "A @20 v12 o4 l4 L p3 {cg} {gc} Q2 c2 Q8 p1 {cg} {gc} Q2 c2 Q8 p2 {cg} {gc} Q2 c2 Q8\n";
    }
    const std::string tune = (dir_ / "FACES.M").string();
    ASSERT_EQ(std::system((kobri::testing::Built("mkm") + " " + (dir_ / "FACES.MML").string() + " " + tune).c_str()), 0);
    ASSERT_EQ(std::system((env_ + Pmp() + " " + tune + " >/dev/null 2>&1").c_str()), 0);
    // Singing, looking up, looking down, humming (the note let go early, Q2): ahead (p3),
    // eyes right (p1), eyes left (p2).
    const std::vector<std::string> faces = {"⣒⣒", "⣛⣛", "⢶⡶", "⢒⡒", "⣐⣐", "⣘⣘",
                                            "⢰⡰", "⢐⡐", "⣂⣂", "⣃⣃", "⢆⡆", "⢂⡂"};
    std::vector<std::string> seen;
    auto f1_face = [](const std::string& screen) {
        const std::vector<std::string> cells = TmuxSession::Cells(TmuxSession::Row(screen, 4));
        return cells.size() > 48 ? cells[47] + cells[48] : std::string();
    };
    EXPECT_TRUE(tmux.WaitFor(
        [&](const std::string& s) {
            const std::string face = f1_face(s);
            if (std::find(seen.begin(), seen.end(), face) == seen.end()) seen.push_back(face);
            return std::all_of(faces.begin(), faces.end(), [&](const std::string& f) {
                return std::find(seen.begin(), seen.end(), f) != seen.end();
            });
        },
        30));
    for (const std::string& f : faces)
        EXPECT_NE(std::find(seen.begin(), seen.end(), f), seen.end()) << "never shown: " << f;
    ASSERT_EQ(std::system((env_ + Pmp() + " --stop >/dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(tmux.WaitFor([&](const std::string& s) { return f1_face(s) == "⣀⣀"; }));
    tmux.Keys("Escape");
    EXPECT_TRUE(tmux.WaitForText("shell-is-back"));
}

// The demo tune's karaoke file, found through PMDKARA: its lines stand on row 11 as the
// measures pass (F5 moves a measure forward), and when the tune loops back to its top
// the line is cleared and the first line comes again.
TEST_F(KobriE2e, KaraokeLinesFollowTheMeasuresAndStartAgainWhenTheTuneLoops) {
    TmuxSession tmux;
    if (!StartKobri(tmux, "PMDKARA=" + std::string(KOBRI_SOURCE_DIR) + "/demo ")) GTEST_SKIP() << "no pmd";
    auto row11_shows = [](const std::string& text) {
        return [text](const std::string& s) { return TmuxSession::Row(s, 11).find(text) != std::string::npos; };
    };
    // Behind the panel's label, from column 13 (one capture: the next line may come soon).
    ASSERT_TRUE(tmux.WaitFor(row11_shows("Karaoke  : さくら　さくら")));
    tmux.Keys("F5");
    ASSERT_TRUE(tmux.WaitFor(row11_shows("やよいの空は")));
    tmux.Keys("F5");
    ASSERT_TRUE(tmux.WaitFor(row11_shows("見わたす限り")));
    tmux.Keys("F5");
    ASSERT_TRUE(tmux.WaitFor(row11_shows("かすみか雲か")));
    // Half a measure later, the line timed at tick 48 of the last measure.
    ASSERT_TRUE(tmux.WaitFor(row11_shows("匂いぞ出ずる")));
    ASSERT_TRUE(tmux.WaitFor(row11_shows("さくら　さくら")));
    tmux.Keys("Escape");
    EXPECT_TRUE(tmux.WaitForText("shell-is-back"));
}

// Under a file-size limit (the shell's ulimit -f, RLIMIT_FSIZE: 4 KB) the rewrite of a
// larger balance file fails part-way: the program is not killed by SIGXFSZ, the file
// stays byte for byte as it was, no temporary is left, and ESC still ends the program.
TEST_F(KobriE2e, ABalanceRewriteOverASizeLimitKeepsTheFileAndTheProgram) {
    TmuxSession tmux;
    const std::string balance = (dir_ / "pmd.vol").string();
    std::string old;
    for (int i = 0; i < 1000; ++i) old += "TUNE" + std::to_string(i) + ";1;2;3;4;\r\n";
    old += "SAKURA;9;9;9;9;\r\n";
    { std::ofstream(balance, std::ios::binary) << old; }
    Options o;
    o.kobri_env = "PMDVOL=" + balance + " ";
    o.kobri = "sh -c 'ulimit -f 8; exec " + std::string(KOBRI_BUILD_DIR) + "/kobri'";
    if (!StartKobri(tmux, o)) GTEST_SKIP() << "no pmd";
    ASSERT_TRUE(tmux.WaitForText("さくら さくら（デモ）"));
    tmux.Keys("KP0");
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return TmuxSession::Row(s, 9).find("すでに登録してあります") != std::string::npos; }));
    tmux.Keys("y");
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return s.find("すでに登録してあります") == std::string::npos; }));
    ASSERT_TRUE(tmux.WaitForText("日本古謡"));
    EXPECT_EQ(tmux.Capture().find("shell-is-back"), std::string::npos) << "the program ended";
    EXPECT_EQ(Slurp("pmd.vol"), old);
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find("TMP"), std::string::npos) << e.path();
    tmux.Keys("Escape");
    EXPECT_TRUE(tmux.WaitForText("shell-is-back"));
    EXPECT_EQ(Slurp("pmd.vol"), old);
}

// Keypad 0 asks whether to record the tune's balance, and Y writes it, with the FM value
// the panel shows, into the file that PMDVOL names (a host path, as the user sets it).
TEST_F(KobriE2e, KeypadZeroThenYRecordsTheBalanceInPmdvol) {
    TmuxSession tmux;
    const std::string balance = (dir_ / "pmd.vol").string();
    { std::ofstream(balance, std::ios::binary) << "OPENING;1;2;3;4;\r\n"; }
    if (!StartKobri(tmux, "PMDVOL=" + balance + " ")) GTEST_SKIP() << "no pmd";
    ASSERT_TRUE(tmux.WaitForText("さくら さくら（デモ）"));
    // The FM value is the first on row 3, behind its "-"; two steps down move it off 000.
    auto fm_shown = [](const std::string& screen) {
        const std::string row3 = TmuxSession::Row(screen, 3);
        const size_t minus = row3.find('-');
        return minus == std::string::npos ? -1 : std::stoi(row3.substr(minus + 1, 3));
    };
    ASSERT_EQ(fm_shown(tmux.Capture()), 0) << tmux.Capture();
    // Each step seen before the next key: a key that comes while the program still
    // handles the one before is dropped with the type-ahead.
    for (int step = 1; step <= 2; ++step) {
        tmux.Keys("KP1");
        ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) { return fm_shown(s) == step; }));
    }
    const int fm = fm_shown(tmux.Capture());
    tmux.Keys("KP0");
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return TmuxSession::Row(s, 8).find("SAKURAを") != std::string::npos; }));
    EXPECT_NE(TmuxSession::Row(tmux.Capture(), 9).find("登録しますか？(Yes/No)"), std::string::npos) << tmux.Capture();
    tmux.Keys("y");
    const std::string expected = "OPENING;1;2;3;4;\r\nSAKURA;" + std::to_string(fm) + ";0;0;0;\r\n";
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) {
        std::ifstream in(balance, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {}) == expected;
    }));
    // The dialog is gone: the memo lines are back.
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return TmuxSession::Row(s, 8).find("SAKURAを") == std::string::npos; }));
    EXPECT_NE(tmux.Capture().find("日本古謡"), std::string::npos);
    tmux.Keys("Escape");
    EXPECT_TRUE(tmux.WaitForText("shell-is-back"));
}

// Settings that cannot be used are said before the screen opens, and on a terminal kobri
// waits for a key so they can be read; that key is not the program's (q would stop the
// music and quit). They stay on the normal screen after the end.
TEST_F(KobriE2e, StartUpWarningsWaitForAKeyBeforeTheScreenOpens) {
    const std::string missing = (dir_ / "missing").string();
    TmuxSession tmux;
    Options o;
    o.kobri_env = "KOBRI_ROWS=30 KOBRI_DRIVES=\"A=" + missing + ";C=/\" ";
    o.columns = 200;  // the warnings, with the test's long path, each on one line
    if (!StartKobri(tmux, o)) GTEST_SKIP() << "no pmd";
    const std::vector<std::string> warnings = {
        "kobri: KOBRI_ROWS=30: only 20 and 25 text rows are offered",
        "kobri: KOBRI_DRIVES: A=" + missing + " is not a directory",
    };
    auto all_said = [&](const std::string& s) {
        for (const auto& w : warnings)
            if (s.find(w) == std::string::npos) return false;
        return true;
    };
    ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) {
        return all_said(s) && s.find("press any key to go on") != std::string::npos;
    }));
    EXPECT_EQ(tmux.Capture().find("Composer :"), std::string::npos) << "the screen opened before the key";
    tmux.Keys("q");
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) {
        return s.find("Composer : 日本古謡") != std::string::npos && TmuxSession::Row(s, 24).find("Exit") != std::string::npos;
    }));
    tmux.Keys("Escape");
    ASSERT_TRUE(tmux.WaitForText("shell-is-back"));
    EXPECT_TRUE(all_said(tmux.Capture())) << tmux.Capture();
    EXPECT_EQ(Slurp("before"), Slurp("after"));
    EXPECT_TRUE(Playing("Play")) << "the key that ended the wait reached the program";
}

// KOBRI.CFG's invalid lines and an invalid option word are said below the banner as kobri
// starts, then the key prompt: the screen opens after a key (not the program's: q would
// stop the music and quit), and the words stay on the normal screen after the end.
TEST_F(KobriE2e, StartUpMessagesOfTheConfigurationWaitForAKey) {
    fs::create_directories(dir_ / "bin");
    fs::create_symlink(std::string(KOBRI_BUILD_DIR) + "/kobri", dir_ / "bin" / "kobri");
    fs::copy_file(std::string(KOBRI_SOURCE_DIR) + "/config/KOBRI.CFG", dir_ / "bin" / "KOBRI.CFG");
    fs::permissions(dir_ / "bin" / "KOBRI.CFG", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                    fs::perms::others_read);
    { std::ofstream(dir_ / "bin" / "KOBRI.CFG", std::ios::app | std::ios::binary) << "bogus start line\r\n; end\r\n"; }
    TmuxSession tmux;
    Options o;
    o.kobri = (dir_ / "bin" / "kobri").string() + " /X";
    if (!StartKobri(tmux, o)) GTEST_SKIP() << "no pmd";
    const std::vector<std::string> said = {"KOBRI.CFGに無効な行があります", "BOGUS START LINE", "オプションが不正です \"/X\""};
    auto all_said = [&](const std::string& s) {
        for (const auto& w : said)
            if (s.find(w) == std::string::npos) return false;
        return true;
    };
    ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) { return all_said(s) && s.find("何かキーを押して下さい") != std::string::npos; }));
    EXPECT_EQ(tmux.Capture().find("Composer :"), std::string::npos) << "the screen opened before the key";
    tmux.Keys("q");
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return s.find("Composer : 日本古謡") != std::string::npos; }));
    tmux.Keys("Escape");
    ASSERT_TRUE(tmux.WaitForText("shell-is-back"));
    EXPECT_TRUE(all_said(tmux.Capture())) << tmux.Capture();
    EXPECT_TRUE(Playing("Play")) << "the key that ended the wait reached the program";
}

// The shipped KOBRI.CFG's viewer, "PMP /I | LESS" (F8): the pager starts on a cleared
// screen, the tune's information from its first row, not below the lines the terminal held.
TEST_F(KobriE2e, TheViewerShowsTheTuneFromTheFirstRow) {
    TmuxSession tmux;
    if (!StartKobri(tmux)) GTEST_SKIP() << "no pmd";
    ASSERT_TRUE(tmux.WaitForText("さくら さくら（デモ）"));
    tmux.Keys("F8");
    ASSERT_TRUE(tmux.WaitForText("(END)"));
    const std::string shown = tmux.Capture();
    EXPECT_EQ(TmuxSession::Row(shown, 0).rfind("File     : SAKURA.M", 0), 0u) << shown;
    EXPECT_EQ(TmuxSession::Row(shown, 1).rfind("Title    : さくら さくら（デモ）", 0), 0u) << shown;
    tmux.Keys("q");
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return s.find("Composer : 日本古謡") != std::string::npos; }));
    EXPECT_TRUE(tmux.EscapeUntil("shell-is-back"));
}

// A command that waits for a key (the user menu's DIR, slot C) shows its listing and the
// prompt while it runs; once kobri has ended, the terminal shows what it showed before
// (the banner kobri wrote as it started), without them.
TEST_F(KobriE2e, AfterTheEndTheNormalScreenHoldsNoCommandsOutput) {
    TmuxSession tmux;
    if (!StartKobri(tmux)) GTEST_SKIP() << "no pmd";
    ASSERT_TRUE(tmux.WaitForText("さくら さくら（デモ）"));
    tmux.Keys("F1");
    ASSERT_TRUE(tmux.WaitForText("C : "));
    tmux.Keys("c");
    const std::string prompt = "何かキーを押して下さい";
    ASSERT_TRUE(tmux.WaitForText(prompt));
    EXPECT_NE(tmux.Capture().find("個のファイル"), std::string::npos) << tmux.Capture();
    tmux.Keys("x");
    ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) {
        return s.find(prompt) == std::string::npos && s.find("Composer : 日本古謡") != std::string::npos;
    }));
    ASSERT_TRUE(tmux.EscapeUntil("shell-is-back"));
    const std::string after = tmux.Capture();
    EXPECT_EQ(after.find(prompt), std::string::npos) << after;
    EXPECT_EQ(after.find("個のファイル"), std::string::npos) << after;
    EXPECT_NE(after.find("ver2.02"), std::string::npos) << "the banner stays: " << after;
    EXPECT_EQ(Slurp("before"), Slurp("after"));
}

// Drives that leave the program's own directory out: it gets a drive of its own, so
// KOBRI.CFG and the command interpreter are found, and the browser lists A:.
TEST_F(KobriE2e, WithOnlyAMusicDriveItStartsAndListsIt) {
    fs::create_directories(dir_ / "music" / "OLD");
    fs::copy_file(std::string(KOBRI_SOURCE_DIR) + "/demo/SAKURA.M", dir_ / "music" / "SAKURA.M");
    TmuxSession tmux;
    Options o;
    o.kobri_env = "KOBRI_DRIVES=A=" + (dir_ / "music").string() + " ";
    if (!StartKobri(tmux, o)) GTEST_SKIP() << "the resident driver pmd is not built yet";
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) {
        return TmuxSession::Row(s, 13).find("OLD") != std::string::npos && TmuxSession::Row(s, 13).find("SAKURA.M") != std::string::npos;
    }));
    tmux.Keys("Escape");
    ASSERT_TRUE(tmux.WaitForText("shell-is-back"));
    EXPECT_EQ(tmux.Capture().find("KOBRI.CFG"), std::string::npos) << tmux.Capture();
}

// SHIFT+F9 with twenty invalid lines (one holding ESC[2J) in KOBRI.CFG: the messages
// and the prompt are shown, and after a key the whole panel and the list are back. The
// program is started through a link in a directory of the test's own, so its KOBRI.CFG
// stands there.
TEST_F(KobriE2e, AReloadsMessagesThenAKeyShowTheWholePanelAgain) {
    fs::create_directories(dir_ / "bin");
    fs::create_symlink(std::string(KOBRI_BUILD_DIR) + "/kobri", dir_ / "bin" / "kobri");
    fs::copy_file(std::string(KOBRI_SOURCE_DIR) + "/config/KOBRI.CFG", dir_ / "bin" / "KOBRI.CFG");
    fs::permissions(dir_ / "bin" / "KOBRI.CFG", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                    fs::perms::others_read);
    fs::copy_file(std::string(KOBRI_SOURCE_DIR) + "/demo/SAKURA.M", dir_ / "SAKURA.M");
    TmuxSession tmux;
    Options o;
    o.kobri = (dir_ / "bin" / "kobri").string();
    if (!StartKobri(tmux, o)) GTEST_SKIP() << "the resident driver pmd is not built yet";
    const std::vector<std::string> golden = GoldenPanel(25);
    // The frame and the labels of the panel, the list's frame and the function-key row
    // (rows 1-5 hold moving fields, the meters the right half of rows 1 to 4).
    auto whole_panel = [&](const std::string& screen) {
        for (int row : {0, 6, 12, 24})
            if (TmuxSession::Row(screen, row) != golden[static_cast<size_t>(row)]) return false;
        for (int row : {2, 3, 4}) {
            const std::vector<std::string> shown = TmuxSession::Cells(TmuxSession::Row(screen, row));
            const std::vector<std::string> want = TmuxSession::Cells(golden[static_cast<size_t>(row)]);
            if (shown.size() < 42 || want.size() < 42 || !std::equal(want.begin(), want.begin() + 42, shown.begin()))
                return false;
        }
        return TmuxSession::Row(screen, 13).find("SAKURA.M") != std::string::npos;
    };
    ASSERT_TRUE(tmux.WaitFor(whole_panel));
    {
        std::ofstream cfg(dir_ / "bin" / "KOBRI.CFG", std::ios::app | std::ios::binary);
        for (int i = 0; i < 20; ++i) cfg << "bogus line " << i << "\r\n";
        cfg << "clear \x1b[2J here\r\n; end\r\n";
    }
    tmux.Keys("S-F9");
    ASSERT_TRUE(tmux.WaitForText("何かキーを押して下さい"));
    EXPECT_NE(tmux.Capture().find("BOGUS LINE 19"), std::string::npos) << tmux.Capture();
    tmux.Keys("x");
    ASSERT_TRUE(tmux.WaitFor(whole_panel));
    EXPECT_TRUE(tmux.WaitForText("さくら さくら（デモ）")) << "the memo lines too";
    tmux.Keys("Escape");
    EXPECT_TRUE(tmux.WaitForText("shell-is-back"));
}

// F6 lists the playing tune in the results file of KOBRI.CFG's RESFILE: and opens the
// editor (EDITOR, a program found on PATH) on the tune's document and the results file;
// the panel comes back after it. kobri runs from a directory of its own here, so that its
// KOBRI.CFG and the results file beside it are the test's.
TEST_F(KobriE2e, FSixListsTheTuneAndOpensTheEditorOnItsDocumentAndTheResults) {
    const fs::path program = dir_ / "prog", bin = dir_ / "bin";
    fs::create_directories(program);
    fs::create_directories(bin);
    fs::copy_file(std::string(KOBRI_BUILD_DIR) + "/kobri", program / "kobri");
    { std::ofstream(program / "KOBRI.CFG", std::ios::binary) << "EXT:\r\n*.M 5 PMP $C$S$K\r\n//\r\nRESFILE:\r\n$NRES.TXT\r\n"; }
    fs::permissions(program / "KOBRI.CFG", fs::perms::owner_read | fs::perms::owner_write);
    { std::ofstream(dir_ / "SAKURA.DOC") << "about the tune\n"; }
    // Written whole under another name and renamed: the test reads it as soon as it is there.
    {
        std::ofstream(bin / "rec") << "#!/bin/sh\necho \"$@\" > " << (dir_ / "args.part").string() << " && mv "
                                   << (dir_ / "args.part").string() << " " << (dir_ / "args").string() << "\n";
    }
    fs::permissions(bin / "rec", fs::perms::owner_all);
    TmuxSession tmux;
    Options o;
    o.kobri = (program / "kobri").string();
    o.kobri_env = "EDITOR=REC COMSPEC=" + std::string(KOBRI_BUILD_DIR) + "/doscmd PATH=" + bin.string() + ":/usr/bin:/bin ";
    if (!StartKobri(tmux, o)) GTEST_SKIP() << "no pmd";
    ASSERT_TRUE(tmux.WaitForText("さくら さくら（デモ）"));
    tmux.Keys("F6");
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return fs::exists(dir_ / "args"); }));
    std::ifstream in(dir_ / "args");
    const std::string args((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(args.find((dir_ / "SAKURA.DOC").string() + " "), std::string::npos) << args;
    EXPECT_NE(args.find((program / "RES.TXT").string()), std::string::npos) << args;
    std::ifstream results(program / "RES.TXT", std::ios::binary);
    const std::string listed((std::istreambuf_iterator<char>(results)), {});
    EXPECT_EQ(listed.rfind("\r\n[ SAKURA.M ]\r\n", 0), 0u) << listed;
    // The panel is back with the tune's title.
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) {
        return s.find("さくら さくら（デモ）") != std::string::npos && s.find("Res.") != std::string::npos;
    }));
    tmux.Keys("Escape");
    EXPECT_TRUE(tmux.WaitForText("shell-is-back"));
}

// The driver removed while kobri runs: the panel shows a driver at rest (stopped, no
// title); installed again with another tune, the panel follows it without a restart.
TEST_F(KobriE2e, ThePanelFollowsADriverRemovedAndInstalledAgain) {
    TmuxSession tmux;
    if (!StartKobri(tmux)) GTEST_SKIP() << "the resident driver pmd is not built yet";
    auto state_shows = [](const char* state) {
        return [state](const std::string& s) { return TmuxSession::Row(s, 5).find(state) != std::string::npos; };
    };
    ASSERT_TRUE(tmux.WaitForText("さくら さくら（デモ）"));
    ASSERT_TRUE(tmux.WaitFor(state_shows("Play")));
    // kobri's meters hold the FM-timer hook: only a forced removal takes the driver away.
    ASSERT_NE(std::system((env_ + pmd_ + " --remove >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system((env_ + pmd_ + " --remove --force >/dev/null 2>&1").c_str()), 0);
    ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) {
        return state_shows("Stop")(s) && s.find("さくら") == std::string::npos;
    }));
    // Installed again as StartKobri installs it (silent), the tune loaded with what pmp
    // says kept for a failure.
    ASSERT_EQ(std::system((env_ + Options{}.pmd_env + pmd_ + " >/dev/null 2>&1").c_str()), 0);
    const std::string loaded = ShellOutput(env_ + Pmp() + " " + KOBRI_SOURCE_DIR + "/demo/LOOPER.M 2>&1; echo status $?");
    ASSERT_NE(loaded.find("status 0"), std::string::npos) << loaded;
    ASSERT_TRUE(tmux.WaitForText("Looper (intro, then a loop)"));
    ASSERT_TRUE(tmux.WaitFor(state_shows("Play")));
    tmux.Keys("Escape");
    EXPECT_TRUE(tmux.WaitForText("shell-is-back"));
    EXPECT_EQ(Slurp("before"), Slurp("after"));
    EXPECT_TRUE(Playing("Play"));
}

}  // namespace
