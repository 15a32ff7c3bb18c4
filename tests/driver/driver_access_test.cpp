// Driver access against the in-process driver: detection, the work-area addresses, and
// the memo and file-name fetches with their bounds and fallbacks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver_access.h"
#include "platform/address_map.h"
#include "test_machine.h"
#include "platform/driver_interface.h"

namespace kobri {
namespace {


// Fixture whose Options() ask for a machine with the in-process driver. Tests that need another
// version byte, the PDR or no driver at all call Boot again with options of their own, and the
// helpers replace the driver's answers or write raw bytes into memory.
class DriverAccessTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().InProcessDriver(); }
    // A driver answering 1Dh and 21h with DS:DX chosen by the test: the only way to show
    // pointers the real core never gives (a null segment, a text running to FFFFh).
    void AnswerTextsAt(FarPointer memo, FarPointer name) {
        const FarPointer entry{0x7000, 0x0000};
        // The two pointers are captured by value because the routine runs later, when the test
        // calls the fetch, after this helper has returned. Functions other than 1Dh and 21h get a
        // default FarPointer.
        machine().PlaceRoutine(entry, [memo, name](RegisterBlock& r) {
            const FarPointer p = r.ah() == 0x1D ? memo : r.ah() == 0x21 ? name : FarPointer{};
            r.ds = p.segment;
            r.dx = p.offset;
        });
        machine().SetVector(0x60, entry);
    }
    // Writes exactly the view's bytes and adds no terminator. The offset is kept to 16 bits, so
    // bytes past FFFFh would wrap to the start of the same segment.
    void Poke(FarPointer at, std::string_view bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            memory().WriteByte(at.segment, static_cast<uint16_t>(at.offset + i), static_cast<uint8_t>(bytes[i]));
    }
};

TEST_F(DriverAccessTest, DetectsPmdAndItsVersionByte) {
    for (uint8_t version : {0x46, 0x47, 0x48}) {
        Boot(testing::MachineOptions().InProcessDriver({.version_byte = version}));
        const DriverIdentity id = DetectDriver();
        EXPECT_TRUE(id.resident);
        EXPECT_EQ(id.version, version);
    }
    // The same machine without the driver has no signature behind the vector, so the detection
    // must say no.
    Boot(testing::MachineOptions());
    EXPECT_FALSE(DetectDriver().resident);
}

TEST_F(DriverAccessTest, PdrCountsByItsSignatureAlone) {
    Boot(testing::MachineOptions().InProcessDriver({.pdr = false}));
    EXPECT_FALSE(DetectPdr());
    // The signature behind vector 63h with nothing answering INT 64h.
    Poke({0x7100, 0x0002}, "PDR");
    // The vector points at 7100:0000 and the letters stand at 7100:0002, since the detection looks
    // two bytes after the handler's address.
    machine().SetVector(0x63, {0x7100, 0});
    EXPECT_TRUE(DetectPdr());
    Boot(testing::MachineOptions().InProcessDriver({.pdr = true}));
    EXPECT_TRUE(DetectPdr());
}

TEST_F(DriverAccessTest, LocatesTheWorkAreas) {
    const DriverWorkAddresses a = LocateDriverWork();
    EXPECT_EQ(a.segment, address_map::DriverSegment);
    EXPECT_EQ(a.driver_work, layout::DriverWorkBase);
    for (int p = 0; p < PartWorkEntries; ++p) EXPECT_EQ(a.part_work[p], layout::PartWorkOffset(p)) << p;
    // DriverWork and PartWork take no base address, so the located one has to be stored in the
    // shared driver_work_addresses before they are called.
    driver_work_addresses = a;
    EXPECT_EQ(DriverWork(layout::work::Measure).offset, layout::DriverWorkBase + 0x6F);
    EXPECT_EQ(PartWork(10, layout::part::Mask).offset, layout::PartWorkOffset(10) + 0x3B);
}

