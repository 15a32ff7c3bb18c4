// Opening entries end to end: kobri in a private tmux server beside the real resident
// driver, with its own program directory (a link to the built kobri and a KOBRI.CFG of the
// test's) and a music directory made by the test. RETURN plays a tune, walks directories,
// runs silent commands (the key prompt over the browser screen, the output in the error
// file) and full-screen ones (a pager gets the terminal; the screen comes back as it was).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "program_tree_e2e.h"
#include "tmux_session.h"

namespace kobri {
namespace {

namespace fs = std::filesystem;
using testing::TmuxSession;

// KOBRI.CFG of the test, Shift-JIS with CR LF as users' files are (all ASCII here).
constexpr const char* Config =
    "EXT:\r\n"
    "*.M      5  PMP $C$S$K\r\n"
    "*.TXT    7  TYPE $C | LESS$K\r\n"
    "*.S      2  ECHO silent output of $C$S\r\n"
    "*.MK     3  COPY $C MADE.M$S$K\r\n"
    "*.CD     4  CD .. | DIR$S$K\r\n"
    "*.LNG    1  ECHO $(KOBRI_LONG)$S$K\r\n"
    "//\r\n";

constexpr const char* Prompt = "何かキーを押して下さい";
constexpr const char* LooperTitle = "Looper (intro, then a loop)";

class ChildProgramsE2e : public testing::ProgramTreeE2e {
protected:
    void SetUp() override {
        if (!MakeTree("kobri-child-", Config)) GTEST_SKIP() << "tmux is not installed";
        const fs::path music = Music();
        fs::create_directories(music / "SUB");
        fs::copy_file(testing::Demo("LOOPER.M"), music / "LOOPER.M");
        std::ofstream(music / "NOTES.TXT", std::ios::binary) << "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\x91\r\n";  // 日本語の文書
        for (const char* name : {"ONE.S", "TWO.MK", "UP.CD", "LONG.LNG"}) std::ofstream(music / name) << "x";
    }
    void StartKobri(TmuxSession& tmux, const std::string& kobri_env = "") {
        ProgramTreeE2e::StartKobri(tmux, "LOOPER.M", kobri_env);
    }
    static std::string List(const std::string& screen) {
        std::string rows;
        for (int row = 13; row <= 23; ++row) rows += TmuxSession::Row(screen, row) + "\n";
        return rows;
    }
    // Moves right along the first row to `name` (from the parent entry) and opens it.
    void OpenInFirstRow(TmuxSession& tmux, std::initializer_list<const char*> path) {
        for (const char* name : path) Move(tmux, "Right", name);
        tmux.Keys("Enter");
    }
};

TEST_F(ChildProgramsE2e, ReturnPlaysATuneAndWalksDirectories) {
    TmuxSession tmux;
    StartKobri(tmux);
    // The list: the parent entry, SUB, LOOPER.M, NOTES.TXT, ONE.S; TWO.MK, UP.CD, LONG.LNG.
    OpenInFirstRow(tmux, {"SUB", "LOOPER.M"});
    ASSERT_TRUE(tmux.WaitForText(LooperTitle));
    EXPECT_EQ(tmux.Capture().find(Prompt), std::string::npos) << "$K: no key wait";
    Move(tmux, "Left", "SUB");
    tmux.Keys("Enter");
    // SUB lists only its parent entry.
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) {
        return s.find("LOOPER.M") == std::string::npos && TmuxSession::Row(s, 13).find("親ﾃﾞｨﾚｸﾄﾘ") != std::string::npos;
    }));
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) {
        return TmuxSession::Underlined(tmux.CaptureWithAttributes(), "親ﾃﾞｨﾚｸﾄﾘ");
    }));
    tmux.Keys("Enter");  // the parent entry
    ASSERT_TRUE(tmux.WaitForText("LOOPER.M"));
    Quit(tmux);
}

TEST_F(ChildProgramsE2e, ASilentCommandPromptsOverTheScreenAndKeepsItsOutput) {
    TmuxSession tmux;
    StartKobri(tmux);
    const std::string list = List(tmux.Capture());
    OpenInFirstRow(tmux, {"SUB", "LOOPER.M", "NOTES.TXT", "ONE.S"});
    ASSERT_TRUE(tmux.WaitForText(Prompt));
    const std::string during = tmux.Capture();
    EXPECT_NE(during.find("LOOPER.M"), std::string::npos) << "the browser screen stays";
    EXPECT_EQ(during.find("SILENT OUTPUT"), std::string::npos) << "the output is not on the screen";
    EXPECT_NE(ErrorFile().find("SILENT OUTPUT OF ONE.S"), std::string::npos) << ErrorFile();  // EXT: lines are upper-cased
    tmux.Keys("Space");
    ASSERT_TRUE(tmux.WaitForNoText(Prompt));
    EXPECT_TRUE(tmux.WaitFor([&](const std::string& s) { return List(s) == list; })) << "the list is redrawn";
    Quit(tmux);
}

