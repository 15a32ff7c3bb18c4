// Playback controls on the in-process driver: the requests each command makes and the
// effects the driver keeps for them.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/program_state.h"
#include "driver/driver_access.h"
#include "driver/playback.h"
#include "driver/polling.h"
#include "test_machine.h"

namespace kobri {
namespace {

using testing::DriverRequest;
using testing::Pmd;

// Each triple gives ah, al and the last word of one request on 0x60, in the order the driver
// should see them. This overload only builds an expected list; testing::Pmd with plain numbers
// calls the driver.
std::vector<DriverRequest> Pmd(std::initializer_list<std::array<int, 3>> calls) {
    std::vector<DriverRequest> v;
    for (const auto& c : calls)
        v.push_back({0x60, static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint16_t>(c[2])});
    return v;
}

// Bit 7 of al turns the mask request 0x1E into an unmask, so parts 0 to 15 give al 0x80 to 0x8F,
// in that order.
std::vector<DriverRequest> SixteenUnmasks() {
    std::vector<DriverRequest> v;
    for (int p = 0; p < 16; ++p) v.push_back({0x60, 0x1E, static_cast<uint8_t>(0x80 + p), 0});
    return v;
}

class PlaybackTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::SessionMachine(); }
    // The poll makes requests of its own, so the list is cleared last and each test starts with an
    // empty one and a mirror that matches the driver.
    void SetUp() override {
        MachineTest::SetUp();
        TakeDriverWorkAddresses();
        PollDriver();
        ClearRequests();
    }
    // Commands decide from driverMirror, not from the driver itself. After a direct Pmd call a
    // test must sync, or the next command acts on the old state; the clearing also drops the
    // requests of the preparation.
    void Sync() {
        PollDriver();
        ClearRequests();
    }
    // The measure is a word with its low byte at 0x6F. It is read from driver memory, so it needs
    // no poll and adds no request.
    uint16_t Measure() { return static_cast<uint16_t>(Work(0x6F) | Work(0x70) << 8); }
};

TEST_F(PlaybackTest, PlayPauseAndStopFollowThePausedState) {
    LoadTune(16, "SONG.M", false);
    PauseOrStop();  // nothing plays, nothing paused: still a pause request
    PlayOrResume();
    EXPECT_EQ(requests, Pmd({{0x1A, 0, 0}, {0x00, 0, 0}}));
    // The driver is paused behind the program's back; only the poll in Sync makes the pause known
    // to PlayOrResume.
    Pmd(0x1A);
    Sync();
    ASSERT_TRUE(driverMirror.paused);
    PlayOrResume();
    // The driver is paused again after the resume, because PauseOrStop sends a stop (0x01) only
    // when the mirror says paused.
    Pmd(0x1A);
    Sync();
    PauseOrStop();
    EXPECT_EQ(requests, Pmd({{0x01, 0, 0}}));
    FadeOut();
    // The list was not cleared, so the stop is still in front of the fade.
    EXPECT_EQ(requests, Pmd({{0x01, 0, 0}, {0x02, 3, 0}}));
}

TEST_F(PlaybackTest, RewindDoesNothingAtMeasureZero) {
    Rewind();
    EXPECT_TRUE(requests.empty());
}

TEST_F(PlaybackTest, RewindAtMeasureOneGoesToZeroAndUnmasksEveryPart) {
    LoadTune(16);
    Pmd(0x1C, 0, 1);
    Pmd(0x1E, 0x02);  // the user had masked part 2
    Sync();
    ASSERT_EQ(driverMirror.measure, 1);
    // The jump must come before the unmasks. All sixteen parts get one, whether masked or not.
    Rewind();
    std::vector<DriverRequest> want = Pmd({{0x1C, 0, 0}});
    for (const auto& r : SixteenUnmasks()) want.push_back(r);
    EXPECT_EQ(requests, want);
    EXPECT_EQ(Measure(), 0);
    // Rewind leaves the mirror alone, so this poll is the first to see part 2 unmasked and reports
    // it as 0x10. The measure bits are set as well, hence the mask.
    EXPECT_EQ(PollDriver() & 0x10, 0x10);
    EXPECT_FALSE(driverMirror.partMasked[2]);
}

// From measure 7 the request asks for 8, which lies inside the 16-measure tune. Part 9 is masked
// first to show that the unmasks reach the driver.
TEST_F(PlaybackTest, FastForwardGoesOneMeasureOnAndUnmasks) {
    LoadTune(16);
    Pmd(0x1C, 0, 7);
    Pmd(0x1E, 0x09);
    Sync();
    FastForward();
    std::vector<DriverRequest> want = Pmd({{0x1C, 0, 8}});
    for (const auto& r : SixteenUnmasks()) want.push_back(r);
    EXPECT_EQ(requests, want);
    EXPECT_EQ(Measure(), 8);
    PollDriver();
    EXPECT_FALSE(driverMirror.partMasked[9]);
}

