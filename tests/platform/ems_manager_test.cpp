// The expanded-memory manager: its signature, page accounting, status codes, names, and
// the frame as an indirection that loses nothing when the mapping changes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/address_map.h"
#include "test_machine.h"

namespace kobri {
namespace {

using platform::EmsStatus;

// Calls the expanded-memory manager through interrupt 67h and checks the status it leaves in AH.
// Allocate() returns the handle from DX, which the tests pass back to map, name or release pages.
// Tests that depend on page counts first boot with a fixed number. The mapping tests then work
// through guest memory at the frame segment, as a program would, so what they read depends on the
// order of the map calls before it.
class EmsManagerTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().InProcessDriver(); }
    RegisterBlock Ems(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
        RegisterBlock r;
        r.ax = ax;
        r.bx = bx;
        r.dx = dx;
        machine().Intr(0x67, r);
        return r;
    }
    uint16_t Allocate(uint16_t pages) {
        const RegisterBlock r = Ems(0x4300, pages);
        EXPECT_EQ(r.ah(), 0) << "allocating " << pages;
        return r.dx;
    }
};

TEST_F(EmsManagerTest, DeviceNameStandsAtOffset0AOfTheHandlerSegment) {
    const FarPointer v = machine().GetVector(0x67);
    EXPECT_EQ(v.segment, address_map::EmsHandlerSegment);
    // Has no room for a terminator, so the comparison gives the length 8 itself.
    char name[8];
    for (uint16_t i = 0; i < 8; ++i) name[i] = static_cast<char>(memory().ReadByte(v.segment, static_cast<uint16_t>(0x0A + i)));
    EXPECT_EQ(std::string_view(name, 8), "EMMXXXX0");
}

TEST_F(EmsManagerTest, NoManagerLeavesTheVectorEmpty) {
    Boot(testing::MachineOptions().NoEms().InProcessDriver());
    EXPECT_EQ(ems(), nullptr);
    EXPECT_TRUE(machine().GetVector(0x67).IsNull());
}

TEST_F(EmsManagerTest, PagesAreCountedAndGivenBack) {
    Boot(testing::MachineOptions().Ems(6).InProcessDriver());
    EXPECT_EQ(Ems(0x4200).bx, 6);
    EXPECT_EQ(Ems(0x4200).dx, 6);
    const uint16_t a = Allocate(2);
    const uint16_t b = Allocate(4);
    EXPECT_NE(a, b);
    EXPECT_NE(a, 0);
    // 2 + 4 takes all 6 pages; releasing a then frees 2 while b keeps its 4.
    EXPECT_EQ(Ems(0x4200).bx, 0);
    EXPECT_EQ(Ems(0x4500, 0, a).ah(), 0);
    EXPECT_EQ(Ems(0x4200).bx, 2);
    EXPECT_EQ(Ems(0x4500, 0, a).ah(), static_cast<uint8_t>(EmsStatus::InvalidHandle));  // released twice
}

TEST_F(EmsManagerTest, StatusCodes) {
    Boot(testing::MachineOptions().Ems(8).InProcessDriver());
    // Leaves 3 of 8 pages free, so asking for 4 exceeds the free pages and 9 the total. The
    // handle's logical pages are 0 to 4, which makes 5 out of range and 4 valid. The allocations
    // in the table fail, so the cases don't disturb each other.
    const uint16_t h = Allocate(5);
    struct Case {
        const char* what;
        uint16_t ax, bx, dx;
        EmsStatus status;
    };
    const std::array<Case, 9> cases = {{
        {"zero pages", 0x4300, 0, 0, EmsStatus::ZeroPages},
        {"more than free", 0x4300, 4, 0, EmsStatus::NotEnoughFreePages},
        {"more than exist", 0x4300, 9, 0, EmsStatus::NotEnoughTotalPages},
        {"map unknown handle", 0x4400, 0, 77, EmsStatus::InvalidHandle},
        {"map past the handle's pages", 0x4400, 5, h, EmsStatus::LogicalPageOutOfRange},
        {"map physical page 4", 0x4404, 0, h, EmsStatus::PhysicalPageOutOfRange},
        {"map", 0x4403, 4, h, EmsStatus::Ok},
        {"frame segment", 0x4100, 0, 0, EmsStatus::Ok},
        {"unknown function", 0x7F00, 0, 0, EmsStatus::UndefinedFunction},
    }};
    for (const Case& c : cases) EXPECT_EQ(Ems(c.ax, c.bx, c.dx).ah(), static_cast<uint8_t>(c.status)) << c.what;
    EXPECT_EQ(Ems(0x4100).bx, address_map::EmsFrameSegment);
}

