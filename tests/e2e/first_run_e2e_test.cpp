// A newcomer's first minutes, end to end: kobri in private tmux servers beside the real
// resident driver playing LOOPER.M, with a program directory and KOBRI.CFG of the test's.
// Two programs on one driver both moving their meters; meters at rest after a child during
// which the tune stopped; the keys xterm and tmux send for Alt (the eighth bit, ESC before a
// control byte) and a burst of keys in one read; a click ending the key prompt after a
// full-screen command; the cells a key prompt covered drawn again; the line after the end
// that says the tune plays on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "program_tree_e2e.h"
#include "terminal_modes.h"
#include "tmux_session.h"

namespace kobri {
namespace {

namespace fs = std::filesystem;
using testing::TmuxSession;

// Menu slot A a full-screen command with a key wait, B a silent one with a key wait.
constexpr const char* Config =
    "EXT:\r\n"
    "*.M      5  PMP $C$S$K\r\n"
    "*.TXT    7  TYPE $C | LESS$K\r\n"
    "//\r\n"
    "MENU:\r\n"
    "LIST     DIR\r\n"
    "QUIET    ECHO quiet$S\r\n"
    "//\r\n";

constexpr const char* Prompt = "何かキーを押して下さい";
constexpr const char* StillPlaying = "is still playing in the resident driver";

// The meter area: the bars and faces on rows 1-4, columns 44-79.
std::string MeterArea(const std::string& screen) {
    std::string area;
    for (int row = 1; row <= 4; ++row) {
        const std::vector<std::string> cells = TmuxSession::Cells(TmuxSession::Row(screen, row));
        for (int x = 44; x < 80; ++x) area += cells[static_cast<size_t>(x)];
        area += '\n';
    }
    return area;
}

// A bar's height in eighths (rows 3 to 1 at `column`).
int BarHeight(const std::string& screen, int column) {
    static const std::vector<std::string> Blocks = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
    int h = 0;
    for (int row = 3; row >= 1; --row) {
        const std::string c = TmuxSession::Cells(TmuxSession::Row(screen, row))[static_cast<size_t>(column)];
        for (size_t k = 0; k < Blocks.size(); ++k)
            if (c == Blocks[k]) h += static_cast<int>(k) + 1;
    }
    return h;
}

// Every bar blank and every face the same (the resting one).
bool MetersAtRest(const std::string& s) {
    for (int column = 47; column <= 78; column += 3)
        if (BarHeight(s, column) != 0) return false;
    const std::vector<std::string> faces = TmuxSession::Cells(TmuxSession::Row(s, 4));
    for (int column = 50; column <= 78; column += 3)
        if (faces[static_cast<size_t>(column)] != faces[47] || faces[static_cast<size_t>(column + 1)] != faces[48])
            return false;
    return true;
}

// The screen without the moving meter area and the measure counter.
std::string StillParts(const std::string& screen) {
    std::string out;
    for (int row = 0; row < 25; ++row) {
        std::vector<std::string> cells = TmuxSession::Cells(TmuxSession::Row(screen, row));
        if (row >= 1 && row <= 4)
            for (int x = 44; x < 80; ++x) cells[static_cast<size_t>(x)] = "?";
        if (row == 1)  // the keyboard strip
            for (int x = 1; x < 42; ++x) cells[static_cast<size_t>(x)] = "?";
        if (row == 5) cells.assign(80, "?");
        for (const std::string& c : cells) out += c;
        out += '\n';
    }
    return out;
}

class FirstRunE2e : public testing::ProgramTreeE2e {
protected:
    void SetUp() override {
        if (!MakeTree("kobri-first-", Config)) GTEST_SKIP() << "tmux is not installed";
        fs::copy_file(testing::Demo("LOOPER.M"), Music() / "LOOPER.M");
        for (const char* name : {"ONE.TXT", "TWO.TXT", "THREE.TXT"})
            std::ofstream(Music() / name, std::ios::binary) << "text\r\n";
        ASSERT_EQ(testing::Shell(pmd_.Pmp(Quote((Music() / "LOOPER.M").string()))).status, 0);
    }
    static std::string Quote(const std::string& s) { return testing::Quote(s); }
    void StartKobri(TmuxSession& tmux, const std::string& kobri_env = "") {
        ProgramTreeE2e::StartKobri(tmux, "LOOPER.M", kobri_env);
    }
    // The meters of `tmux` take `count` different pictures within the bound.
    static bool MetersMove(TmuxSession& tmux, size_t count = 4) {
        std::set<std::string> seen;
        return tmux.WaitFor([&](const std::string& s) {
            seen.insert(MeterArea(s));
            return seen.size() >= count;
        });
    }
    // F1, then the letter of a menu slot.
    void MenuSlot(TmuxSession& tmux, const char* letter) {
        tmux.Keys("F1");
        ASSERT_TRUE(tmux.WaitForText("LIST"));
        tmux.Keys(letter);
    }
};

// Two programs beside one driver: the second one's routine chains onto the first's, and the
// driver calls both at every tick, so both programs' meters move. Quit in order (the last
// hooked first), neither warns.
TEST_F(FirstRunE2e, TwoProgramsOnOneDriverBothMoveTheirMeters) {
    TmuxSession first, second;
    StartKobri(first);
    ASSERT_TRUE(MetersMove(first));
    StartKobri(second);
    EXPECT_TRUE(MetersMove(second));
    EXPECT_TRUE(MetersMove(first)) << "the first program's meters froze";
    EXPECT_TRUE(MetersMove(second));
    Quit(second);
    EXPECT_TRUE(MetersMove(first)) << "the first program's routine is the driver's again";
    Quit(first);
    EXPECT_EQ(first.CaptureWithHistory().find("(;_;)"), std::string::npos);
    EXPECT_EQ(second.CaptureWithHistory().find("(;_;)"), std::string::npos);
}

// Quit out of order (the first program while the second is chained onto its routine): the
// first one warns, as a program whose hook another took, and gives back the routine it had
// found (none), so the second finds its own gone at its end and warns too.
TEST_F(FirstRunE2e, TheFirstOfTwoProgramsQuittingFirstWarns) {
    TmuxSession first, second;
    StartKobri(first);
    StartKobri(second);
    ASSERT_TRUE(MetersMove(second));
    Quit(first);
    EXPECT_TRUE(first.WaitFor([](const std::string& s) { return s.find("(;_;)") != std::string::npos; }));
    Quit(second);
    EXPECT_TRUE(second.WaitFor([](const std::string& s) { return s.find("(;_;)") != std::string::npos; }));
}

// The tune stops while a full-screen command has the screen (its key prompt waiting) and
// the driver stops calling the routine once nothing has moved for a while. After the
// child the meters show the driver's state again: they sink to rest.
TEST_F(FirstRunE2e, MetersAfterAChildDuringWhichTheTuneStoppedComeToRest) {
    TmuxSession tmux;
    StartKobri(tmux);
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return BarHeight(s, 47) >= 8; }));
    MenuSlot(tmux, "a");
    ASSERT_TRUE(tmux.WaitForText(Prompt));
    ASSERT_EQ(testing::Shell(pmd_.Pmp("--stop")).status, 0);
    // Long enough for the driver's quiet spell (512 ticks at LOOPER's tempo) to end in rest.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    tmux.Keys("Space");
    ASSERT_TRUE(tmux.WaitForNoText(Prompt));
    EXPECT_TRUE(tmux.WaitFor(MetersAtRest)) << "the meters stood as they were before the child";
    Quit(tmux);
}

