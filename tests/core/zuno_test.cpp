// IsZunoResident over the DOS chain and over chains a test lays out itself: found, not
// found, the last block never examined, a free block skipped, only "Z" ending the walk, a
// wrap-around ending it, and the upper-memory link state given back as found.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "core/zuno.h"
#include "platform/address_map.h"
#include "test_machine.h"

namespace kobri {
namespace {


// One memory control block as a test describes it. The header sits at segment:0000 and the
// contents one paragraph later, so the next header is at segment + size + 1: 2000h with size 0Fh
// leads to 2010h.
struct Block {
    uint16_t segment;
    char type;
    uint16_t owner;
    uint16_t size;  // paragraphs behind the header
    std::string_view contents;
};

class ZunoTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().InProcessDriver(); }
    void BootDos(uint8_t major, bool zuno = false) {
        platform::Settings s = platform::DefaultSettings();
        s.dos_major = major;
        s.zuno_resident = zuno;
        Boot(testing::MachineOptions().Settings(s));
    }
    // Lays out blocks and points the list of lists at the first.
    void LayOut(const std::vector<Block>& blocks) {
        // Only the type, owner and size fields of the header are written, at offsets 0, 1 and 3.
        // Blocks go down in list order, so one placed inside an earlier block's area stays
        // readable there.
        for (const Block& b : blocks) {
            memory().WriteByte(b.segment, 0, static_cast<uint8_t>(b.type));
            memory().WriteWord(b.segment, 1, b.owner);
            memory().WriteWord(b.segment, 3, b.size);
            for (size_t i = 0; i < b.contents.size(); ++i)
                memory().WriteByte(b.segment, static_cast<uint16_t>(0x10 + i), static_cast<uint8_t>(b.contents[i]));
        }
        // Function 52h returns the list of lists in ES:BX, and the word just below it holds the
        // segment of the first block. Replacing that word moves the start of the chain, so blocks
        // must not be empty.
        RegisterBlock r;
        r.ax = 0x5200;
        machine().Intr(0x21, r);
        memory().WriteWord(r.es, static_cast<uint16_t>(r.bx - 2), blocks.front().segment);
    }
    // Every INT 21h function 58h call on its way to DOS.
    void SpyOnLinkCalls() {
        link_calls.clear();
        const FarPointer spy{address_map::RomSegment, 0x0121};
        // The registers are recorded before DOS runs, because its answer may overwrite AX and BX.
        // The call then goes straight to the DOS object, so the caller still gets real results.
        machine().PlaceRoutine(spy, [this](RegisterBlock& r) {
            if (r.ah() == 0x58) link_calls.push_back({r.ax, r.bx});
            system().dos().Call(r);
        });
        machine().SetVector(0x21, spy);
    }
    // AX and BX as they were on entry to each call, in call order.
    std::vector<std::pair<uint16_t, uint16_t>> link_calls;
};

TEST_F(ZunoTest, FoundOnlyWhenTheBlockIsResident) {
    for (uint8_t major : {3, 6}) {
        for (bool zuno : {false, true}) {
            BootDos(major, zuno);
            EXPECT_EQ(IsZunoResident(), zuno) << "DOS " << int{major};
        }
    }
}

TEST_F(ZunoTest, Chains) {
    struct Case {
        const char* what;
        std::vector<Block> blocks;
        bool found;
    };
    // Most negative cases put "zuno" where a wrong walk would find it. In the last one F800h +
    // 09FFh + 1 = 10200h, which cut to 16 bits is 0200h, exactly where the resident block lies.
    const std::vector<Case> cases = {
        {"second block", {{0x2000, 'M', 8, 0x0F, "COMMAND"}, {0x2010, 'M', 0x2011, 0x0F, "zuno"}, {0x2020, 'Z', 0, 0x0F, ""}}, true},
        {"only the last block holds it", {{0x2000, 'M', 8, 0x0F, "COMMAND"}, {0x2010, 'Z', 0x2011, 0x0F, "zuno"}}, false},
        {"a free block is not examined", {{0x2000, 'M', 0, 0x0F, "zuno"}, {0x2010, 'Z', 0, 0x0F, ""}}, false},
        {"three letters are not enough", {{0x2000, 'M', 9, 0x0F, "zunx"}, {0x2010, 'Z', 0, 0x0F, ""}}, false},
        {"a type neither M nor Z breaks the chain: nothing behind it is examined",
         {{0x2000, 'M', 8, 0x0F, ""}, {0x2010, 'X', 8, 0x0F, ""}, {0x2020, 'M', 0x2021, 0x0F, "zuno"}, {0x2030, 'Z', 0, 0, ""}},
         false},
        {"a header of another type is not examined either",
         {{0x2000, 'M', 8, 0x0F, ""}, {0x2010, 0, 0x2011, 0x0F, "zuno"}, {0x2020, 'Z', 0, 0, ""}},
         false},
        {"the walk follows the size words, not the next paragraph",
         {{0x2000, 'M', 8, 0x1F, ""}, {0x2010, 'M', 0x2011, 0x0F, "zuno"}, {0x2020, 'Z', 0, 0, ""}},
         false},
        {"a size that wraps past FFFFh ends the walk",
         {{0xF800, 'M', 8, 0x09FF, ""}, {0x0200, 'M', 0x0201, 0x0F, "zuno"}, {0x0210, 'Z', 0, 0, ""}},
         false},
    };
    for (const Case& c : cases) {
        // A fresh boot for each case, with a version below 5 so that the link state plays no part.
        BootDos(4);
        LayOut(c.blocks);
        EXPECT_EQ(IsZunoResident(), c.found) << c.what;
    }
}

TEST_F(ZunoTest, BelowDos5TheLinkStateIsLeftAlone) {
    BootDos(4);
    SpyOnLinkCalls();
    IsZunoResident();
    EXPECT_TRUE(link_calls.empty());
}

TEST_F(ZunoTest, FromDos5TheLinkStateIsRestoredAsFound) {
    for (uint16_t initial : {0, 1}) {
        BootDos(5);
        RegisterBlock r;
        r.ax = 0x5803;
        r.bx = initial;
        machine().Intr(0x21, r);
        // Installed after the initial state is set, so that this setup call is not among those
        // recorded.
        SpyOnLinkCalls();
        IsZunoResident();
        using Call = std::pair<uint16_t, uint16_t>;
        const std::vector<Call> expected = {{0x5802, 0}, {0x5803, 1}, {0x5803, initial}};
        ASSERT_EQ(link_calls.size(), 3u);
        // Only AX is compared here: 5802h reads the state and takes no input in BX.
        EXPECT_EQ(link_calls[0].first, expected[0].first);
        EXPECT_EQ(link_calls[1], expected[1]);
        EXPECT_EQ(link_calls[2], expected[2]);
        EXPECT_EQ(system().dos().umb_linked(), initial == 1);
    }
}

}  // namespace
}  // namespace kobri
