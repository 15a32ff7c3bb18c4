// The resident driver on the desktop's media controls, through a private session bus
// (dbus-daemon started by the test) and the real client, playerctl: it sees the player,
// its status and its tune's metadata; play, pause, stop, seek and volume from it reach the
// driver (and kobri's panel); a change made by pmp reaches `playerctl --follow`; without a
// bus pmd installs and plays as before.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "built_programs.h"
#include "host_tree.h"
#include "session_bus.h"
#include "platform/cp932.h"
#include "standin/tunes/tune_writer.h"

namespace kobri {
namespace {

using testing::Built;
using testing::Quote;
using testing::Shell;
using testing::ShellOutput;

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 300; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

std::string Sjis(const char* utf8) {
    std::string out;
    EXPECT_TRUE(platform::Utf8ToSjis(utf8, out)) << utf8;
    return out;
}

class MediaControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test command installs both (scripts/ensure-packages): a missing one is a fault.
        ASSERT_EQ(Shell("command -v dbus-daemon && command -v playerctl").status, 0)
            << "dbus-daemon and playerctl are needed (Debian packages dbus-daemon, playerctl)";
        ASSERT_FALSE(bus_.address().empty()) << "the private session bus did not start";
        ASSERT_EQ(Shell(bus_.env() + pmd_.Pmd()).status, 0);
        ASSERT_TRUE(WaitUntil([&] { return Ctl("status").status == 0; })) << Ctl("status").out;
    }
    testing::ShellRun Ctl(const std::string& arguments) const {
        return Shell(bus_.env() + "playerctl -p kobri " + arguments);
    }
    std::string Value(const std::string& arguments) const { return Trimmed(Ctl(arguments).out); }
    bool Shows(const std::string& arguments, const std::string& expected) const {
        return WaitUntil([&] { return Value(arguments) == expected; });
    }
    std::string Pmp(const std::string& arguments) const { return Shell(bus_.env() + pmd_.Pmp(arguments)).out; }
    std::string State() const {
        const std::string status = Pmp("--status");
        const size_t at = status.find("State    : ");
        return at == std::string::npos ? status : status.substr(at + 11, status.find('\n', at) - at - 11);
    }
    // A tune of the test's own in its tree: one FM part, `measures` measures of 96 clocks,
    // looping from the top unless `ends`.
    std::string WriteTune(const std::string& name, bool ends, int measures, const standin::TuneMemos& memos) const {
        standin::TuneWriter w;
        auto& a = w.Part(0);
        if (!ends) a.LoopPoint();
        for (int m = 0; m < measures; ++m) a.Note(3, 0, 48).Note(3, 4, 48);
        w.memos() = memos;
        const std::vector<uint8_t> bytes = w.Build();
        tree_.File(name, std::string(bytes.begin(), bytes.end()));
        return tree_.Path(name);
    }

    testing::SessionBus bus_;
    testing::ResidentPmd pmd_;
    testing::HostTree tree_;
};

