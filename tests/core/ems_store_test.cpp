// The screen copies: both planes back byte for byte (the restore mapping its pages again),
// where the copy lies in the screen handle's pages, and the file table's pages keeping
// what was written through the frame when the screen copy takes physical pages 0 and 1.
#include <gtest/gtest.h>

#include <vector>

#include "core/ems_store.h"
#include "core/program_state.h"
#include "platform/address_map.h"
#include "test_machine.h"

namespace kobri {
namespace {


class EmsStoreTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().InProcessDriver(); }
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_TRUE(EmsPresent());
        ASSERT_EQ(EmsAllocate(2, core_state.screen_handle), EmsOk);
        ASSERT_EQ(EmsAllocate(4, core_state.file_table_handle), EmsOk);
    }
    static uint8_t Pattern(uint32_t i, uint8_t seed) { return static_cast<uint8_t>((i * 7 + seed) ^ (i >> 8)); }
    void FillText(uint8_t seed) {
        for (uint32_t i = 0; i < address_map::TextVramBytes; ++i)
            memory().WriteByte(address_map::TextVramLinear + i, Pattern(i, seed));
    }
    uint32_t TextDifferences(uint8_t seed) {
        uint32_t differences = 0;
        for (uint32_t i = 0; i < address_map::TextVramBytes; ++i)
            differences += memory().ReadByte(address_map::TextVramLinear + i) != Pattern(i, seed);
        return differences;
    }
    void MapFileTable() {
        for (uint8_t p = 0; p < 4; ++p) ASSERT_EQ(EmsMap(core_state.file_table_handle, p, p), EmsOk);
    }
};

TEST_F(EmsStoreTest, SaveThenRestoreGivesBothPlanesBackByteForByte) {
    FillText(3);
    // A double-width character: left and right cells of JIS 3021h.
    memory().WriteWord(address_map::TextCharSegment, 0, 0x2130);
    memory().WriteWord(address_map::TextCharSegment, 2, 0xA130);
    std::vector<uint8_t> before(address_map::TextVramBytes);
    memory().Read(address_map::TextVramLinear, before.data(), address_map::TextVramBytes);
    ASSERT_TRUE(SaveScreen());
    FillText(99);
    // The file table takes the frame meanwhile, as every file-table access does: the
    // restore maps the screen pages again itself.
    MapFileTable();
    ASSERT_TRUE(RestoreScreen());
    std::vector<uint8_t> after(address_map::TextVramBytes);
    memory().Read(address_map::TextVramLinear, after.data(), address_map::TextVramBytes);
    EXPECT_EQ(after, before);
}

TEST_F(EmsStoreTest, FileTableWrittenThroughTheFrameSurvivesSaveScreen) {
    MapFileTable();
    const uint16_t frame = EmsFrameSegment();
    ASSERT_EQ(frame, address_map::EmsFrameSegment);
    for (uint32_t i = 0; i < 0x10000; i += 0x0101) memory().WriteByte(frame, static_cast<uint16_t>(i), Pattern(i, 1));
    FillText(5);
    ASSERT_TRUE(SaveScreen());
    // Without mapping again, pages 0 and 1 of the frame show the screen copy ...
    EXPECT_EQ(memory().ReadByte(frame, 0x0000), Pattern(0, 5));
    // ... and pages 2 and 3 still the file table.
    EXPECT_EQ(memory().ReadByte(frame, 0xC0C0), Pattern(0xC0C0, 1));
    MapFileTable();
    uint32_t differences = 0;
    for (uint32_t i = 0; i < 0x10000; i += 0x0101) differences += memory().ReadByte(frame, static_cast<uint16_t>(i)) != Pattern(i, 1);
    EXPECT_EQ(differences, 0u);
}

TEST_F(EmsStoreTest, TheCopyIsLogicalPageZeroOfTheScreenHandleAndPageOneStandsBehindIt) {
    // A mark in the screen handle's logical page 1, written through physical page 3.
    ASSERT_EQ(EmsMap(core_state.screen_handle, 1, 3), EmsOk);
    const uint16_t frame = EmsFrameSegment();
    memory().WriteByte(frame, 0xC123, 0x5A);
    FillText(11);
    ASSERT_TRUE(SaveScreen());
    // Characters then attributes, byte for byte at 0000h-3FFFh ...
    std::vector<uint8_t> text(address_map::TextVramBytes), copy(address_map::TextVramBytes);
    memory().Read(address_map::TextVramLinear, text.data(), address_map::TextVramBytes);
    memory().Read(platform::Memory::Linear(frame, 0), copy.data(), address_map::TextVramBytes);
    EXPECT_EQ(copy, text);
    EXPECT_EQ(memory().ReadByte(frame, 0x2000), memory().ReadByte(address_map::TextAttrSegment, 0));
    // ... of logical page 0, seen from anywhere in the frame ...
    ASSERT_EQ(EmsMap(core_state.screen_handle, 0, 2), EmsOk);
    EXPECT_EQ(memory().ReadByte(frame, 0x8000 + 0x1FFF), Pattern(0x1FFF, 11));
    EXPECT_EQ(memory().ReadByte(frame, 0x8000 + 0x3FFF), Pattern(0x3FFF, 11));
    // ... and physical page 1 shows logical page 1, untouched by the copy.
    EXPECT_EQ(memory().ReadByte(frame, 0x4123), 0x5A);
}

TEST_F(EmsStoreTest, RefusedMappingCopiesNothing) {
    MapFileTable();
    const uint16_t frame = EmsFrameSegment();
    memory().WriteByte(frame, 0, 0x42);
    EmsFree(core_state.screen_handle);
    FillText(7);
    EXPECT_FALSE(SaveScreen());
    EXPECT_EQ(memory().ReadByte(frame, 0), 0x42);  // the file table is not overwritten
    EXPECT_FALSE(RestoreScreen());
    EXPECT_EQ(TextDifferences(7), 0u);
}

TEST_F(EmsStoreTest, SignatureMissingMeansNoManagerWhateverTheVectorSays) {
    memory().WriteByte(address_map::EmsHandlerSegment, 0x11, '1');
    EXPECT_FALSE(EmsPresent());
    EXPECT_FALSE(machine().GetVector(0x67).IsNull());
}

}  // namespace
}  // namespace kobri
