// What reaches a real terminal as one frame: kobri on a pseudo-terminal beside the real
// `pmd`, its output read as it arrives and followed cell by cell (TerminalModes). A frame
// is one write, which comes in one read or in a few within microseconds of each other; a
// screen that stands unchanged for longer than FrameGap is a frame the user sees. None of
// those may show a pass half drawn: Page Down's page without all of its names, a lyric
// line with only its first character new.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "built_programs.h"
#include "host_tree.h"
#include "pty_job.h"

namespace {

using kobri::testing::Built;
using kobri::testing::Demo;
using kobri::testing::PtyJob;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Longer than the pieces of one write ever stand apart, shorter than the renderer's frame
// interval (33 ms), by which a pass drawn in two frames would come apart.
constexpr auto FrameGap = 10ms;

// The screens a terminal showed, each with when it came.
class ScreenLog {
public:
    explicit ScreenLog(PtyJob& job) : job_(job) {
        job.SetReadListener([this] {
            std::vector<std::string> rows;
            for (int r = 0; r < 25; ++r) rows.push_back(job_.modes().Row(r));
            screens_.push_back({Clock::now(), std::move(rows)});
        });
    }
    ~ScreenLog() { job_.SetReadListener({}); }
    size_t size() const { return screens_.size(); }
    // The screens from `from` on that stood at least FrameGap (the last one until now).
    std::vector<std::vector<std::string>> Shown(size_t from) const {
        std::vector<std::vector<std::string>> out;
        for (size_t i = from; i < screens_.size(); ++i) {
            const Clock::time_point until = i + 1 < screens_.size() ? screens_[i + 1].at : Clock::now();
            if (until - screens_[i].at >= FrameGap) out.push_back(screens_[i].rows);

        }
        return out;
    }

private:
    struct Screen {
        Clock::time_point at;
        std::vector<std::string> rows;
    };
    PtyJob& job_;
    std::vector<Screen> screens_;
};

// The list's names on a screen ("D001" .. "D300").
std::set<std::string> NamesOn(const std::vector<std::string>& rows) {
    std::set<std::string> names;
    for (const std::string& row : rows)
        for (size_t at = row.find('D'); at != std::string::npos; at = row.find('D', at + 1))
            if (at + 4 <= row.size() && std::all_of(row.begin() + at + 1, row.begin() + at + 4, ::isdigit) &&
                (at + 4 == row.size() || !::isdigit(row[at + 4])))
                names.insert(row.substr(at, 4));
    return names;
}

class FramesE2e : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = {"KOBRI_MACHINE=" + pmd_.dir(), "TERM=xterm-256color", "PATH=/usr/bin:/bin", "HOME=" + tree_.root()};
        ASSERT_EQ(kobri::testing::Shell(pmd_.Pmd()).status, 0);
    }
    void TearDown() override {
        if (job_.state() == PtyJob::JobState::NotStarted) return;
        for (int i = 0; i < 20 && job_.state() != PtyJob::JobState::Ended; ++i) {
            job_.Type("\x1b");
            job_.WaitFor([&] { return job_.state() == PtyJob::JobState::Ended; }, 500ms);
        }
    }
    std::vector<std::string> Screen() const {
        std::vector<std::string> rows;
        for (int r = 0; r < 25; ++r) rows.push_back(job_.modes().Row(r));
        return rows;
    }
    // Waits until nothing has come for `quiet`.
    void Settle(std::chrono::milliseconds quiet = 300ms) {
        for (uint64_t before = job_.modes().bytes() + 1; before != job_.modes().bytes();) {
            before = job_.modes().bytes();
            job_.Drain(quiet);
        }
    }

    // kobri in a directory of `entries` directories D001, D002 ..., once its list shows and
    // the screen has settled.
    void StartInList(int entries) {
        namespace fs = std::filesystem;
        const fs::path list = fs::path(tree_.root()) / "list";
        for (int i = 1; i <= entries; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "D%03d", i);
            fs::create_directories(list / name);
        }
        ASSERT_TRUE(job_.Start({Built("kobri")}, env_, list.string()));
        ASSERT_TRUE(job_.WaitFor([&] { return NamesOn(Screen()).count("D001") != 0; })) << job_.modes().Row(14);
        Settle();
    }

    kobri::testing::ResidentPmd pmd_;
    const kobri::testing::HostTree& tree_ = pmd_.tree();
    std::vector<std::string> env_;
    PtyJob job_;
};