TEST_F(ChildProgramsE2e, APagerGetsTheTerminalAndTheScreenComesBack) {
    TmuxSession tmux;
    StartKobri(tmux);
    const std::string before = tmux.Capture();
    OpenInFirstRow(tmux, {"SUB", "LOOPER.M", "NOTES.TXT"});
    ASSERT_TRUE(tmux.WaitForText("日本語の文書"));
    EXPECT_EQ(tmux.Capture().find("LOOPER.M"), std::string::npos) << "the pager has the whole terminal";
    tmux.Keys("q");
    ASSERT_TRUE(tmux.WaitForText("LOOPER.M"));
    EXPECT_TRUE(tmux.WaitFor([&](const std::string& s) {
        for (int row = 5; row <= 24; ++row)
            if (row != 5 && TmuxSession::Row(s, row) != TmuxSession::Row(before, row)) return false;
        return true;
    })) << "the screen comes back as it was";
    Quit(tmux);
}

// A resize while the pager has the terminal reaches the pager alone; the program asks the
// size again when it takes the terminal back.
TEST_F(ChildProgramsE2e, AResizeDuringAChildIsSeenAfterIt) {
    TmuxSession tmux;
    StartKobri(tmux);
    OpenInFirstRow(tmux, {"SUB", "LOOPER.M", "NOTES.TXT"});
    ASSERT_TRUE(tmux.WaitForText("日本語の文書"));
    tmux.Resize(60, 20);
    // The pager drawn again at the new size before its key: a key that comes while it
    // handles the resize may be lost.
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return TmuxSession::Row(s, 19).find("(END)") != std::string::npos; }));
    tmux.Keys("q");
    ASSERT_TRUE(tmux.WaitForText("This terminal is 60 x 20."));
    tmux.Resize(80, 25);
    ASSERT_TRUE(tmux.WaitForText("LOOPER.M"));
    Quit(tmux);
}

// A child that makes a file has it listed; a child that changes its own directory leaves
// the browser where it was.
TEST_F(ChildProgramsE2e, WhatAChildDoesShowsInTheListButItsDirectoryDoesNot) {
    TmuxSession tmux;
    StartKobri(tmux);
    Move(tmux, "Down", "TWO.MK");
    tmux.Keys("Enter");
    // The whole new list, not a frame half drawn: the second row ends with LONG.LNG.
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) {
        const std::string second = TmuxSession::Row(s, 14);
        return s.find("MADE.M") != std::string::npos && second.find("ONE.S") != std::string::npos &&
               second.find("LONG.LNG") != std::string::npos;
    }));
    const std::string list = List(tmux.Capture());
    // MADE.M joins the first row; the cursor stays on the second row's first entry (ONE.S).
    Move(tmux, "Right", "TWO.MK");
    Move(tmux, "Right", "UP.CD");
    tmux.Keys("Enter");
    // The child's DIR lists the directory above, where its CD took it.
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return ErrorFile().find("MUSIC") != std::string::npos; }));
    ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) { return s.find(Prompt) == std::string::npos && List(s) == list; }));
    Quit(tmux);
    EXPECT_TRUE(fs::exists(Music() / "MADE.M"));
}

// A command line far past the 126 bytes of a DOS tail keeps its redirection: the output is
// in the error file, never on the screen.
TEST_F(ChildProgramsE2e, ALongCommandLineKeepsItsRedirection) {
    TmuxSession tmux;
    const std::string long_value(200, 'y');
    StartKobri(tmux, "KOBRI_LONG=" + long_value + " ");
    Move(tmux, "Down", "TWO.MK");
    Move(tmux, "Right", "UP.CD");
    Move(tmux, "Right", "LONG.LNG");
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return ErrorFile().find(long_value) != std::string::npos; }));
    EXPECT_EQ(tmux.Capture().find("yyyyyyyy"), std::string::npos);
    Quit(tmux);
}

}  // namespace
}  // namespace kobri