// The expected texts follow from four steps in order: cut at 255 bytes, trim trailing blanks and
// tabs, turn each tab into eight blanks, cut at 255 again. For 250 x, a tab and "yy", 253 bytes
// grow to 250 + 8 + 2 = 260, and the second cut leaves 250 x and five blanks.
TEST_F(DriverAccessTest, MemoTexts) {
    struct Case {
        const char* what;
        std::string memo;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain", "Sakura", "Sakura"},
        {"leading blanks stay", "  Sakura", "  Sakura"},
        {"blanks and tabs only become empty", " \t \t ", ""},
        {"tab between letters", "a\tb", "a        b"},
        {"trailing blanks and a tab go", "ab  \t", "ab"},
        {"two tabs", "\ta\tb", "        a        b"},
        {"cut at 255", std::string(300, 'x'), std::string(255, 'x')},
        {"a tab pushes the end off", std::string(250, 'x') + "\tyy", std::string(250, 'x') + "     "},
        // Cut first, then trimmed: blanks that reach the cut are trailing.
        {"blanks before the cut go", std::string(250, 'x') + std::string(10, ' ') + "y", std::string(250, 'x')},
        {"a tab at the cut goes", std::string(254, 'x') + "\tabc", std::string(254, 'x')},
        // Trimmed first, then expanded: blanks a tab gives at the end stay.
        {"blanks from a tab at the cut stay", std::string(250, 'x') + "\t" + std::string(4, 'y') + "\t",
         std::string(250, 'x') + "     "},
        {"Shift-JIS", "\x82\xb3\x82\xad\x82\xe7", "\x82\xb3\x82\xad\x82\xe7"},
    };
    for (const Case& c : cases) {
        driver_core().SetMemoForTest(2, c.memo);
        // Memo 2 made of blanks and tabs alone gives an empty string, not the "Unknown" of a
        // missing memo: the fallback goes by the text before trimming.
        EXPECT_EQ(GetMemo(2).str(), c.expected) << c.what;
    }
}

TEST_F(DriverAccessTest, EachMemoNumberAsksForItsOwnText) {
    // Entry 0 is a filler, so that the index equals the memo number. All four texts are set before
    // the first is read, so a fetch with the wrong number would show another memo's text.
    const std::array<std::string, 5> memos = {"", "Title", "Composer", "Arranger", "Memo"};
    for (int n = 1; n <= 4; ++n) driver_core().SetMemoForTest(n, memos[n]);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(GetMemo(n).str(), memos[n]) << n;
}

TEST_F(DriverAccessTest, RequestsCarryTheirArgumentsInTheirRegisters) {
    std::vector<RegisterBlock> seen;
    for (uint8_t vector : {0x60, 0x64}) {
        // The vector number doubles as the offset, which gives the two routines separate entries,
        // 7600:0060 and 7600:0064. Both append to the same list, so it holds the requests in call
        // order.
        const FarPointer entry{0x7600, vector};
        machine().PlaceRoutine(entry, [&seen](RegisterBlock& r) {
            // The block is copied before AL is overwritten; otherwise the check for AL = 3 below
            // would see the answer 5Ah.
            seen.push_back(r);
            r.set_al(0x5A);
        });
        machine().SetVector(vector, entry);
    }
    EXPECT_EQ(DriverCall(DriverFunction::Fade, 3).al(), 0x5A) << "the results come back";
    DriverCall(DriverFunction::SetMeasure, 0, 0x1234);
    DriverCallPointer(DriverFunction::SetFmHook, {0x1000, 0x2300});
    PdrCall(PdrFunction::SetMode, 0, 1);
    // Must be an ASSERT: with fewer requests the indexing below would run past the end of the
    // vector.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].ah(), 0x02);
    EXPECT_EQ(seen[0].al(), 3);
    EXPECT_EQ(seen[1].ah(), 0x1C);
    EXPECT_EQ(seen[1].dx, 0x1234);
    EXPECT_EQ(seen[2].ah(), 0x13);
    EXPECT_EQ(seen[2].ds, 0x1000);
    EXPECT_EQ(seen[2].dx, 0x2300);
    EXPECT_EQ(seen[3].ah(), 0x05);
    EXPECT_EQ(seen[3].al(), 0);
    EXPECT_EQ(seen[3].dx, 1);
}

