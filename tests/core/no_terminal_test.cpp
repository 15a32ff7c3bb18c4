// Start-up with no terminal to show the screen on: the checks run and say what they find,
// then the program says it has no terminal and ends with 1, holding no EMS page.
#include <gtest/gtest.h>

#include "platform/sjis_utf8.h"
#include "roof/startup.h"
#include "test_machine.h"

namespace kobri {
namespace {

class NoTerminalTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().InProcessDriver(); }
};

TEST_F(NoTerminalTest, SaysSoAfterTheChecksAndTakesNoPage) {
    Boot(testing::MachineOptions().InProcessDriver().Ems(6).NoTerminal());
    EXPECT_EQ(StartUp(), 1);
    const std::string out = host_output();
    EXPECT_NE(out.find("端末がありません"), std::string::npos) << out;
    EXPECT_EQ(ems()->open_handles(), 0);
    EXPECT_EQ(ems()->free_pages(), 6);
}

TEST_F(NoTerminalTest, AFailedCheckComesFirst) {
    Boot(testing::MachineOptions().InProcessDriver().Ems(5).NoTerminal());
    EXPECT_EQ(StartUp(), 1);
    const std::string out = host_output();
    EXPECT_EQ(out.find("端末がありません"), std::string::npos) << out;
    EXPECT_NE(out.find(platform::SjisToUtf8String("\x82\x64\x82\x6c\x82\x72")), std::string::npos);  // ＥＭＳ...
}

}  // namespace
}  // namespace kobri
