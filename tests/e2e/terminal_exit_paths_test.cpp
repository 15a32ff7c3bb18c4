// kobri on a real pseudo-terminal, beside the real driver, left by every way out: ESC, the
// quit signals, every signal whose default action ends a process, a stop and a continue
// in the foreground and in the background, the terminal hanging up, a start in the
// background. The terminal's modes
// are followed from what kobri writes, and its termios read from the terminal itself: every
// row ends with the user's modes back and nothing left pushed, and the program ends the way
// the row says (a fatal signal still shows as the cause).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_tree.h"
#include "built_programs.h"
#include "pty_job.h"

namespace kobri {
namespace {

using namespace std::chrono_literals;
using testing::PtyJob;

using testing::Built;

enum class Way {
    Esc,             // the ESC key
    Quit,            // a quit signal: a host quit
    EscThenQuits,    // ESC, then SIGQUIT again and again until the program has ended
    Fatal,           // a signal whose default action ends the process
    Ignored,         // a signal the program ignores, then ESC (SIGXFSZ: a failed write is reported)
    ContinueAlone,   // SIGCONT with no stop before it, then ESC
    StopThenFg,      // SIGSTOP, fg, then ESC
    StopThenBg,      // SIGSTOP, bg, fg, then ESC
    TstpThenFg,      // SIGTSTP, fg, then ESC
    TstpThenBg,      // SIGTSTP, bg, fg, then ESC
    HangUp,          // the terminal's master side closed
    StartedInBg,     // started in the background (program &), then fg, then ESC
};

struct Row {
    const char* name;
    Way way;
    int signal = 0;
};

const Row Rows[] = {
    {"Esc", Way::Esc},
    {"SIGINT", Way::Quit, SIGINT},
    {"SIGTERM", Way::Quit, SIGTERM},
    {"SIGHUP", Way::Quit, SIGHUP},
    {"SIGQUIT", Way::Quit, SIGQUIT},
    {"SIGQUIT_during_shutdown", Way::EscThenQuits, SIGQUIT},
    {"SIGUSR1", Way::Fatal, SIGUSR1},
    {"SIGUSR2", Way::Fatal, SIGUSR2},
    {"SIGALRM", Way::Fatal, SIGALRM},
    {"SIGVTALRM", Way::Fatal, SIGVTALRM},
    {"SIGPROF", Way::Fatal, SIGPROF},
    {"SIGXCPU", Way::Fatal, SIGXCPU},
    {"SIGXFSZ", Way::Ignored, SIGXFSZ},
    {"SIGSYS", Way::Fatal, SIGSYS},
    {"SIGTRAP", Way::Fatal, SIGTRAP},
    {"SIGPIPE", Way::Fatal, SIGPIPE},
    {"SIGSTKFLT", Way::Fatal, SIGSTKFLT},
    {"SIGPWR", Way::Fatal, SIGPWR},
    {"SIGIO", Way::Fatal, SIGIO},
    {"SIGRTMIN", Way::Fatal, -1},  // SIGRTMIN and SIGRTMAX are not constants
    {"SIGRTMAX", Way::Fatal, -2},
    {"SIGSEGV", Way::Fatal, SIGSEGV},
    {"SIGBUS", Way::Fatal, SIGBUS},
    {"SIGFPE", Way::Fatal, SIGFPE},
    {"SIGILL", Way::Fatal, SIGILL},
    {"SIGABRT", Way::Fatal, SIGABRT},
    {"SIGCONT_alone", Way::ContinueAlone},
    {"SIGSTOP_then_fg", Way::StopThenFg},
    {"SIGSTOP_then_bg_then_fg", Way::StopThenBg},
    {"SIGTSTP_then_fg", Way::TstpThenFg},
    {"SIGTSTP_then_bg_then_fg", Way::TstpThenBg},
    {"terminal_closed", Way::HangUp},
    {"started_in_bg_then_fg", Way::StartedInBg},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

int SignalOf(const Row& row) { return row.signal == -1 ? SIGRTMIN : row.signal == -2 ? SIGRTMAX : row.signal; }

std::string Describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal ") + std::to_string(WTERMSIG(status)) + (WCOREDUMP(status) ? " (core)" : "");
    return "status " + std::to_string(status);
}

class TerminalExitPaths : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        env_ = {"KOBRI_MACHINE=" + pmd_.dir(), "TERM=xterm-256color", "PATH=/usr/bin:/bin",
                "HOME=" + tree_.root()};
        ASSERT_EQ(testing::Shell(pmd_.Pmd()).status, 0);
        ASSERT_EQ(testing::Shell(pmd_.Pmp(testing::Demo("SAKURA.M"))).status, 0);
    }