// What the desktop is shown of a tune: its memos as UTF-8 (Shift-JIS in the file, control
// bytes as blanks), the arranger only where it differs, the file's URL, a length only for a
// tune that ends; and the player's fixed properties.
TEST_F(MediaControlsTest, ThePlayerAndItsTuneAsTheDesktopSeesThem) {
    EXPECT_NE(Shell(bus_.env() + "playerctl -l").out.find("kobri"), std::string::npos);
    EXPECT_NE(Shell(bus_.env() + pmd_.Pmd("--status")).out.find("media controls org.mpris.MediaPlayer2.kobri"),
              std::string::npos);
    const std::string identity = ShellOutput(
        bus_.env() + "dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.kobri /org/mpris/MediaPlayer2 "
                     "org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 string:Identity");
    EXPECT_NE(identity.find("\"KOBRI\""), std::string::npos) << identity;
    EXPECT_EQ(Value("status"), "Stopped");

    standin::TuneMemos memos;
    memos.title = Sjis("春の曲") + "\x01\x1b" + "A";
    memos.composer = Sjis("作曲者");
    memos.arranger = Sjis("編曲者");
    const std::string ends = WriteTune("ends one.m", true, 2, memos);
    EXPECT_EQ(Pmp(Quote(ends)), "");
    ASSERT_TRUE(Shows("status", "Playing"));
    EXPECT_EQ(Value("metadata --format '{{xesam:title}}'"), "春の曲  A");
    EXPECT_EQ(Value("metadata --format '{{xesam:artist}}'"), "作曲者");
    EXPECT_EQ(Value("metadata --format '{{xesam:composer}}'"), "編曲者");
    EXPECT_EQ(Value("metadata --format '{{xesam:url}}'"), "file://" + tree_.Path("ends%20one.m"));
    // Two measures of 96 clocks at Timer-B 200 (56 counts of 3750000/13 ns a clock).
    EXPECT_EQ(Value("metadata --format '{{mpris:length}}'"), std::to_string(2 * 96 * 56 * 3750000ull / 13 / 1000));
    const std::string first_track = Value("metadata --format '{{mpris:trackid}}'");

    memos.arranger = memos.composer;
    const std::string loops = WriteTune("loops.m", false, 2, memos);
    EXPECT_EQ(Pmp(loops), "");
    ASSERT_TRUE(WaitUntil([&] { return Value("metadata --format '{{mpris:trackid}}'") != first_track; }));
    EXPECT_EQ(Value("metadata --format '{{mpris:length}}'"), "");    // loops for ever
    EXPECT_EQ(Value("metadata --format '{{xesam:composer}}'"), "");  // the same as the composer
    EXPECT_EQ(Value("metadata --format '{{xesam:artist}}'"), "作曲者");
}

// A long tune that ends is timed by a silent run in slices between the ticks: its length
// comes a little after it starts, and the music and the driver's answers go on meanwhile.
TEST_F(MediaControlsTest, ALongTuneIsTimedWhileItPlays) {
    const std::string tune = WriteTune("long.m", true, 1500, {});
    EXPECT_EQ(Pmp(tune), "");
    EXPECT_NE(Pmp("--status").find("State    : Play"), std::string::npos);
    const std::string expected = std::to_string(1500ull * 96 * 56 * 3750000ull / 13 / 1000);
    EXPECT_TRUE(Shows("metadata --format '{{mpris:length}}'", expected)) << Value("metadata --format '{{mpris:length}}'");
}