// The value runs against the loudness: Up takes 10 to 9 and Down takes 254 to 255. At 0 or 255 a
// further step is dropped instead of wrapping.
TEST_F(PlaybackTest, OverallVolumeStepsByOneWithinItsLimits) {
    struct Case {
        uint8_t v;
        VolumeStep step;
        int result;  // -1: unchanged, no set request
    };
    constexpr std::array<Case, 4> cases = {{
        {0, VolumeStep::Up, -1},
        {255, VolumeStep::Down, -1},
        {10, VolumeStep::Up, 9},
        {254, VolumeStep::Down, 255},
    }};
    for (const Case& c : cases) {
        Pmd(0x19, c.v);
        ClearRequests();
        AdjustVolume(VolumeSource::Overall, c.step);
        // The current value is asked of the driver with 0x08, so no Sync is needed after the
        // direct set. A set request follows only when the value changes.
        std::vector<DriverRequest> want = Pmd({{0x08, 0, 0}});
        if (c.result >= 0) want.push_back({0x60, 0x19, static_cast<uint8_t>(c.result), 0});
        EXPECT_EQ(requests.size(), want.size()) << int{c.v};
        // back() on an empty list is undefined, so al is compared only once the sizes agree.
        if (requests.size() == want.size()) {
            EXPECT_EQ(requests.back().al, want.back().al);
        }
        EXPECT_EQ(Pmd(0x08).al(), c.result >= 0 ? c.result : c.v);
    }
}

// Each source has two bytes, and the first alone decides whether the limit is reached: SSG at 255
// and 4 stays put on Down although the second could move. Otherwise both move by one, and the
// second wraps as a byte, 0 to 255.
TEST_F(PlaybackTest, SourceVolumesAreWrittenStraightIntoDriverMemory) {
    struct Case {
        VolumeSource source;
        VolumeStep step;
        uint8_t first, second;
        uint8_t first_after, second_after;
    };
    constexpr std::array<Case, 6> cases = {{
        {VolumeSource::Fm, VolumeStep::Up, 0, 0, 0, 0},           // at the limit
        {VolumeSource::Ssg, VolumeStep::Down, 255, 4, 255, 4},    // at the limit
        {VolumeSource::Pcm, VolumeStep::Up, 10, 10, 9, 9},
        {VolumeSource::Rhy, VolumeStep::Down, 10, 10, 11, 11},
        {VolumeSource::Fm, VolumeStep::Up, 10, 0, 9, 255},        // the copy wraps
        {VolumeSource::Ssg, VolumeStep::Down, 3, 255, 4, 0},
    }};
    for (const Case& c : cases) {
        // The enum value is the offset into both tables, so the order of VolumeSource is tied to
        // the driver's memory layout.
        const int k = static_cast<int>(c.source);
        Work(static_cast<uint16_t>(0x1E + k)) = c.first;
        Work(static_cast<uint16_t>(0x77 + k)) = c.second;
        AdjustVolume(c.source, c.step);
        EXPECT_EQ(Work(static_cast<uint16_t>(0x1E + k)), c.first_after) << k;
        EXPECT_EQ(Work(static_cast<uint16_t>(0x77 + k)), c.second_after) << k;
    }
    EXPECT_TRUE(requests.empty()) << "no driver function for the sources";
}

TEST_F(PlaybackTest, TogglePartTakesItsCompanion) {
    constexpr std::array<std::array<int, 2>, 11> companions = {{
        {0, -1}, {1, -1}, {2, -1}, {3, 11}, {4, 12}, {5, 13}, {6, -1}, {7, -1}, {8, -1}, {9, -1}, {10, 14},
    }};
    for (const auto& [p, companion] : companions) {
        // The first round masks and the second unmasks. The Sync in between lets TogglePart see
        // the mask it set itself.
        for (bool masked : {false, true}) {
            Sync();
            TogglePart(p);
            // For part 10 the first round expects 0x0A and 0x0E, the second 0x8A and 0x8E.
            const int how = masked ? 0x80 : 0;
            std::vector<DriverRequest> want = Pmd({{0x1E, how + p, 0}});
            if (companion >= 0) want.push_back({0x60, 0x1E, static_cast<uint8_t>(how + companion), 0});
            EXPECT_EQ(requests, want) << "part " << p;
            // Bit 0 of the part's byte 0x3B is set while the part is masked.
            EXPECT_EQ(PartByte(p, 0x3B) & 1, masked ? 0 : 1);
            if (companion >= 0) {
                EXPECT_EQ(PartByte(companion, 0x3B) & 1, masked ? 0 : 1);
            }
        }
    }
}