// xterm's Alt: kobri turns on "Alt sends ESC" (CSI ? 1036 h) while it runs and gives the
// terminal's own value back at the end; Alt+a as the eighth bit (U+00E1) still opens the
// menu and chooses slot A. Ctrl+Alt+Q and Ctrl+Alt+A (ESC and a control byte) are GRPH and
// CTRL with the letter: nothing, and the program does not quit.
TEST_F(FirstRunE2e, AltAsTheEighthBitAndCtrlAltAsEscapeBeforeAControlByte) {
    TmuxSession tmux;
    const std::string output = (dir_ / "pane.out").string();
    tmux.Start("sleep 0.5; cd " + Music().string() + "; " + env_ + (dir_ / "bin" / "kobri").string() +
               "; echo shell-is-back; exec sleep 60");
    tmux.PipeOutput(output);
    ASSERT_TRUE(tmux.WaitForText("LOOPER.M"));
    auto modes = [&] {
        testing::TerminalModes m;
        m.Feed(ReadFile(output));
        return m;
    };
    EXPECT_TRUE(modes().Mode(1036)) << "Alt sends ESC while kobri runs";

    tmux.Keys("-H 1b 11");  // Ctrl+Alt+Q
    tmux.Keys("-H 1b 01");  // Ctrl+Alt+A
    tmux.Keys("-H c3 a1");  // Alt+a, the eighth bit set: GRPH held, then A chooses slot A
    ASSERT_TRUE(tmux.WaitForText(Prompt)) << "Alt+a as U+00E1 ran slot A (DIR)";
    EXPECT_EQ(tmux.Capture().find("shell-is-back"), std::string::npos) << "ESC + a control byte quit kobri";
    tmux.Keys("Space");
    ASSERT_TRUE(tmux.WaitForNoText(Prompt));
    Quit(tmux);
    EXPECT_TRUE(tmux.WaitFor([&](const std::string&) { return modes().Differences().empty(); }))
        << modes().Differences();
    EXPECT_FALSE(modes().Mode(1036));
}