// Play, pause, stop and the volume from the bus act on the driver as the program's own
// controls do; a change made by pmp reaches a client that follows the player.
TEST_F(MediaControlsTest, ControlsFromTheBusReachTheDriverAndChangesByPmpReachTheBus) {
    const std::string tune = WriteTune("t.m", false, 4, {});
    EXPECT_EQ(Pmp(tune), "");
    ASSERT_TRUE(Shows("status", "Playing"));

    const std::string follow = tree_.Path("follow.txt");
    const std::string follow_pid = tree_.Path("follow.pid");
    ASSERT_EQ(std::system((bus_.env() + "playerctl -p kobri --follow status > " + follow + " 2>&1 & echo $! > " +
                           follow_pid)
                              .c_str()),
              0);
    ASSERT_TRUE(WaitUntil([&] { return tree_.Read("follow.txt").find("Playing") != std::string::npos; }));

    struct Step {
        const char* command;
        const char* driver_state;  // as pmp --status says it
        const char* bus_status;
    };
    const Step steps[] = {
        {"pause", "Pause", "Paused"},  {"pause", "Pause", "Paused"},  {"play", "Play", "Playing"},
        {"play", "Play", "Playing"},   {"play-pause", "Pause", "Paused"}, {"play-pause", "Play", "Playing"},
        {"stop", "Stop", "Stopped"},   {"play-pause", "Play", "Playing"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        EXPECT_EQ(Ctl(s.command).status, 0);
        EXPECT_TRUE(WaitUntil([&] { return State().starts_with(s.driver_state); })) << State();
        EXPECT_TRUE(Shows("status", s.bus_status));
    }

    // The overall volume: function 08h's volume-down v is shown as 1 - v / 255.
    EXPECT_EQ(Ctl("volume 0.6").status, 0);
    EXPECT_TRUE(Shows("volume", "0.600000"));

    // pmp stops: the follower hears of it, after every change before, each once and in
    // order (no signal for a step that changed nothing).
    Pmp("--stop");
    const std::string expected = "Playing\nPaused\nPlaying\nPaused\nPlaying\nStopped\nPlaying\nStopped\n";
    EXPECT_TRUE(WaitUntil([&] { return tree_.Read("follow.txt") == expected; })) << tree_.Read("follow.txt");
    Shell("kill $(cat " + follow_pid + ")");
}

// Seek and SetPosition move by whole measures, as fast-forward and rewind do; the position
// follows, and the parts the user masked are unmasked again.
TEST_F(MediaControlsTest, SeekingMovesByWholeMeasures) {
    const std::string tune = WriteTune("long.m", false, 16, {});
    EXPECT_EQ(Pmp(tune), "");
    ASSERT_TRUE(Shows("status", "Playing"));
    EXPECT_EQ(Ctl("pause").status, 0);  // the measure stands still while we look
    ASSERT_TRUE(Shows("status", "Paused"));
    auto measure = [&] {
        const std::string status = Pmp("--status");
        const size_t at = status.find("Measure  : ");
        return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 11);
    };
    const int start = measure();
    // A measure of 96 clocks at Timer-B 200 lasts 1.55 s: 3.2 s is two measures.
    EXPECT_EQ(Ctl("position 3.2+").status, 0);
    EXPECT_TRUE(WaitUntil([&] { return measure() == start + 2; })) << measure();
    // Any offset moves at least one measure.
    EXPECT_EQ(Ctl("position 0.1-").status, 0);
    EXPECT_TRUE(WaitUntil([&] { return measure() == start + 1; })) << measure();
    const double position = std::atof(Value("position").c_str());
    EXPECT_GT(position, 1.5);
    EXPECT_LT(position, 3.2);
    // The tune loops from its top every 16 measures: 20 measures on is 4 on in the loop.
    const int now = measure();
    EXPECT_EQ(Ctl("position 31+").status, 0);  // 20 measures of 1.55 s
    EXPECT_TRUE(WaitUntil([&] { return measure() == (now + 20) % 16; })) << measure();
}

// Without a session bus the driver installs, plays and says why it has no media controls.
TEST(MediaControlsNoBus, TheDriverPlaysAsBeforeAndSaysSo) {
    testing::ResidentPmd pmd;
    const std::string none = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/kobri-bus XDG_RUNTIME_DIR=/nonexistent ";
    ASSERT_EQ(Shell(none + pmd.Pmd()).status, 0);
    EXPECT_EQ(Shell(none + pmd.Pmp(testing::Demo("SAKURA.M"))).status, 0);
    const std::string status = Shell(none + pmd.Pmd("--status")).out;
    EXPECT_NE(status.find("media controls none (no session bus"), std::string::npos) << status;
    EXPECT_NE(Shell(none + pmd.Pmp("--status")).out.find("State    : Play"), std::string::npos);
    ASSERT_EQ(Shell(none + pmd.Pmd("--remove --force")).status, 0);
    // No address at all: said as such.
    const std::string unset = "env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR ";
    ASSERT_EQ(Shell(unset + pmd.Pmd()).status, 0);
    const std::string unset_status = Shell(unset + pmd.Pmd("--status")).out;
    EXPECT_NE(unset_status.find("media controls none (no session bus: DBUS_SESSION_BUS_ADDRESS is not set)"),
              std::string::npos)
        << unset_status;
}

}  // namespace
}  // namespace kobri
