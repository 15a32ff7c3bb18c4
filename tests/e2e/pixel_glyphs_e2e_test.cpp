// Pixel glyphs where the user meets them. kobri inside tmux (which passes neither kitty
// graphics nor sixel) with the meters moving draws its glyphs as text and sends nothing
// graphic at all, not even the query, whether KOBRI_GLYPHS is unset or auto; the bytes are
// taken from the pane itself. With pixels set (kitty, sixel), on a pseudo-terminal beside
// the real driver and left by the ways out that give the terminal back (ESC, SIGTERM, a
// stop and fg, a crash), and in tmux around a pager and a resize: every time the alternate
// screen is left, no picture is left on it, and pictures are drawn again when it comes back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "built_programs.h"
#include "program_tree_e2e.h"
#include "pty_job.h"
#include "terminal_modes.h"
#include "tmux_session.h"

namespace kobri {
namespace {

using testing::TmuxSession;

class PixelGlyphsInTmux : public testing::ProgramTreeE2e, public ::testing::WithParamInterface<const char*> {};

TEST_P(PixelGlyphsInTmux, SendsNothingGraphic) {
    if (!MakeTree("kobri-pixels-", "")) GTEST_SKIP() << "tmux missing";
    ASSERT_EQ(std::system((env_ + testing::Built("pmp") + " " + testing::Demo("SAKURA.M") + " >/dev/null 2>&1").c_str()), 0);
    const std::string out = (dir_ / "pane-output").string();
    TmuxSession tmux;
    // The shell waits for a line, so the pane's output is followed from kobri's first byte.
    tmux.Start("read go; cd " + Music().string() + "; " + env_ + GetParam() + (dir_ / "bin" / "kobri").string() +
               "; echo shell-is-back; exec sleep 60");
    tmux.PipeOutput(out);
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitForText("Composer :"));
    // The meters move: frames keep coming.
    const auto size_now = [&] { return std::filesystem::exists(out) ? std::filesystem::file_size(out) : 0; };
    const auto first = size_now();
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return size_now() > first + 1500; }, 20)) << size_now();
    tmux.Keys("Escape");
    ASSERT_TRUE(tmux.WaitForText("shell-is-back"));
    const std::string bytes = ReadFile(out);
    ASSERT_NE(bytes.find("\x1b[?1049h"), std::string::npos) << "the pane's output was not followed";
    EXPECT_EQ(bytes.find("\x1b_G"), std::string::npos) << "a kitty graphics command";
    EXPECT_EQ(bytes.find("\x1bP"), std::string::npos) << "a device control string (sixel)";
    EXPECT_EQ(bytes.find("\x1b[16t"), std::string::npos) << "a size query";
    EXPECT_EQ(bytes.find("\x1b[?8452h"), std::string::npos) << "the sixel cursor mode";
}

INSTANTIATE_TEST_SUITE_P(Settings, PixelGlyphsInTmux, ::testing::Values("", "KOBRI_GLYPHS=auto "),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] ? "auto" : "unset");
                         });

enum class Way { Esc, Sigterm, TstpThenFg, StopThenFg, Crash };

struct ExitRow {
    const char* name;
    const char* glyphs;
    Way way;
};

const ExitRow ExitRows[] = {
    {"kitty_Esc", "kitty", Way::Esc},           {"sixel_Esc", "sixel", Way::Esc},
    {"kitty_SIGTERM", "kitty", Way::Sigterm},   {"sixel_SIGTERM", "sixel", Way::Sigterm},
    {"kitty_SIGTSTP_fg", "kitty", Way::TstpThenFg}, {"sixel_SIGTSTP_fg", "sixel", Way::TstpThenFg},
    {"kitty_SIGSTOP_fg", "kitty", Way::StopThenFg}, {"sixel_SIGSTOP_fg", "sixel", Way::StopThenFg},
    {"kitty_SIGSEGV", "kitty", Way::Crash},     {"sixel_SIGSEGV", "sixel", Way::Crash},
};

void PrintTo(const ExitRow& row, std::ostream* out) { *out << row.name; }

class PixelGlyphsLeaveNothing : public ::testing::TestWithParam<ExitRow> {
protected:
    void SetUp() override {
        ASSERT_EQ(testing::Shell(pmd_.Pmd()).status, 0);
        ASSERT_EQ(testing::Shell(pmd_.Pmp(testing::Demo("SAKURA.M"))).status, 0);
    }
    // The panel on the alternate screen for the `entries`-th time, with pictures on it.
    static bool WaitForPictures(testing::PtyJob& job, int entries) {
        return job.WaitFor([&] {
            return job.modes().alternate() && job.modes().alternate_entries() >= entries &&
                   job.modes().Row(8).find("Composer :") != std::string::npos &&
                   job.modes().picture_draws_since_entry() > 0;
        });
    }
    testing::ResidentPmd pmd_;
};

