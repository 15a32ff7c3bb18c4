// The user-defined glyphs: the pictures' constraints, the key glyphs built from their
// bases, the order of saving, defining and restoring, and another program's patterns
// coming back at the end.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/program_state.h"
#include "display/glyphs.h"
#include "display_fixture.h"

namespace kobri {
namespace {

using testing::DisplayTest;

uint8_t Left(const GlyphRecord& r, int row) { return r.pattern[row * 2]; }
uint8_t Right(const GlyphRecord& r, int row) { return r.pattern[row * 2 + 1]; }

TEST(KeyGlyphsTest, Group0PlainBase) {
    const auto keys = BuildKeyGlyphs(0);
    EXPECT_EQ(keys[0].code, 0x7630);
    EXPECT_EQ(keys[7].code, 0x7637);
    EXPECT_EQ(Left(keys[0], 0), 0x00);
    EXPECT_EQ(Right(keys[0], 0), 0x00);
    for (int row = 1; row <= 10; ++row) EXPECT_EQ(Left(keys[0], row), 0xE1) << row;
    for (int row = 11; row <= 15; ++row) EXPECT_EQ(Left(keys[0], row), 0xF7) << row;
    EXPECT_EQ(Right(keys[0], 5), 0xE1);
}

TEST(KeyGlyphsTest, Group0SecondKeyOnly) {
    const GlyphRecord k2 = BuildKeyGlyphs(0)[2];
    for (int row : {1, 3, 5, 7, 9}) EXPECT_EQ(Left(k2, row), 0xE9) << row;
    for (int row : {2, 4, 6, 8}) EXPECT_EQ(Left(k2, row), 0xE5) << row;
    EXPECT_EQ(Left(k2, 10), 0xE1);
    EXPECT_EQ(Right(k2, 1), 0xE1 | 0x04);
    EXPECT_EQ(Right(k2, 2), 0xE1 | 0x08);
}

TEST(KeyGlyphsTest, Group0FirstKeyOnly) {
    const GlyphRecord k1 = BuildKeyGlyphs(0)[1];
    for (int row : {1, 3, 5, 7, 9}) EXPECT_EQ(Left(k1, row), 0x41) << row;
    for (int row : {2, 4, 6, 8, 10}) EXPECT_EQ(Left(k1, row), 0xA1) << row;
    for (int row : {11, 13, 15}) EXPECT_EQ(Left(k1, row), 0x57) << row;
    for (int row : {12, 14}) EXPECT_EQ(Left(k1, row), 0xA7) << row;
    EXPECT_EQ(Left(k1, 0), 0x00);
}

TEST(KeyGlyphsTest, Group4FirstKeyChangesOnlyTheLowerBand) {
    const auto keys = BuildKeyGlyphs(4);
    for (int row = 0; row <= 10; ++row) {
        EXPECT_EQ(Left(keys[1], row), Left(keys[0], row)) << row;
        EXPECT_EQ(Right(keys[1], row), Right(keys[0], row)) << row;
    }
    EXPECT_EQ(Left(keys[1], 11), 0xDE & 0xBF);
    EXPECT_EQ(Left(keys[1], 12), 0xDE & 0x7F);
}

TEST(KeyGlyphsTest, AndOrAndOrderMatters) {
    // Group 0, all three keys: the third key's AND comes after the second key's OR.
    const GlyphRecord k7 = BuildKeyGlyphs(0)[7];
    EXPECT_EQ(Left(k7, 1), static_cast<uint8_t>(((0xE1 & 0x5F) | 0x08) & 0xFF));
    EXPECT_EQ(Right(k7, 1), static_cast<uint8_t>(((0xE1 & 0xBF) | 0x04) & 0xFE));
    EXPECT_EQ(Left(k7, 10), static_cast<uint8_t>((0xE1 & 0xBF) & 0xFE));
}

TEST(GlyphTableTest, PicturesKeepTheirDescriptions) {
    const auto& table = GlyphTable();
    const std::array<uint16_t, 26> order = {0x7621, 0x7622, 0x7623, 0x7624, 0x7625, 0x7626, 0x7627, 0x7628, 0x7629,
                                            0x762A, 0x762B, 0x762C, 0x762D, 0x7660, 0x7661, 0x7662, 0x7663, 0x7664,
                                            0x7665, 0x7659, 0x765A, 0x765B, 0x765C, 0x765D, 0x765E, 0x765F};
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(table[i].code, order[i]) << i;
    for (const GlyphRecord& r : table) {
        const bool face = (r.code >= 0x7621 && r.code <= 0x7623) || (r.code >= 0x762A && r.code <= 0x762D) ||
                          (r.code >= 0x7660 && r.code <= 0x7665);
        const bool label = (r.code >= 0x7626 && r.code <= 0x7629) || r.code == 0x765A || r.code == 0x765B;
        if (face) {
            EXPECT_EQ(Left(r, 0) | Right(r, 0), 0) << std::hex << r.code;
            EXPECT_EQ(Left(r, 8) & 0x40, 0x40) << std::hex << r.code;  // the disc's edge
        }
        if (label) {
            EXPECT_EQ(Left(r, 10), 0xFF) << std::hex << r.code;
            for (int row = 11; row <= 15; ++row) EXPECT_EQ(Left(r, row) | Right(r, row), 0) << std::hex << r.code;
        }
        if (r.code == 0x7624 || r.code == 0x7625) {
            for (int row = 0; row < 16; ++row) EXPECT_EQ(Right(r, row), 0) << row;
            for (int row = 0; row < 7; ++row) EXPECT_EQ(Left(r, row), 0) << row;
        }
        if (r.code == 0x765E || r.code == 0x765F) {
            EXPECT_EQ(r.pattern, (std::array<uint8_t, 32>{}));
        }
    }
}

class GlyphLoadTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        ResetProgramState();
        // Another program's definitions for every code the program takes over.
        for (int i = 0; i < GlyphSaveSlots; ++i) {
            platform::GlyphPattern p = {};
            p.fill(static_cast<uint8_t>(0x80 + i));
            p[0] = static_cast<uint8_t>(i);
            system().char_generator().DefinePattern(CodeOfSlot(i), p);
        }
        // Watch INT 18h, as a resident program would, and pass every call on.
        const FarPointer original = machine().GetVector(0x18);
        const FarPointer watcher{0x2000, 0x0000};
        machine().PlaceRoutine(watcher, [this, original](RegisterBlock& r) {
            calls_.push_back(r.ah() == 0x1A ? r.dx : static_cast<uint16_t>(r.ah()));
            machine().CallFar(original, r);
        });
        machine().SetVector(0x18, watcher);
    }
    static uint16_t CodeOfSlot(int i) {
        return i < GlyphTableSize ? GlyphTable()[i].code : static_cast<uint16_t>(FirstKeyGlyph + i - GlyphTableSize);
    }
    std::vector<uint16_t> calls_;  // AH of each INT 18h call, or the code of a definition
};

