// Copy, rename, delete and the user menu end to end: kobri in a private tmux server
// beside the real resident driver, with the real command interpreter doing the work on a
// music directory made by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "program_tree_e2e.h"
#include "tmux_session.h"

namespace kobri {
namespace {

namespace fs = std::filesystem;
using testing::TmuxSession;

constexpr const char* Config =
    "EXT:\r\n"
    "*.M      5  PMP $C$S$K\r\n"
    "*.TXT    7  TYPE $C | LESS$K\r\n"
    "//\r\n"
    "MENU:\r\n"
    "Touch    COPY SONG.TXT MENU.TXT$S$K\r\n"
    "Other    COPY SONG.TXT OTHER.TXT$S$K\r\n"
    "//\r\n";

class FileOperationsE2e : public testing::ProgramTreeE2e {
protected:
    void SetUp() override {
        if (!MakeTree("kobri-fileops-", Config)) GTEST_SKIP() << "tmux is not installed";
        fs::create_directories(Music() / "SUB");
        std::ofstream(Music() / "SONG.TXT", std::ios::binary) << "song\r\n";
    }
    void StartKobri(TmuxSession& tmux) { ProgramTreeE2e::StartKobri(tmux, "SONG.TXT"); }
    std::string Read(const fs::path& path) const { return ReadFile(path); }
    // The box's prompt shown, then the line typed and ended with RETURN. The key again
    // until the box opens: one that comes while the last command's input flush runs is
    // dropped with the type-ahead.
    void Answer(TmuxSession& tmux, const std::string& key, const std::string& prompt, const std::string& line) {
        bool shown = false;
        for (int i = 0; i < 10 && !shown; ++i) {
            tmux.Keys(key);
            shown = tmux.Within([&](const std::string& s) { return s.find(prompt) != std::string::npos; },
                                std::chrono::seconds(2));
        }
        ASSERT_TRUE(shown) << tmux.Capture();
        if (!line.empty()) tmux.Keys("-l " + TmuxSession::Quote(line));
        ASSERT_TRUE(tmux.WaitForText(prompt + line));
        tmux.Keys("Enter");
        ASSERT_TRUE(tmux.WaitForNoText(prompt));
    }
};

TEST_F(FileOperationsE2e, CopyRenameAndDeleteAFile) {
    TmuxSession tmux;
    StartKobri(tmux);
    // The list: the parent entry, SUB, SONG.TXT.
    Move(tmux, "Right", "SUB");
    Move(tmux, "Right", "SONG.TXT");
    Answer(tmux, "c", "Copy to : ", "SUB\\");
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return fs::exists(Music() / "SUB" / "SONG.TXT"); }));
    EXPECT_EQ(Read(Music() / "SUB" / "SONG.TXT"), "song\r\n");

    Answer(tmux, "r", "Rename to : ", "TUNE.TXT");
    ASSERT_TRUE(tmux.WaitForText("TUNE.TXT"));
    EXPECT_FALSE(fs::exists(Music() / "SONG.TXT"));
    EXPECT_EQ(Read(Music() / "TUNE.TXT"), "song\r\n");

    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) {
        return TmuxSession::Underlined(tmux.CaptureWithAttributes(), "TUNE.TXT");
    })) << "the cursor stays on the renamed entry";
    tmux.Keys("d");
    ASSERT_TRUE(tmux.WaitForText("よろしいですか？(Yes/No)"));
    tmux.Keys("y");
    ASSERT_TRUE(tmux.WaitForNoText("TUNE.TXT"));
    EXPECT_FALSE(fs::exists(Music() / "TUNE.TXT"));
    Quit(tmux);
}

TEST_F(FileOperationsE2e, ARefusedCopyOntoItselfLeavesTheFile) {
    TmuxSession tmux;
    StartKobri(tmux);
    Move(tmux, "Right", "SUB");
    Move(tmux, "Right", "SONG.TXT");
    Answer(tmux, "c", "Copy to : ", "SONG.TXT");
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return !ErrorFile().empty(); })) << "the reason is kept";
    EXPECT_EQ(Read(Music() / "SONG.TXT"), "song\r\n");
    // The reason is written while the interpreter still runs: the list comes back after it.
    EXPECT_TRUE(tmux.WaitFor([&](const std::string&) {
        return TmuxSession::Underlined(tmux.CaptureWithAttributes(), "SONG.TXT");
    })) << "the file stays listed, the cursor on it";
    Quit(tmux);
}

TEST_F(FileOperationsE2e, AltLetterRunsItsMenuSlot) {
    TmuxSession tmux;
    StartKobri(tmux);
    tmux.Keys("M-a");
    ASSERT_TRUE(tmux.WaitForText("MENU.TXT"));
    EXPECT_EQ(Read(Music() / "MENU.TXT"), "song\r\n");
    EXPECT_FALSE(fs::exists(Music() / "OTHER.TXT"));
    Quit(tmux);
}

TEST_F(FileOperationsE2e, F1OpensTheMenuAndEscClosesIt) {
    TmuxSession tmux;
    StartKobri(tmux);
    tmux.Keys("F1");
    ASSERT_TRUE(tmux.WaitForText("A : Touch"));
    EXPECT_NE(tmux.Capture().find("B : Other"), std::string::npos);
    tmux.Keys("Escape");
    ASSERT_TRUE(tmux.WaitForNoText("A : Touch"));
    EXPECT_TRUE(tmux.WaitForText("SONG.TXT")) << "the program goes on";
    EXPECT_FALSE(fs::exists(Music() / "MENU.TXT"));
    Quit(tmux);
}

}  // namespace
}  // namespace kobri
