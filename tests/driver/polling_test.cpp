// Driver state polling: each change of the driver's state gives its `ChangeFlags` bits,
// and nothing else does.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "core/program_state.h"
#include "driver/driver_access.h"
#include "driver/polling.h"
#include "roof/main_loop.h"
#include "test_machine.h"

namespace kobri {
namespace {

using testing::Pmd;

// Checks that polling compares the driver's state with driverMirror, updates the mirror and
// returns one bit for each kind of difference. SetUp polls once after taking the work addresses,
// so each test starts from a matching mirror and its next poll reports only what the test itself
// changed.
class PollingTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::SessionMachine(); }
    void SetUp() override {
        MachineTest::SetUp();
        TakeDriverWorkAddresses();
        PollDriver();  // the mirror now matches the driver
    }
};

TEST_F(PollingTest, NothingChangedGivesNothing) { EXPECT_EQ(PollDriver(), 0); }

// The cases run in order on one machine, and each poll becomes the baseline for the next, so
// moving or dropping a case changes the bits that later ones give. "measure 6 -> 0" gives 84h: 04h
// for the changed measure plus 80h, because a measure that falls counts as new music.
TEST_F(PollingTest, EachChangeGivesItsBits) {
    struct Case {
        const char* what;
        std::function<void()> change;
        uint16_t bits;
    };
    const std::array<Case, 15> cases = {{
        {"new music, not started", [this] { LoadTune(16, "SONG.M", false); }, 0x88},
        {"play from stopped", [] { Pmd(0x00); }, 0x20},
        {"measure 0 -> 5", [] { Pmd(0x1C, 0, 5); }, 0x04},
        {"measure 5 -> 6", [] { Pmd(0x1C, 0, 6); }, 0x04},
        {"measure 6 -> 0", [] { Pmd(0x1C, 0, 0); }, 0x84},
        {"pause", [] { Pmd(0x1A); }, 0x20},
        {"a part masked", [] { Pmd(0x1E, 0x04); }, 0x10},
        {"overall volume", [] { Pmd(0x19, 0x10); }, 0x02},
        {"second copy of a source volume", [this] { Work(0x7A) = 3; }, 0x01},
        {"first copy alone", [this] { Work(0x20) = 9; }, 0x00},
        {"FM's second copy", [this] { Work(0x78) = 1; }, 0x01},
        {"RHY's second copy", [this] { Work(0x7B) = 2; }, 0x01},
        {"part 11 alone (a companion)", [] { Pmd(0x1E, 0x0B); }, 0x00},
        {"part 10", [] { Pmd(0x1E, 0x0A); }, 0x10},
        {"another bit of the mask byte", [this] { PartByte(0, 0x3B) |= 0x02; }, 0x00},
    }};
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(PollDriver(), c.bits) << c.what;
    }
    EXPECT_EQ(driverMirror.musicName, "SONG.M");
    EXPECT_TRUE(driverMirror.playing);
    EXPECT_TRUE(driverMirror.paused);
    EXPECT_TRUE(driverMirror.partMasked[4]);
    EXPECT_EQ(driverMirror.overallVolume, 0x10);
    EXPECT_EQ(driverMirror.sourceVolume[2], 3) << "PCM";
    EXPECT_EQ(driverMirror.sourceVolume[1], 0) << "SSG: only its first copy changed";
}

// The measure is a word: a jump back that leaves its low byte higher is still backwards.
TEST_F(PollingTest, TheMeasureIsComparedAsAWord) {
    LoadTune(300);
    PollDriver();
    // 0105h to 00FFh is 261 to 255, a step back, although the low byte rises from 05h to FFh;
    // comparing low bytes alone would miss the 80h bit.
    Pmd(0x1C, 0, 0x0105);
    EXPECT_EQ(PollDriver(), 0x04);
    EXPECT_EQ(driverMirror.measure, 0x0105);
    Pmd(0x1C, 0, 0x00FF);
    EXPECT_EQ(PollDriver(), 0x84);
}

TEST_F(PollingTest, ANewMusicThatStartsAtOnce) {
    // A8h is 80h + 20h + 08h. The measure is 0 before and after, so 04h stays clear.
    LoadTune(16);
    EXPECT_EQ(PollDriver(), 0xA8) << "name, new music, playing";
}

TEST_F(PollingTest, TheSameFileStartedAgainIsNewMusicWithoutANewName) {
    LoadTune(16);
    Pmd(0x1C, 0, 12);
    // Brings measure 12 into the mirror; without this poll the restart at 0 would not show as a
    // fall.
    PollDriver();
    LoadTune(16);
    EXPECT_EQ(PollDriver(), 0x84);
}

TEST_F(PollingTest, TheMeasurePositionIsCopiedWithoutABit) {
    LoadTune(16);
    PollDriver();
    Ticks(10);
    EXPECT_EQ(PollDriver(), 0);
    EXPECT_NE(driverMirror.measurePosition, 0);
    EXPECT_EQ(driverMirror.measurePosition, Work(0x2C));
}

TEST_F(PollingTest, NoDriverCallWhileChangeFlagsIsFfff) {
    // SetUp has already polled, so its requests must go before the count.
    ClearRequests();
    ChangeFlags = StartUpFlags;
    PollDriverIntoChangeFlags();
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(ChangeFlags, StartUpFlags);
    ChangeFlags = 0;
    PollDriverIntoChangeFlags();
    ASSERT_EQ(requests.size(), 2u) << "one poll: two driver requests";
    EXPECT_EQ(requests[0].ah, 0x21);
    EXPECT_EQ(requests[1].ah, 0x08);
}

TEST_F(PollingTest, StartUpResetsClearTheNameAndTheMasks) {
    Pmd(0x1E, 0x02);
    driver_core().SetFileName("SONG.M");
    // Fills the mirror with the name and the mask first, so that the checks below prove they were
    // cleared.
    PollDriver();
    ClearPassState();
    ClearPartMasks();
    EXPECT_TRUE(driverMirror.musicName.empty());
    EXPECT_FALSE(driverMirror.partMasked[2]);
    EXPECT_EQ(ChangeFlags, 0xFFFF);
}

}  // namespace
}  // namespace kobri
