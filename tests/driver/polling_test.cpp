// Driver state polling: each change of the driver's state gives its `ChangeFlags` bits,
// and nothing else does.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "core/main_loop.h"
#include "driver/driver_access.h"
#include "driver/polling.h"
#include "program_fixture.h"

namespace kobri {
namespace {

using testing::ProgramTest;

class PollingTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        TakeDriverWorkAddresses();
        PollDriver();  // the mirror now matches the driver
    }
    void SetMeasure(uint16_t m) {
        Work(0x6F) = static_cast<uint8_t>(m);
        Work(0x70) = static_cast<uint8_t>(m >> 8);
    }
};

TEST_F(PollingTest, NothingChangedGivesNothing) { EXPECT_EQ(PollDriver(), 0); }

TEST_F(PollingTest, EachChangeGivesItsBits) {
    struct Case {
        const char* what;
        std::function<void()> change;
        uint16_t bits;
    };
    const std::array<Case, 10> cases = {{
        {"new file name", [this] { driver().SetFileNameForTest("SONG.M"); }, 0x88},
        {"measure 0 -> 5", [this] { SetMeasure(5); }, 0x04},
        {"measure 5 -> 6", [this] { SetMeasure(6); }, 0x04},
        {"measure 6 -> 0", [this] { SetMeasure(0); }, 0x84},
        {"play from stopped", [] { DriverCall(0x00); }, 0x20},
        {"pause", [] { DriverCall(0x1A); }, 0x20},
        {"a part masked", [] { DriverCall(0x1E, 0x04); }, 0x10},
        {"overall volume", [] { DriverCall(0x19, 0x10); }, 0x02},
        {"second copy of a source volume", [this] { Work(0x7A) = 3; }, 0x01},
        {"first copy alone", [this] { Work(0x20) = 9; }, 0x00},
    }};
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(PollDriver(), c.bits) << c.what;
    }
    EXPECT_EQ(driver_mirror.music_name, "SONG.M");
    EXPECT_TRUE(driver_mirror.playing);
    EXPECT_TRUE(driver_mirror.paused);
    EXPECT_TRUE(driver_mirror.part_masked[4]);
    EXPECT_EQ(driver_mirror.overall_volume, 0x10);
    EXPECT_EQ(driver_mirror.source_volume[3], 3);
    EXPECT_EQ(driver_mirror.source_volume[2], 0);
}

TEST_F(PollingTest, TheSameFileStartedAgainIsNewMusicWithoutANewName) {
    driver().SetFileNameForTest("SONG.M");
    SetMeasure(12);
    PollDriver();
    SetMeasure(0);
    EXPECT_EQ(PollDriver(), 0x84);
}

TEST_F(PollingTest, TheMeasurePositionIsCopiedWithoutABit) {
    Work(0x2C) = 7;
    EXPECT_EQ(PollDriver(), 0);
    EXPECT_EQ(driver_mirror.measure_position, 7);
}

TEST_F(PollingTest, ALongNameIsComparedByItsFirstTwelveCharacters) {
    driver().SetFileNameForTest("ABCDEFGH.MML");  // 12, the driver's whole field
    EXPECT_EQ(PollDriver(), 0x88);
    EXPECT_EQ(PollDriver(), 0);
}

TEST_F(PollingTest, NoDriverCallWhileChangeFlagsIsFfff) {
    ClearRequests();
    ChangeFlags = change::StartUp;
    RefreshDisplay();
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(ChangeFlags, 0);
    RefreshDisplay();
    ASSERT_EQ(requests.size(), 2u) << "one poll: two driver requests";
    EXPECT_EQ(requests[0].ah, 0x21);
    EXPECT_EQ(requests[1].ah, 0x08);
}

TEST_F(PollingTest, StartUpResetsClearTheNameAndTheMasks) {
    DriverCall(0x1E, 0x02);
    driver().SetFileNameForTest("SONG.M");
    PollDriver();
    ClearPassState();
    ClearPartMasks();
    EXPECT_TRUE(driver_mirror.music_name.empty());
    EXPECT_FALSE(driver_mirror.part_masked[2]);
    EXPECT_EQ(ChangeFlags, 0xFFFF);
}

}  // namespace
}  // namespace kobri
