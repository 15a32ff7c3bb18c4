// The register-level DOS: version, vectors, the list of lists and its chain, the
// upper-memory link, the environment and the idle interrupt.
#include <gtest/gtest.h>

#include <array>

#include "platform/address_map.h"
#include "platform/dos.h"
#include "test_machine.h"

namespace kobri {
namespace {


// Exercises the DOS layer as a program would: loads registers, raises an interrupt on the test
// machine and checks the returned registers, guest memory and environment lookups. Dos() serves
// calls that need no input beyond AX and BX; the vector and idle tests fill a block by hand.
// BootDos() boots with a chosen DOS version, so it comes before the state a test builds up.
// Chain() starts from a DOS call and then walks raw guest memory, so that the link and
// resident-block tests can compare chains.
class DosServicesTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().InProcessDriver(); }
    RegisterBlock Dos(uint16_t ax, uint16_t bx = 0) {
        RegisterBlock r;
        r.ax = ax;
        r.bx = bx;
        machine().Intr(0x21, r);
        return r;
    }
    void BootDos(uint8_t major, uint8_t minor, bool zuno = false) {
        platform::Settings s = platform::DefaultSettings();
        s.dos_major = major;
        s.dos_minor = minor;
        s.zuno_resident = zuno;
        Boot(testing::MachineOptions().Settings(s).InProcessDriver());
    }
    // The chain from the list of lists: (segment, type) of every header up to "Z".
    std::vector<std::pair<uint16_t, char>> Chain() {
        // AH=52h returns the list of lists in ES:BX, and the first header's segment is the word
        // just before it, hence BX - 2, cast back to a 16-bit offset.
        const RegisterBlock r = Dos(0x5200);
        std::vector<std::pair<uint16_t, char>> blocks;
        uint32_t s = memory().ReadWord(r.es, static_cast<uint16_t>(r.bx - 2));
        // The 32-bit s lets a size that runs past FFFFh end the walk instead of wrapping into low
        // memory, and the cap of 32 blocks stops a chain that loops; either way the last type is
        // then not 'Z'.
        while (s <= 0xFFFF && blocks.size() < 32) {
            const auto seg = static_cast<uint16_t>(s);
            const char type = static_cast<char>(memory().ReadByte(seg, 0));
            blocks.emplace_back(seg, type);
            if (type != 'M') break;
            // The word at offset 3 is the size in paragraphs without the one-paragraph header: a
            // header at 1000h with size 20h puts the next at 1021h.
            s += uint32_t{memory().ReadWord(seg, 3)} + 1;
        }
        return blocks;
    }
};

TEST_F(DosServicesTest, VersionComesFromTheSettings) {
    BootDos(3, 30);
    const RegisterBlock r = Dos(0x3000);
    EXPECT_EQ(r.al(), 3);
    EXPECT_EQ(r.ah(), 30);
}

TEST_F(DosServicesTest, VectorsAreSetAndRead) {
    RegisterBlock r;
    r.ax = 0x2561;
    r.ds = 0x1234;
    r.dx = 0x5678;
    machine().Intr(0x21, r);
    r = Dos(0x3561);
    EXPECT_EQ(r.es, 0x1234);
    EXPECT_EQ(r.bx, 0x5678);
}

TEST_F(DosServicesTest, ChainEndsInZAndSpansUpperMemoryOnlyWhileLinked) {
    BootDos(6, 20);
    auto chain = Chain();
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front().first, address_map::FirstMcbSegment);
    EXPECT_EQ(chain.back().second, 'Z');
    EXPECT_LT(chain.back().first, 0xA000);
    const size_t unlinked = chain.size();

    ASSERT_FALSE(Dos(0x5803, 1).carry());
    EXPECT_EQ(Dos(0x5802).al(), 1);
    chain = Chain();
    EXPECT_EQ(chain.back().second, 'Z');
    EXPECT_GE(chain.back().first, 0xC000);
    EXPECT_EQ(chain.size(), unlinked + 2);

    ASSERT_FALSE(Dos(0x5803, 0).carry());
    EXPECT_EQ(Dos(0x5802).al(), 0);
    EXPECT_EQ(Chain().size(), unlinked);
}

TEST_F(DosServicesTest, ZunoBlockStandsInTheChainWhenTheSettingSaysSo) {
    for (bool zuno : {false, true}) {
        BootDos(6, 20, zuno);
        bool seen = false;
        for (auto [segment, type] : Chain()) {
            // Offset 10h is the first byte behind the 16-byte header, so the name is looked for in
            // the block's own memory; the block must also have an owner (the word at 1) and not be
            // the last in the chain.
            if (memory().ReadByte(segment, 0x10) == 'z' && memory().ReadByte(segment, 0x11) == 'u' &&
                memory().ReadByte(segment, 0x12) == 'n' && memory().ReadByte(segment, 0x13) == 'o')
                seen = memory().ReadWord(segment, 1) != 0 && type == 'M';
        }
        EXPECT_EQ(seen, zuno);
    }
}

TEST_F(DosServicesTest, LinkStateIsUnknownBelowDos5) {
    BootDos(4, 1);
    // BX=1 makes 5803h a real link request, so umb_linked() below also shows that the refusal
    // changed nothing. AX=1 with carry is DOS's invalid-function error.
    for (uint16_t ax : {0x5802, 0x5803}) {
        const RegisterBlock r = Dos(ax, 1);
        EXPECT_TRUE(r.carry());
        EXPECT_EQ(r.ax, 1);
    }
    EXPECT_FALSE(dos().umb_linked());
}

TEST_F(DosServicesTest, IdleInterruptIsTheIdlePoint) {
    const uint64_t before = machine().idle_points();
    RegisterBlock r;
    machine().Intr(0x28, r);
    EXPECT_EQ(machine().idle_points(), before + 1);
}

TEST_F(DosServicesTest, Environment) {
    Text<255> v;
    dos().SetVariable("EDITOR", "VI.EXE");
    EXPECT_TRUE(platform::dos::GetEnvironment("EDITOR", v));
    EXPECT_EQ(v, "VI.EXE");
    EXPECT_FALSE(platform::dos::GetEnvironment("editor", v));
    // An explicitly empty COMSPEC stays empty; an absent one with no interpreter known is absent.
    dos().SetVariable("COMSPEC", "");
    EXPECT_TRUE(platform::dos::GetEnvironment("COMSPEC", v));
    EXPECT_TRUE(v.empty());
    dos().UnsetVariable("COMSPEC");
    EXPECT_FALSE(platform::dos::GetEnvironment("COMSPEC", v));
    // Host text comes as Shift-JIS; DOS paths in PMD lists pass unchanged, empty elements stay.
    dos().SetVariable("TITLE", "曲");
    EXPECT_TRUE(platform::dos::GetEnvironment("TITLE", v));
    EXPECT_EQ(v, "\x8b\xc8");
    dos().SetVariable("PMD", "A:\\PMD;;C:\\KAR");
    EXPECT_TRUE(platform::dos::GetEnvironment("PMD", v));
    EXPECT_EQ(v, "A:\\PMD;;C:\\KAR");
    EXPECT_EQ(platform::dos::ProgramPath(), "C:\\KOBRI\\KOBRI.EXE");
}

TEST_F(DosServicesTest, UnknownFunctionFails) {
    // 01h exists in real DOS as a keyboard read; this layer refuses it with carry and AX=1.
    const RegisterBlock r = Dos(0x0100);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 1);
}

}  // namespace
}  // namespace kobri
