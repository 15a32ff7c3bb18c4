// The pop-up sequence on a deterministic system with the mouse installed: the box and what
// it shows are on screen while the step is polled, the step runs until it says done, input
// typed before the pop-up never reaches it, and the screen comes back cell for cell with
// the pointer where it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/input.h"
#include "display/pop_up.h"
#include "display/text_screen.h"
#include "platform/address_map.h"
#include "test_machine.h"

namespace kobri {
namespace {

class PopUpTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::BrowserMachine(); }
    std::vector<uint8_t> Planes() {
        std::vector<uint8_t> bytes;
        for (uint16_t segment : {address_map::TextCharSegment, address_map::TextAttrSegment})
            for (uint16_t i = 0; i < 80 * 25 * 2; ++i) bytes.push_back(memory().ReadByte(segment, i));
        return bytes;
    }
};

TEST_F(PopUpTest, ShowsTheBoxWhileItPollsAndGivesTheScreenBack) {
    for (uint8_t row = 0; row < 25; ++row)
        PutText(0, row, static_cast<uint8_t>(row % 8), 0x01, std::string(80, static_cast<char>('A' + row % 26)));
    MouseAt(30, 8);  // the pointer inside the box, drawn by the handler at an idle point
    for (int i = 0; i < 100 && Attr(30, 8) == TextAttribute(0, 0x01); ++i) machine().Idle();
    ASSERT_NE(Attr(30, 8), TextAttribute(0, 0x01));
    const std::vector<uint8_t> before = Planes();
    Key(0x1C);  // typed before the pop-up opens

    int steps = 0;
    bool key_seen = false;
    std::string frame, contents;
    RunPopUp(
        {.left = 20, .top = 6, .right = 50, .bottom = 10}, [] { PutText(22, 8, 7, 0x01, "inside"); },
        [&] {
            key_seen = PollKeyboard() || key_seen;
            if (++steps == 1) {
                frame = ScreenText(20, 6, 1) + ScreenText(50, 10, 1);
                contents = ScreenText(22, 8, 6);
            }
            return steps == 3;
        });

    EXPECT_EQ(steps, 3);
    EXPECT_FALSE(key_seen);
    EXPECT_EQ(contents, "inside");
    EXPECT_NE(frame, std::string(1, static_cast<char>('A' + 6)) + std::string(1, static_cast<char>('A' + 10)));
    const std::vector<uint8_t> after = Planes();
    ASSERT_EQ(after.size(), before.size());
    std::string differences;
    for (size_t i = 0; i < after.size(); i += 2) {
        if (after[i] == before[i] && after[i + 1] == before[i + 1]) continue;
        const size_t cell = (i % (80 * 25 * 2)) / 2;
        differences += (i < 80 * 25 * 2 ? " character " : " attribute ") + std::to_string(cell % 80) + "," +
                       std::to_string(cell / 80) + " " + std::to_string(before[i]) + "/" + std::to_string(before[i + 1]) +
                       " -> " + std::to_string(after[i]) + "/" + std::to_string(after[i + 1]);
    }
    EXPECT_EQ(differences, "");
    EXPECT_EQ(memory().ReadByte(mouse_data::Segment, mouse_data::PointerState), PointerShowing);
}

}  // namespace
}  // namespace kobri