TEST_P(PixelGlyphsLeaveNothing, OnTheWayOut) {
    const ExitRow& row = GetParam();
    testing::PtyJob job;
    const std::vector<std::string> env = {"KOBRI_MACHINE=" + pmd_.dir(), "TERM=xterm-256color", "PATH=/usr/bin:/bin",
                                          "HOME=" + pmd_.tree().root(), std::string("KOBRI_GLYPHS=") + row.glyphs};
    ASSERT_TRUE(job.Start({testing::Built("kobri")}, env, pmd_.tree().root()));
    ASSERT_TRUE(WaitForPictures(job, 1)) << job.modes().Differences();
    switch (row.way) {
    case Way::Esc: job.Type("\x1b"); break;
    case Way::Sigterm: job.Signal(SIGTERM); break;
    case Way::Crash: job.Signal(SIGSEGV); break;
    case Way::TstpThenFg:
    case Way::StopThenFg:
        job.Signal(row.way == Way::TstpThenFg ? SIGTSTP : SIGSTOP);
        ASSERT_TRUE(job.WaitFor([&] { return job.state() == testing::PtyJob::JobState::Stopped; }));
        if (row.way == Way::TstpThenFg) {
            EXPECT_EQ(job.modes().Differences(), "") << "while stopped";
        }
        job.Foreground();
        ASSERT_TRUE(WaitForPictures(job, 2)) << "drawn again when the terminal comes back";
        job.Type("\x1b");
        break;
    }
    ASSERT_TRUE(job.WaitFor([&] { return job.state() == testing::PtyJob::JobState::Ended; })) << "still running";
    EXPECT_EQ(job.modes().Differences(), "");
    EXPECT_EQ(job.modes().pictures_left_behind(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, PixelGlyphsLeaveNothing, ::testing::ValuesIn(ExitRows),
                         [](const ::testing::TestParamInfo<ExitRow>& info) { return std::string(info.param.name); });

// Around a full-screen child and a resize, in tmux: the pane's own output; no picture on
// the screen while the pager writes, pictures again after it and after the resize, none
// left behind.
constexpr const char* PagerConfig = "EXT:\r\n*.TXT    7  TYPE $C | LESS$K\r\n//\r\n";

class PixelGlyphsAroundAChild : public testing::ProgramTreeE2e, public ::testing::WithParamInterface<const char*> {};

TEST_P(PixelGlyphsAroundAChild, TakesThemOffAndDrawsThemAgain) {
    if (!MakeTree("kobri-pixels-child-", PagerConfig)) GTEST_SKIP() << "tmux missing";
    std::ofstream(Music() / "NOTES.TXT", std::ios::binary) << "PAGER TEXT\r\n";
    const std::string out = (dir_ / "pane-output").string();
    TmuxSession tmux;
    tmux.Start("read go; cd " + Music().string() + "; " + env_ + "KOBRI_GLYPHS=" + GetParam() + " " +
               (dir_ / "bin" / "kobri").string() + "; echo shell-is-back; exec sleep 60");
    tmux.PipeOutput(out);
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitForText("NOTES.TXT"));
    Move(tmux, "Right", "NOTES.TXT");
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitForText("PAGER TEXT"));
    // Back: kobri's set-up, then its pictures, after `from`; then the same after a resize.
    const std::string_view enter = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[>15u";
    // Where the set-up before the pager stands, read while the pager still has the
    // terminal: read after the q, it may already be the one that comes back.
    const size_t before_back = ReadFile(out).rfind(enter);
    tmux.Keys("q");
    const std::string clear = "\x1b[0;37;40m\x1b[H\x1b[2J";
    const std::string picture = std::string(GetParam()) == "kitty" ? "\x1b_Ga=p," : "\x1bP9;1q";
    const auto drawn_after = [&](size_t from, std::string_view start) {
        const std::string bytes = ReadFile(out);
        const size_t at = bytes.find(start, std::min(from, bytes.size()));
        return at != std::string::npos && bytes.find(picture, at) != std::string::npos;
    };
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return drawn_after(before_back + 1, enter); }))
        << "pictures again after the pager";
    const size_t before_resize = ReadFile(out).size();
    tmux.Resize(90, 30);
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return drawn_after(before_resize, clear); }))
        << "pictures again after a resize";
    Quit(tmux);
    const std::string bytes = ReadFile(out);
    // No picture on the screen when the pager writes its text.
    const size_t pager = bytes.find("PAGER TEXT");
    ASSERT_NE(pager, std::string::npos);
    testing::TerminalModes modes;
    modes.Feed(std::string_view(bytes).substr(0, pager));
    EXPECT_GT(modes.picture_draws(), 0);
    EXPECT_FALSE(modes.pictures_shown()) << "pictures under the pager";
    // None left behind when a screen of kobri's is left, and every mode back at the end.
    modes.Feed(std::string_view(bytes).substr(pager));
    EXPECT_EQ(modes.pictures_left_behind(), 0);
    EXPECT_EQ(modes.Differences(), "");
}

INSTANTIATE_TEST_SUITE_P(Glyphs, PixelGlyphsAroundAChild, ::testing::Values("kitty", "sixel"));

}  // namespace
}  // namespace kobri