TEST_F(GlyphLoadTest, SavesEachPatternBeforeReplacingIt) {
    LoadGlyphs();
    for (int i = 0; i < GlyphSaveSlots; ++i) {
        EXPECT_EQ(glyphSaveArea[i].code, CodeOfSlot(i)) << i;
        EXPECT_EQ(glyphSaveArea[i].pattern[0], i) << i;
    }
    for (const GlyphRecord& r : GlyphTable()) EXPECT_EQ(system().char_generator().Pattern(r.code), r.pattern);
    EXPECT_EQ(system().char_generator().Pattern(0x7632), BuildKeyGlyphs(0)[2].pattern);
    EXPECT_EQ(system().char_generator().Pattern(0x7657), BuildKeyGlyphs(4)[7].pattern);
    // Display off first, then per code: dot access, define, code access; display on last.
    ASSERT_EQ(calls_.size(), 2u + 3u * GlyphSaveSlots);
    EXPECT_EQ(calls_.front(), 0x0D);
    EXPECT_EQ(calls_.back(), 0x0C);
    for (int i = 0; i < GlyphSaveSlots; ++i) {
        EXPECT_EQ(calls_[1 + 3 * i], 0x1B);
        EXPECT_EQ(calls_[2 + 3 * i], CodeOfSlot(i)) << i;
        EXPECT_EQ(calls_[3 + 3 * i], 0x1B);
    }
    EXPECT_TRUE(system().text_gdc().DisplayOn());
    EXPECT_FALSE(system().char_generator().DotAccess());
}

TEST_F(GlyphLoadTest, RestoreBringsBackAnotherProgramsPatterns) {
    LoadGlyphs();
    calls_.clear();
    RestoreGlyphs();
    for (int i = 0; i < GlyphSaveSlots; ++i) {
        const auto p = system().char_generator().Pattern(CodeOfSlot(i));
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ((*p)[0], i) << i;
        EXPECT_EQ((*p)[31], 0x80 + i) << i;
    }
    // First slot first, and the display stays on.
    ASSERT_EQ(calls_.size(), 3u * GlyphSaveSlots);
    for (int i = 0; i < GlyphSaveSlots; ++i) EXPECT_EQ(calls_[1 + 3 * i], CodeOfSlot(i)) << i;
}

TEST_F(GlyphLoadTest, ReadGlyphUsesTheDotAccessPorts) {
    std::vector<platform::PortAccess> trace;
    machine().ports().SetTrace(&trace);
    const GlyphRecord r = ReadGlyph(0x7621);
    machine().ports().SetTrace(nullptr);
    EXPECT_EQ(r.code, 0x7621);
    EXPECT_EQ(r.pattern[0], 0);
    EXPECT_EQ(r.pattern[1], 0x80);
    ASSERT_GE(trace.size(), 4u);
    EXPECT_EQ(trace[0], (platform::PortAccess{true, 0x68, 0x0B}));
    EXPECT_EQ(trace[1], (platform::PortAccess{true, 0xA1, 0x21}));
    EXPECT_EQ(trace[2], (platform::PortAccess{true, 0xA3, 0x56}));
    EXPECT_EQ(trace[3], (platform::PortAccess{true, 0xA5, 0x20}));
    EXPECT_EQ(trace.back(), (platform::PortAccess{true, 0x68, 0x0A}));
    EXPECT_EQ(trace.size(), 3u + 16u * 4u + 1u);
}

}  // namespace
}  // namespace kobri
