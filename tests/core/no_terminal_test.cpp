// Start-up with no terminal to show the screen on: the checks run and say what they find,
// then the program says it has no terminal and ends with 1, holding no EMS page.
#include <gtest/gtest.h>

#include "core/startup.h"
#include "platform/host_services.h"
#include "platform/sjis_utf8.h"
#include "program_fixture.h"

namespace kobri {
namespace {

// A host whose session found no terminal.
class NoTerminalHost final : public platform::HostServices {
public:
    bool TerminalPresent() const override { return false; }
};

class NoTerminalTest : public testing::ProgramTest {
protected:
    void TearDown() override {
        platform::SetHostServices(nullptr);
        ProgramTest::TearDown();
    }
    NoTerminalHost no_terminal;
};

TEST_F(NoTerminalTest, SaysSoAfterTheChecksAndTakesNoPage) {
    platform::Settings s = platform::DefaultSettings();
    s.ems_free_pages = 6;
    Boot(s);
    platform::SetHostServices(&no_terminal);
    EXPECT_EQ(StartUp(), 1);
    const std::string out = host_output();
    EXPECT_NE(out.find("端末がありません"), std::string::npos) << out;
    EXPECT_EQ(ems()->open_handles(), 0);
    EXPECT_EQ(ems()->free_pages(), 6);
}

TEST_F(NoTerminalTest, AFailedCheckComesFirst) {
    platform::Settings s = platform::DefaultSettings();
    s.ems_free_pages = 5;
    Boot(s);
    platform::SetHostServices(&no_terminal);
    EXPECT_EQ(StartUp(), 1);
    const std::string out = host_output();
    EXPECT_EQ(out.find("端末がありません"), std::string::npos) << out;
    EXPECT_NE(out.find(platform::SjisToUtf8String("\x82\x64\x82\x6c\x82\x72")), std::string::npos);  // ＥＭＳ...
}

}  // namespace
}  // namespace kobri