    // The panel drawn on the alternate screen, for the `entries`-th time.
    bool WaitForPanel(PtyJob& job, int entries) {
        return job.WaitFor([&] {
            return job.modes().alternate() && job.modes().alternate_entries() >= entries &&
                   job.modes().Row(8).find("Composer :") != std::string::npos &&
                   job.modes().Row(24).find("Exit") != std::string::npos;
        });
    }
    // The user's modes, while stopped or after the end.
    void ExpectUsersModes(PtyJob& job, const char* when) {
        EXPECT_EQ(job.modes().Differences(), "") << when;
        EXPECT_EQ(PtyJob::TermiosDifferences(job.user_termios(), job.CurrentTermios()), "") << when;
    }
    bool WaitForEnd(PtyJob& job) {
        return job.WaitFor([&] { return job.state() == PtyJob::JobState::Ended; });
    }
    // ESC until the program ends: after a command it drops the type-ahead once it has the
    // terminal again, and its screen is back before that.
    bool EscUntilEnd(PtyJob& job) {
        for (int i = 0; i < 20; ++i) {
            job.Type("\x1b");
            if (job.WaitFor([&] { return job.state() == PtyJob::JobState::Ended; }, std::chrono::milliseconds(500)))
                return true;
        }
        return false;
    }

    testing::ResidentPmd pmd_;  // the machine directory; the driver removed at the end
    const testing::HostTree& tree_ = pmd_.tree();
    std::vector<std::string> env_;
};

