// INT 21h's file functions routed onto the DOS of host files: drives, directories,
// find-first/next through the DTA, erase, and writes to handle 1 reaching the console.
#include <gtest/gtest.h>

#include <string>

#include "host_tree.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "test_machine.h"

namespace kobri {
namespace {

using testing::HostTree;

// Each test issues raw INT 21h calls to a DOS whose drive A: is a host directory, then checks the
// returned registers, guest memory or the host tree itself. Call passes a string through DS:DX,
// and DtaName reads back the name that a find left in the DTA. Calls that need other registers
// fill their own RegisterBlock.
class DosInt21FilesTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().InProcessDriver(); }
    void SetUp() override {
        MachineTest::SetUp();
        tree.Dir("music");
        tree.File("music/A.M", "12345");
        tree.File("music/B.M");
        tree.File("KOBRI.ERR", "x");
        // The tree is filled before this boot mounts it. The options object is a new one, so it
        // has to ask for the in-process driver again.
        Boot(testing::MachineOptions().Drives({{'A', tree.root()}}).InProcessDriver());
    }
    // Puts an ASCIIZ string at 2000:0000 and calls with DS:DX pointing at it.
    RegisterBlock Call(uint16_t ax, std::string_view text = {}, uint16_t cx = 0) {
        // Runs one step past the text to write the terminating zero, so an empty text still clears
        // the first byte of an earlier string.
        for (size_t i = 0; i <= text.size(); ++i)
            memory().WriteByte(0x2000, static_cast<uint16_t>(i), i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
        RegisterBlock r;
        r.ax = ax;
        r.cx = cx;
        r.ds = 0x2000;
        r.dx = 0;
        machine().Intr(0x21, r);
        return r;
    }
    std::string DtaName() {
        RegisterBlock r;
        r.ax = 0x2F00;
        machine().Intr(0x21, r);
        std::string name;
        // Function 2Fh returned the DTA address in ES:BX. The name starts at offset 1Eh and takes
        // at most 13 bytes: 8 + 1 + 3 characters and a zero.
        for (uint16_t i = 0; i < 13; ++i) {
            const uint8_t b = memory().ReadByte(r.es, static_cast<uint16_t>(r.bx + 0x1E + i));
            if (b == 0) break;
            name.push_back(static_cast<char>(b));
        }
        return name;
    }
    HostTree tree;
};

TEST_F(DosInt21FilesTest, DrivesAndDirectories) {
    EXPECT_EQ(Call(0x1900).al(), 0);  // A:
    RegisterBlock r;
    r.ax = 0x1C00;
    // DL counts from 1 here, while function 19h above reports A: as 0.
    r.dx = 1;  // A:
    machine().Intr(0x21, r);
    EXPECT_NE(r.al(), 0xFF);
    r = {};
    r.ax = 0x1C00;
    r.dx = 26;  // Z:
    machine().Intr(0x21, r);
    EXPECT_EQ(r.al(), 0xFF);
    EXPECT_FALSE(Call(0x3B00, "\\MUSIC").carry());
    r = {};
    r.ax = 0x4700;
    r.ds = 0x2100;
    r.si = 0;
    machine().Intr(0x21, r);
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(memory().ReadByte(0x2100, 0), 'M');
    // The path comes back without drive or leading backslash, so "MUSIC" fills offsets 0 to 4 and
    // its zero is at 5.
    EXPECT_EQ(memory().ReadByte(0x2100, 5), 0);
    EXPECT_TRUE(Call(0x3B00, "\\NOWHERE").carry());
}

TEST_F(DosInt21FilesTest, FindFirstAndNextFillTheDta) {
    RegisterBlock r = Call(0x4E00, "A:\\MUSIC\\*.M", 0);
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(DtaName(), "A.M");
    // Call has now overwritten the pattern with an empty string, so the search must continue from
    // saved state.
    r = Call(0x4F00);
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(DtaName(), "B.M");
    r = Call(0x4F00);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 18);  // no more files
}

TEST_F(DosInt21FilesTest, FindAndEraseTheErrorFile) {
    ASSERT_FALSE(Call(0x4E00, "A:\\KOBRI.ERR", 0).carry());
    EXPECT_FALSE(Call(0x4100, "A:\\KOBRI.ERR").carry());
    EXPECT_FALSE(tree.Exists("KOBRI.ERR"));
    EXPECT_TRUE(Call(0x4E00, "A:\\KOBRI.ERR", 0).carry());
    EXPECT_TRUE(Call(0x4100, "A:\\KOBRI.ERR").carry());
}

TEST_F(DosInt21FilesTest, HandleOneIsTheConsole) {
    ClearConsole();
    const std::string_view text = "\x82\xa0!";
    // No terminating zero is written, because function 40h takes its length from CX.
    for (size_t i = 0; i < text.size(); ++i) memory().WriteByte(0x2000, static_cast<uint16_t>(i), static_cast<uint8_t>(text[i]));
    RegisterBlock r;
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = 3;
    r.ds = 0x2000;
    machine().Intr(0x21, r);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.ax, 3);
    EXPECT_EQ(console(), "\x82\xa0!");
    // The console keeps the two Shift-JIS bytes, but the host gets UTF-8: three bytes for the kana
    // plus one for "!".
    EXPECT_EQ(host_output().substr(host_output().size() - 4), "あ!");
    // The run-time form too, on standard output and standard error.
    uint16_t written = 0;
    EXPECT_EQ(platform::dos::Files().Write(1, "ab", 2, written), platform::dos::DosError::None);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(platform::dos::Files().Write(2, "c", 1, written), platform::dos::DosError::None);
    EXPECT_EQ(console(), "\x82\xa0!abc");
}

}  // namespace
}  // namespace kobri