// Page Down and Page Up through 300 entries: every frame the terminal shows holds the old
// page or the new one whole, never the new one's first rows alone.
TEST_F(FramesE2e, APageOfTheListReachesTheTerminalInOneFrame) {
    ScreenLog log(job_);
    StartInList(300);
    const char* keys[] = {"\x1b[6~", "\x1b[6~", "\x1b[6~", "\x1b[5~", "\x1b[5~", "\x1b[5~"};
    int turned = 0;
    for (int round = 0; round < 3; ++round) {
        for (const char* key : keys) {
            const std::set<std::string> before = NamesOn(Screen());
            const size_t from = log.size();
            job_.Type(key);
            job_.WaitFor([&] { return NamesOn(Screen()) != before; }, 2s);
            Settle(150ms);
            const std::set<std::string> after = NamesOn(Screen());
            if (after == before) continue;
            ++turned;
            std::set<std::string> fresh;
            for (const std::string& n : after)
                if (!before.count(n)) fresh.insert(n);
            for (const auto& shown : log.Shown(from)) {
                const std::set<std::string> names = NamesOn(shown);
                size_t new_ones = 0;
                for (const std::string& n : fresh) new_ones += names.count(n);
                EXPECT_TRUE(new_ones == 0 || names == after)
                    << "a frame with " << new_ones << " of the new page's " << fresh.size() << " names";
            }
        }
    }
    EXPECT_GE(turned, 12);
}

// Long karaoke lines for SAKURA.M, one per measure, on row 11, F5 moving a measure on:
// every frame shows one of the lines whole (or none), never a new line's first character
// over the old line's rest.
TEST_F(FramesE2e, ALyricLineReachesTheTerminalInOneFrame) {
    ASSERT_EQ(kobri::testing::Shell(pmd_.Pmp(Demo("SAKURA.M"))).status, 0);
    const std::vector<std::string> marks = {"あ", "い", "う", "え"};
    std::set<std::string> lines = {""};
    std::string kar;
    for (size_t m = 0; m < marks.size(); ++m) {
        std::string line;
        for (int i = 0; i < 30; ++i) line += marks[m];
        lines.insert(line);
        kar += std::to_string(m) + "    " + line + "\r\n";
    }
    const std::string karaoke = tree_.Path("karaoke");
    std::filesystem::create_directories(karaoke);
    std::ofstream(karaoke + "/SAKURA.UTF", std::ios::binary) << kar;
    ASSERT_EQ(kobri::testing::Shell("iconv -f UTF-8 -t CP932 " + karaoke + "/SAKURA.UTF > " + karaoke + "/SAKURA.KAR")
                  .status,
              0);
    // The words behind the label, without the frame's edge and the blanks before it.
    auto words_of = [](std::string row) {
        const std::string label = "Karaoke  : ";
        const size_t at = row.find(label);
        if (at == std::string::npos) return std::string("?");
        row = row.substr(at + label.size());
        const std::string edge = "│";
        if (row.size() >= edge.size() && row.compare(row.size() - edge.size(), edge.size(), edge) == 0)
            row.resize(row.size() - edge.size());
        while (!row.empty() && row.back() == ' ') row.pop_back();
        return row;
    };
    ScreenLog log(job_);
    env_.push_back("PMDKARA=" + karaoke);
    ASSERT_TRUE(job_.Start({Built("kobri")}, env_, tree_.root()));
    ASSERT_TRUE(job_.WaitFor([&] { return lines.count(words_of(job_.modes().Row(11))) && words_of(job_.modes().Row(11)) != ""; }))
        << job_.modes().Row(11);
    const size_t from = log.size();
    std::set<std::string> seen;
    for (int i = 0; i < 24; ++i) {
        const std::string before = words_of(job_.modes().Row(11));
        job_.Type("\x1b[15~");  // F5: a measure on
        job_.WaitFor([&] { return words_of(job_.modes().Row(11)) != before; }, 2s);
        seen.insert(words_of(job_.modes().Row(11)));
        job_.Drain(30ms);
    }
    EXPECT_EQ(job_.state(), PtyJob::JobState::Running);
    EXPECT_GE(seen.size(), 4u);
    for (const auto& shown : log.Shown(from))
        EXPECT_TRUE(lines.count(words_of(shown[11]))) << "row 11 shown as: " << shown[11] << "\n" << [&] {
            std::string all;
            for (const auto& r : shown) all += r + "\n";
            return all;
        }();
}

}  // namespace

// The start-up's screen reaches the terminal whole: the list and the panel's meters and
// keyboard strip in one frame, not the meters a tick (and a frame interval) after.
TEST_F(FramesE2e, TheStartUpScreenReachesTheTerminalWithItsMeters) {
    ScreenLog log(job_);
    StartInList(20);
    const std::vector<std::string> settled = Screen();
    int with_list = 0;
    for (const auto& shown : log.Shown(0)) {
        if (NamesOn(shown).empty()) continue;
        ++with_list;
        for (int r = 1; r <= 4; ++r) EXPECT_EQ(shown[static_cast<size_t>(r)], settled[static_cast<size_t>(r)]) << "row " << r;
    }
    EXPECT_GE(with_list, 1);
}