TEST_F(DriverAccessTest, SignaturesAtHandlerPlusTwo) {
    using namespace std::literals;
    struct Case {
        const char* what;
        std::string_view bytes;  // from the handler's address on
        bool pmd;
        bool pdr;
    };
    // Each row is six bytes long, so it fully overwrites the one before and bytes[5] is always
    // there. The sv suffix keeps the zero byte in "one byte late", where a plain C string would
    // end.
    const std::vector<Case> cases = {
        {"PMD", "\xEB\x04PMD\x48"sv, true, false},
        {"PDR", "\xEB\x04PDR\x01"sv, false, true},
        {"one letter off", "\xEB\x04PMX\x48"sv, false, false},
        {"lower case", "\xEB\x04pmd\x48"sv, false, false},
        {"one byte early", "\xEBPMD\x48\x48"sv, false, false},
        {"one byte late", "\xEB\x04\x00PMD"sv, false, false},
    };
    const FarPointer handler{0x7400, 0x0100};
    for (const Case& c : cases) {
        Poke(handler, c.bytes);
        machine().SetVector(0x60, handler);
        // Both vectors share one handler, so each row also shows that neither detection accepts
        // the other's signature.
        machine().SetVector(0x63, handler);
        const DriverIdentity id = DetectDriver();
        EXPECT_EQ(id.resident, c.pmd) << c.what;
        EXPECT_EQ(DetectPdr(), c.pdr) << c.what;
        // The version byte at handler + 5 is read whether or not the signature is there.
        EXPECT_EQ(id.version, static_cast<uint8_t>(c.bytes[5])) << c.what;
    }
}

TEST_F(DriverAccessTest, MissingMemosFallBack) {
    driver_core().SetFileName("SAKURA.M");
    for (int n = 1; n <= 4; ++n) driver_core().SetMemoForTest(n, "");
    EXPECT_EQ(GetMemo(1), "SAKURA.M");
    EXPECT_EQ(GetMemo(2), "Unknown");
    EXPECT_EQ(GetMemo(3), "Unknown");
    EXPECT_EQ(GetMemo(4), "");
    // With the file name empty too, memo 1 stays empty; it does not go on to "Unknown" as memos 2
    // and 3 do.
    driver_core().SetFileName("");
    EXPECT_EQ(GetMemo(1), "");
}

TEST_F(DriverAccessTest, FileNameStopsAtTwelveWhateverMemoryHolds) {
    driver_core().SetFileName("SAKURA.M");
    EXPECT_EQ(GetMusicFileName(), "SAKURA.M");
    // No terminator where the driver keeps the name: the read still stops at 12.
    Poke({address_map::DriverSegment, static_cast<uint16_t>(layout::DriverWorkBase + 0x7E)}, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(GetMusicFileName(), "ABCDEFGHIJKL");
}

TEST_F(DriverAccessTest, NullPointersAndEmptyTextsAreNoText) {
    struct Case {
        const char* what;
        FarPointer at;
    };
    // The length is given explicitly because a view built from "\0" alone would be empty and Poke
    // would write nothing.
    Poke({0x7200, 0x0010}, std::string_view("\0", 1));
    const std::vector<Case> cases = {
        {"segment 0", {0x0000, 0x0500}},
        {"offset 0", {0x7200, 0x0000}},
        {"empty text", {0x7200, 0x0010}},
    };
    for (const Case& c : cases) {
        // Memo and file name get the same pointer, so memo 1's fallback to the file name finds no
        // text either.
        AnswerTextsAt(c.at, c.at);
        EXPECT_EQ(GetMusicFileName(), "") << c.what;
        EXPECT_EQ(GetMemo(1), "") << c.what;
        EXPECT_EQ(GetMemo(3), "Unknown") << c.what;
    }
}

TEST_F(DriverAccessTest, TextsNeverRunPastTheSegment) {
    // Non-zero bytes up to FFFFh and beyond it into the next segment's memory.
    const FarPointer memo{0x7300, 0xFFF8};
    Poke(memo, "ABCDEFGH");
    Poke({0x8300, 0x0000}, "IJKLMNOP");  // 7300:FFF8 + 8 is linear 83000h
    // The name starts four bytes before the segment's end, inside the memo's text, so only "EFGH"
    // is left to read.
    AnswerTextsAt(memo, {0x7300, 0xFFFC});
    EXPECT_EQ(GetMemo(4), "ABCDEFGH");
    EXPECT_EQ(GetMusicFileName(), "EFGH");
}

}  // namespace
}  // namespace kobri
