// Keyboard and mouse input on the host machine: the mouse interrupt arrives on its own
// thread, and the handshakes of install and remove, a click and a key all get through the
// blocking idle point.
#include <gtest/gtest.h>

#include <thread>

#include "core/input.h"
#include "test_machine.h"

namespace kobri {
namespace {

class HostInputTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().Host(); }
};

TEST_F(HostInputTest, InstallClickKeyAndRemove) {
    InstallMouse();
    EXPECT_EQ(memory().ReadByte(mouse_data::Segment, mouse_data::PointerState), PointerShowing);

    std::thread hand([&] {
        system().input().OnMouse({12, 6, true, false});
        system().input().OnKey({0x63, 0, 0});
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

    system().input().OnMouse({12, 6, false, false});
    FlushInput();
    EXPECT_EQ(MouseButtons(), 0);
    RemoveMouse();
    EXPECT_EQ(memory().ReadByte(mouse_data::Segment, mouse_data::PointerState), PointerIdle);
}

}  // namespace
}  // namespace kobri
