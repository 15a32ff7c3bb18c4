// Pixel glyphs where the user meets them: kobri inside tmux (which passes neither kitty
// graphics nor sixel) with the meters moving draws its glyphs as text and sends nothing
// graphic at all, not even the query, whether KOBRI_GLYPHS is unset or auto; the bytes are
// taken from the pane itself.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "built_programs.h"
#include "program_tree_e2e.h"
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

}  // namespace
}  // namespace kobri