// Keys that arrive together in one read count as typed one after another: three Rights in
// one write move the cursor three entries, and RETURN after a Left opens the entry it reaches.
TEST_F(FirstRunE2e, KeysThatArriveTogetherCountOneAfterAnother) {
    TmuxSession tmux;
    StartKobri(tmux);
    // The list: the parent entry, LOOPER.M, ONE.TXT, THREE.TXT, TWO.TXT.
    tmux.Keys("-l " + TmuxSession::Quote("\x1b[C\x1b[C\x1b[C"));
    EXPECT_TRUE(tmux.WaitFor([&](const std::string&) {
        return TmuxSession::Underlined(tmux.CaptureWithAttributes(), "THREE.TXT");
    }));
    // Left and RETURN: ONE.TXT opened in the pager (TYPE $C | LESS$K).
    tmux.Keys("-l " + TmuxSession::Quote("\x1b[D\r"));
    ASSERT_TRUE(tmux.WaitForText("(END)"));
    tmux.Keys("q");
    EXPECT_TRUE(tmux.WaitFor([&](const std::string& s) {
        return s.find("LOOPER.M") != std::string::npos && TmuxSession::Underlined(tmux.CaptureWithAttributes(), "ONE.TXT");
    }));
    Quit(tmux);
}

// After a full-screen command (slot A, DIR) a click ends the key prompt, as a key does.
TEST_F(FirstRunE2e, AClickEndsTheKeyPromptAfterAFullScreenCommand) {
    TmuxSession tmux;
    StartKobri(tmux);
    MenuSlot(tmux, "a");
    ASSERT_TRUE(tmux.WaitForText(Prompt));
    tmux.Keys("-H 1b 5b 3c 30 3b 31 30 3b 35 4d 1b 5b 3c 30 3b 31 30 3b 35 6d");  // ESC[<0;10;5M/m
    EXPECT_TRUE(tmux.WaitFor([](const std::string& s) {
        return s.find(Prompt) == std::string::npos && s.find("LOOPER.M") != std::string::npos;
    }));
    Quit(tmux);
}

// A silent command without $K (slot B) prompts over the browser screen; after the key every
// cell the prompt covered is drawn again: the screen is the one before the menu.
TEST_F(FirstRunE2e, TheCellsTheKeyPromptCoveredAreDrawnAgain) {
    TmuxSession tmux;
    StartKobri(tmux);
    std::string before;
    ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) {
        before = StillParts(s);
        return s.find("Looper (intro") != std::string::npos;
    }));
    for (int round = 0; round < 2; ++round) {
        MenuSlot(tmux, "b");
        ASSERT_TRUE(tmux.WaitForText(Prompt));
        tmux.Keys("Space");
        EXPECT_TRUE(tmux.WaitFor([&](const std::string& s) { return StillParts(s) == before; }))
            << "before:\n" << before;
    }
    Quit(tmux);
}

// After the end, below the program's own words: the tune that plays on and how to stop it;
// nothing when nothing plays.
TEST_F(FirstRunE2e, TheEndSaysTheTunePlaysOnAndHowToStopIt) {
    TmuxSession tmux;
    StartKobri(tmux);
    Quit(tmux);
    const std::string playing = tmux.CaptureWithHistory();
    EXPECT_NE(playing.find("The tune LOOPER.M " + std::string(StillPlaying)), std::string::npos) << playing;
    EXPECT_NE(playing.find("--stop` stops it (q inside kobri stops it and quits)."), std::string::npos);
    ASSERT_EQ(testing::Shell(pmd_.Pmp("--stop")).status, 0);
    TmuxSession stopped;
    StartKobri(stopped);
    Quit(stopped);
    EXPECT_EQ(stopped.CaptureWithHistory().find(StillPlaying), std::string::npos);
}

}  // namespace
}  // namespace kobri
