// kobri end to end in a tree of the test's own: a program directory (a link to the built
// kobri beside a KOBRI.CFG the test writes), a private machine directory (`ResidentPmd`)
// with the real resident driver started in it, and a music directory the test fills. The
// keys are sent one at a time and waited for, since the program drops what is typed ahead
// of a command.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "built_programs.h"
#include "tmux_session.h"

namespace kobri::testing {

class ProgramTreeE2e : public ::testing::Test {
protected:
    // The tree for this test, `prefix` naming it in the temporary directory, with
    // `config` as KOBRI.CFG and the driver started; false when tmux is missing.
    bool MakeTree(const std::string& prefix, const std::string& config) {
        namespace fs = std::filesystem;
        if (!TmuxSession::Available()) return false;
        dir_ = fs::temp_directory_path() / (prefix + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        fs::create_directories(Music());
        fs::create_symlink(Built("kobri"), dir_ / "bin" / "kobri");
        std::ofstream(dir_ / "bin" / "KOBRI.CFG", std::ios::binary) << config;
        fs::permissions(dir_ / "bin" / "KOBRI.CFG",
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        env_ = pmd_.env();
        EXPECT_EQ(Shell(pmd_.Pmd()).status, 0);
        return true;
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    std::filesystem::path Music() const { return dir_ / "music"; }
    // kobri in the music directory, with `kobri_env` before it; the shell says when it is back.
    void StartKobri(TmuxSession& tmux, const std::string& shown, const std::string& kobri_env = "") {
        tmux.Start("cd " + Music().string() + "; " + env_ + kobri_env + (dir_ / "bin" / "kobri").string() +
                   "; echo shell-is-back; exec sleep 60");
        ASSERT_TRUE(tmux.WaitForText(shown));
    }
    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string ErrorFile() const { return ReadFile(dir_ / "bin" / "KOBRI.ERR"); }
    // A key, then the list cursor on the entry named.
    void Move(TmuxSession& tmux, const std::string& key, const std::string& name) {
        tmux.Keys(key);
        ASSERT_TRUE(tmux.WaitFor([&](const std::string&) {
            return TmuxSession::Underlined(tmux.CaptureWithAttributes(), name);
        })) << name;
    }
    // ESC until the program ends: a key that arrives while a command still runs is
    // dropped with the type-ahead.
    void Quit(TmuxSession& tmux) { tmux.EscapeUntil("shell-is-back"); }

    std::filesystem::path dir_;
    ResidentPmd pmd_;  // the machine directory; the driver removed at the end
    std::string env_;
};

}  // namespace kobri::testing
