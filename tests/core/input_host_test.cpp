// Keyboard and mouse input on the host machine: the mouse interrupt arrives on its own
// thread, and the handshakes of install and remove, a click and a key all get through the
// blocking idle point.
#include <gtest/gtest.h>

#include <thread>

#include "core/input.h"
#include "core/program_state.h"
#include "platform/address_map.h"
#include "platform/pc98.h"
#include "platform/pc98_system.h"
#include "platform/settings.h"

namespace kobri {
namespace {

class HostInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetCurrentMachine(&m);
        m.memory().WriteByte(0, address_map::LastTextRowOffset, 24);
        m.StartInterruptThread();
        ResetProgramState();
    }
    void TearDown() override {
        m.StopInterruptThread();
        platform::SetCurrentMachine(nullptr);
    }
    platform::Pc98System system{platform::MachineMode::Host, platform::DefaultSettings()};
    platform::Machine& m = system.machine();
};

TEST_F(HostInputTest, InstallClickKeyAndRemove) {
    InstallMouse();
    EXPECT_EQ(m.memory().ReadByte(mouse_data::Segment, mouse_data::PointerState), PointerShowing);

    std::thread hand([&] {
        system.input().OnMouse({12, 6, true, false});
        system.input().OnKey({0x63, 0, 0});
    });
    bool clicked = false, keyed = false;
    for (int pass = 0; pass < 200 && !(clicked && keyed); ++pass) {
        keyed = PollKeyboard() || keyed;
        PollMouse();
        clicked = clicked || (input_state.left_button && input_state.mouse_column == 12 && input_state.mouse_row == 6);
    }
    hand.join();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(keyed);

    system.input().OnMouse({12, 6, false, false});
    FlushInput();
    EXPECT_EQ(MouseButtons(), 0);
    RemoveMouse();
    EXPECT_EQ(m.memory().ReadByte(mouse_data::Segment, mouse_data::PointerState), PointerIdle);
}

}  // namespace
}  // namespace kobri