// Parts in the same state as part 1 are flipped. Were its new state used once it is masked, part 2
// would match and be unmasked, and the later parts would be left alone.
TEST_F(PlaybackTest, ToggleLikeSecondComparesTheOldStates) {
    Pmd(0x1E, 0x02);  // part 2 masked; 0 and 1 not
    Sync();
    ToggleLikeSecond();
    PollDriver();
    for (int p = 0; p <= 10; ++p) EXPECT_TRUE(driverMirror.partMasked[static_cast<size_t>(p)]) << p;
    // The masked part 2 was left alone: not a single unmask request.
    for (const auto& r : requests)
        if (r.ah == 0x1E) {
            EXPECT_EQ(r.al & 0x80, 0);
        }
    ClearRequests();
    ToggleAllParts();
    PollDriver();
    for (int p = 0; p <= 10; ++p) EXPECT_FALSE(driverMirror.partMasked[static_cast<size_t>(p)]) << p;
}

// The reference is part 1, not part 0: with 0 and 2 masked and 1 not, the unmasked ones
// are masked and 0 and 2 stay as they are.
TEST_F(PlaybackTest, ToggleLikeSecondFollowsPartOne) {
    Pmd(0x1E, 0x00);
    Pmd(0x1E, 0x02);
    Sync();
    ToggleLikeSecond();
    PollDriver();
    for (int p = 0; p <= 10; ++p) EXPECT_TRUE(driverMirror.partMasked[static_cast<size_t>(p)]) << p;
    // Parts 1 and 3 to 10 are masked, which makes nine. Parts 3, 4 and 5 bring 11, 12 and 13, part
    // 10 brings 14, and the poll adds two requests: fifteen in all.
    EXPECT_EQ(requests.size(), 9u + 3u + 1u + 2u) << "nine parts, three companions, and the poll";

    // Part 1 masked now: every masked part is unmasked, with its companion.
    Sync();
    ToggleLikeSecond();
    PollDriver();
    // The poll does not report companions, so parts 0 to 14 are read from the driver's own bytes.
    for (int p = 0; p <= 14; ++p) EXPECT_EQ(PartByte(p, 0x3B) & 1, 0) << p;
}

// Without PDR the toggles must not even ask for a redraw, and reading the switches leaves both
// off.
TEST_F(PlaybackTest, CompanionSwitchesDoNothingWithoutPdr) {
    TogglePdrMode();
    TogglePps();
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(ChangeFlags, 0);
    ReadCompanionSwitches();
    EXPECT_FALSE(pdrDouble);
    EXPECT_FALSE(ppsOn);
}

class PlaybackWithPdrTest : public PlaybackTest {
protected:
    testing::MachineOptions Options() const override { return testing::SessionMachine({.pdr = true}); }
};

TEST_F(PlaybackWithPdrTest, StartUpReadsBothSwitches) {
    Pmd(0x18, 1);
    ReadCompanionSwitches();
    EXPECT_TRUE(pdrDouble) << "mode 0 shows Double";
    EXPECT_TRUE(ppsOn);
}

TEST_F(PlaybackWithPdrTest, TogglePdrModeSwitchesAndFlagsTheRedraw) {
    ReadCompanionSwitches();
    ClearRequests();
    TogglePdrMode();
    EXPECT_FALSE(pdrDouble);
    EXPECT_EQ(ChangeFlags, change::Companion);
    // Leaving Double means mode 1, the reverse of what the flag's value suggests. Both requests go
    // to 0x64, not 0x60.
    EXPECT_EQ(requests, (std::vector<DriverRequest>{{0x64, 0x05, 0, 1}, {0x64, 0x06, 0, 0}}));
    TogglePdrMode();
    EXPECT_TRUE(pdrDouble);
}

TEST_F(PlaybackWithPdrTest, TogglePpsFlipsTheDriversFlag) {
    TogglePps();
    EXPECT_TRUE(ppsOn);
    // Function 0x17 reads the flag back from the driver, so the test covers more than the
    // program's own copy.
    EXPECT_EQ(Pmd(0x17).al(), 1);
    EXPECT_EQ(ChangeFlags, change::Companion);
    TogglePps();
    EXPECT_FALSE(ppsOn);
    EXPECT_EQ(Pmd(0x17).al(), 0);
}

}  // namespace
}  // namespace kobri