TEST_P(TerminalExitPaths, GivesTheTerminalBack) {
    const Row& row = GetParam();
    PtyJob job;
    const bool background = row.way == Way::StartedInBg;
    ASSERT_TRUE(job.Start({Built("kobri")}, env_, tree_.root(), background));
    if (background) {
        // It starts and runs, and leaves the shell's terminal as it is.
        job.Drain(500ms);
        EXPECT_EQ(job.modes().bytes(), 0u) << job.output();
        ExpectUsersModes(job, "started in the background");
        EXPECT_EQ(job.state(), PtyJob::JobState::Running) << "stopped by signal " << job.stop_signal();
        job.Foreground();
    }
    ASSERT_TRUE(WaitForPanel(job, 1)) << job.output();

    switch (row.way) {
    case Way::Esc:
    case Way::StartedInBg: job.Type("\x1b"); break;
    case Way::Quit:
    case Way::Fatal: job.Signal(SignalOf(row)); break;
    case Way::Ignored:
        job.Signal(SignalOf(row));
        job.Type("\x1b");
        break;
    case Way::EscThenQuits:
        job.Type("\x1b");
        // Signals that come while the program gives everything back must not end it.
        ASSERT_TRUE(job.WaitFor([&] {
            job.Signal(row.signal);
            return job.state() == PtyJob::JobState::Ended;
        }));
        break;
    case Way::ContinueAlone:
    case Way::StopThenFg:
    case Way::StopThenBg:
    case Way::TstpThenFg:
    case Way::TstpThenBg: {
        const bool stop = row.way != Way::ContinueAlone;
        const bool tstp = row.way == Way::TstpThenFg || row.way == Way::TstpThenBg;
        const bool bg = row.way == Way::StopThenBg || row.way == Way::TstpThenBg;
        if (stop) {
            job.Signal(tstp ? SIGTSTP : SIGSTOP);
            ASSERT_TRUE(job.WaitFor([&] { return job.state() == PtyJob::JobState::Stopped; }));
            // A stop from the job control gives the terminal back before the program stops.
            if (tstp) ExpectUsersModes(job, "while stopped");
        }
        if (bg) {
            job.ReadPending();  // what was written before the stop
            const uint64_t before = job.modes().bytes();
            job.Background();
            ASSERT_TRUE(job.WaitFor([&] { return job.state() == PtyJob::JobState::Running; }));
            // In the background the program leaves the terminal alone: it writes nothing
            // and reads nothing (a read would stop it with SIGTTIN).
            job.Drain(500ms);
            EXPECT_EQ(job.modes().bytes(), before) << "written in the background: " << job.output().substr(before);
            EXPECT_EQ(job.state(), PtyJob::JobState::Running) << "stopped by signal " << job.stop_signal();
        }
        if (stop) job.Foreground();
        else job.Signal(SIGCONT);
        ASSERT_TRUE(WaitForPanel(job, 2)) << job.modes().Differences();
        // Set up again once, over a terminal given back once: one entry pushed, no more.
        EXPECT_EQ(job.modes().kitty_alternate(), 1u);
        EXPECT_EQ(job.modes().kitty_main(), 0u);
        job.Type("\x1b");
        break;
    }
    case Way::HangUp: job.CloseTerminal(); break;
    }

    ASSERT_TRUE(WaitForEnd(job)) << "still running";
    const int status = job.exit_status();
    switch (row.way) {
    case Way::Fatal:
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SignalOf(row)) << Describe(status);
        break;
    case Way::HangUp:
        EXPECT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP)) << Describe(status);
        return;  // a terminal that hung up has no modes left to read
    default: EXPECT_TRUE(WIFEXITED(status)) << Describe(status); break;
    }
    ExpectUsersModes(job, "after the end");
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, TerminalExitPaths, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A command of the user menu that waits for a key (the shipped KOBRI.CFG's slot C, DIR):
// its output and the prompt are on the alternate screen, from its top, with the user's
// keyboard (no kitty flags pushed) and a cursor; the normal screen is never shown, so it
// keeps what it had; after the key the program's modes are back, after ESC the user's.
class ChildOnTheConsoleScreen : public TerminalExitPaths {
protected:
    // The console's key prompt stands on some row of the screen.
    static bool ShowsKeyPrompt(PtyJob& job) {
        for (int row = 0; row < 25; ++row)
            if (job.modes().Row(row).find("何かキーを押して下さい") != std::string::npos) return true;
        return false;
    }
};

TEST_F(ChildOnTheConsoleScreen, KeepsTheNormalScreenAndTheModesBalanced) {
    PtyJob job;
    ASSERT_TRUE(job.Start({Built("kobri")}, env_, tree_.root()));
    ASSERT_TRUE(WaitForPanel(job, 1)) << job.output();
    ASSERT_EQ(job.modes().kitty_alternate(), 1u);
    job.Type("\x1bOP");  // F1: the menu
    ASSERT_TRUE(job.WaitFor([&] { return job.modes().Row(10).find("C : ") != std::string::npos; }))
        << job.modes().Row(10);
    job.Type("c");
    auto prompted = [&] { return ShowsKeyPrompt(job); };
    ASSERT_TRUE(job.WaitFor(prompted)) << job.output();
    EXPECT_TRUE(job.modes().alternate());
    EXPECT_EQ(job.modes().alternate_entries(), 1) << "the normal screen was shown";
    EXPECT_EQ(job.modes().kitty_alternate(), 0u) << "the command met the program's keyboard flags";
    EXPECT_NE(job.modes().Row(0).find("ボリュームラベル"), std::string::npos) << "DIR begins at the top: " << job.modes().Row(0);
    EXPECT_EQ(job.modes().Differences().find("?25l"), std::string::npos) << "no cursor: " << job.modes().Differences();
    job.Type("x");
    ASSERT_TRUE(job.WaitFor([&] { return !prompted() && job.modes().Row(8).find("Composer :") != std::string::npos; }))
        << job.output();
    EXPECT_EQ(job.modes().kitty_alternate(), 1u);
    EXPECT_EQ(job.modes().alternate_entries(), 1);
    ASSERT_TRUE(EscUntilEnd(job)) << "still running";
    EXPECT_TRUE(WIFEXITED(job.exit_status())) << Describe(job.exit_status());
    ExpectUsersModes(job, "after the end");
}

// Stopped (SIGTSTP) while the command's key prompt stands, then fg: the user's modes while
// stopped; back, the console's screen again with its prompt and the user's keyboard; the
// key, the panel; ESC, the user's modes.
TEST_F(ChildOnTheConsoleScreen, AStopDuringTheKeyPromptComesBackToIt) {
    PtyJob job;
    ASSERT_TRUE(job.Start({Built("kobri")}, env_, tree_.root()));
    ASSERT_TRUE(WaitForPanel(job, 1)) << job.output();
    job.Type("\x1bOP");  // F1: the menu
    ASSERT_TRUE(job.WaitFor([&] { return job.modes().Row(10).find("C : ") != std::string::npos; }));
    job.Type("c");
    auto prompted = [&] { return ShowsKeyPrompt(job); };
    ASSERT_TRUE(job.WaitFor(prompted)) << job.output();
    job.Signal(SIGTSTP);
    ASSERT_TRUE(job.WaitFor([&] { return job.state() == PtyJob::JobState::Stopped; }));
    ExpectUsersModes(job, "while stopped");
    job.Foreground();
    ASSERT_TRUE(job.WaitFor([&] { return job.modes().alternate() && prompted(); })) << job.modes().Differences();
    EXPECT_EQ(job.modes().kitty_alternate(), 0u) << "the prompt met the program's keyboard flags";
    job.Type("x");
    ASSERT_TRUE(job.WaitFor([&] { return !prompted() && job.modes().Row(8).find("Composer :") != std::string::npos; }))
        << job.output();
    EXPECT_EQ(job.modes().kitty_alternate(), 1u);
    ASSERT_TRUE(EscUntilEnd(job)) << "still running";
    EXPECT_TRUE(WIFEXITED(job.exit_status())) << Describe(job.exit_status());
    ExpectUsersModes(job, "after the end");
}

// A driver that stops answering (SIGSTOP) while kobri runs: keys that ask it something do
// not freeze the program for long, and ESC or SIGTERM still end it, the terminal given back.
// The bound is a hang detector; the time it took is recorded.
struct StoppedRow {
    const char* name;
    bool by_signal;
    bool at_rest_first;  // else the quit comes while a request waits for the driver
};

class StoppedDriver : public TerminalExitPaths {};

TEST_F(StoppedDriver, EscAndSigtermEndTheProgram) {
    for (const StoppedRow row : {StoppedRow{"ESC", false, true}, StoppedRow{"SIGTERM", true, true},
                                 StoppedRow{"SIGTERM while a request waits", true, false}}) {
        SCOPED_TRACE(row.name);
        PtyJob job;
        ASSERT_TRUE(job.Start({Built("kobri")}, env_, tree_.root()));
        ASSERT_TRUE(WaitForPanel(job, 1)) << job.output();
        const pid_t driver = pmd_.Pid();
        ASSERT_GT(driver, 0);
        ASSERT_EQ(kill(driver, SIGSTOP), 0);
        // F3 (pause) asks the driver; keys typed while the program waits for it are dropped,
        // so it is typed again until the panel shows the driver at rest (it missed its
        // bound often enough to count as gone): no title, no composer ("Unknown").
        bool at_rest = false;
        if (!row.at_rest_first) job.Type("\x1bOR");
        for (int i = 0; i < 20 && !at_rest && row.at_rest_first; ++i) {
            job.Type("\x1bOR");
            at_rest = job.WaitFor([&] { return job.modes().Row(8).find("Composer : Unknown") != std::string::npos; }, 500ms);
        }
        EXPECT_TRUE(at_rest || !row.at_rest_first) << "the panel never showed the driver at rest";
        const auto t0 = std::chrono::steady_clock::now();
        if (row.by_signal) job.Signal(SIGTERM);
        else job.Type("\x1b");
        const bool ended = job.WaitFor([&] { return job.state() == PtyJob::JobState::Ended; }, 3s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        kill(driver, SIGCONT);
        ASSERT_TRUE(ended) << "still running after " << took.count() << " ms";
        RecordProperty(std::string("end_ms_") + row.name, static_cast<int>(took.count()));
        std::printf("%s with the driver stopped: ended in %lld ms\n", row.name, static_cast<long long>(took.count()));
        EXPECT_TRUE(WIFEXITED(job.exit_status())) << Describe(job.exit_status());
        ExpectUsersModes(job, "after the end");
    }
}

}  // namespace
}  // namespace kobri