TEST_F(EmsManagerTest, HandleLimitRefusesFurtherHandles) {
    ems()->set_handle_limit(1);
    // Takes the single handle, so the next call fails for want of a handle whatever pages are
    // left.
    Allocate(1);
    EXPECT_EQ(Ems(0x4300, 1).ah(), static_cast<uint8_t>(EmsStatus::NoMoreHandles));
}

TEST_F(EmsManagerTest, NamesAreSetAndRead) {
    const uint16_t h = Allocate(1);
    const char name[] = "KOBRI_F ";
    // Copies the eight characters, padded with a space, and leaves out the literal's closing zero.
    for (uint16_t i = 0; i < 8; ++i) memory().WriteByte(0x2000, static_cast<uint16_t>(0x10 + i), static_cast<uint8_t>(name[i]));
    RegisterBlock r;
    r.ax = 0x5301;
    r.dx = h;
    r.ds = 0x2000;
    r.si = 0x10;
    machine().Intr(0x67, r);
    EXPECT_EQ(r.ah(), 0);
    EXPECT_EQ(std::string_view(ems()->name_of(h).data(), 8), "KOBRI_F ");
    r = {};
    r.ax = 0x5300;
    r.dx = h;
    r.es = 0x2100;
    r.di = 0;
    machine().Intr(0x67, r);
    EXPECT_EQ(r.ah(), 0);
    // The underscore is character 5 counted from 0, read from a segment other than the source.
    EXPECT_EQ(memory().ReadByte(0x2100, 5), '_');
}

TEST_F(EmsManagerTest, FrameIsAWindowOntoTheMappedPages) {
    const uint16_t a = Allocate(2);
    const uint16_t b = Allocate(1);
    const uint16_t frame = address_map::EmsFrameSegment;
    ASSERT_EQ(Ems(0x4400, 0, a).ah(), 0);
    // The three pages get different bytes at the same frame offset, so a page that lost its
    // contents on remapping would show a wrong value.
    memory().WriteByte(frame, 0x0010, 0xA0);
    ASSERT_EQ(Ems(0x4400, 1, a).ah(), 0);
    memory().WriteByte(frame, 0x0010, 0xA1);
    ASSERT_EQ(Ems(0x4400, 0, b).ah(), 0);
    memory().WriteByte(frame, 0x0010, 0xB0);
    // The same logical page seen through another physical page.
    ASSERT_EQ(Ems(0x4403, 0, a).ah(), 0);
    // AL=3 picks the fourth 16 KB window, which starts at 3 * 4000h = C000h, so offset 10h of the
    // page appears at C010h.
    EXPECT_EQ(memory().ReadByte(frame, 0xC010), 0xA0);
    ASSERT_EQ(Ems(0x4400, 1, a).ah(), 0);
    EXPECT_EQ(memory().ReadByte(frame, 0x0010), 0xA1);
    ASSERT_EQ(Ems(0x4400, 0, b).ah(), 0);
    EXPECT_EQ(memory().ReadByte(frame, 0x0010), 0xB0);
}

TEST_F(EmsManagerTest, ReleasingAMappedHandleLeavesNoWindowOntoItsPages) {
    const uint16_t a = Allocate(1);
    ASSERT_EQ(Ems(0x4400, 0, a).ah(), 0);
    memory().WriteByte(address_map::EmsFrameSegment, 0, 0x5A);
    ASSERT_EQ(Ems(0x4500, 0, a).ah(), 0);
    // The frame shows plain memory again, not the released page.
    memory().WriteByte(address_map::EmsFrameSegment, 0, 0x11);
    EXPECT_EQ(memory().ReadByte(address_map::EmsFrameSegment, 0), 0x11);
    // The new handle may get the released page; neither the old 5Ah nor the 11h written to the
    // unmapped frame may show through.
    const uint16_t again = Allocate(1);
    ASSERT_EQ(Ems(0x4400, 0, again).ah(), 0);
    EXPECT_EQ(memory().ReadByte(address_map::EmsFrameSegment, 0), 0x00);  // new pages start cleared
}

}  // namespace
}  // namespace kobri
