// The directory scan by extension rules, on real host directories.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "browser/file_table.h"
#include "config/rules.h"
#include "core/ems_store.h"
#include "platform/address_map.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "test_machine.h"

namespace kobri {
namespace {


void SetRule(size_t slot, const char* pattern, const char* command, uint8_t colour) {
    extension_rules[slot].pattern = std::string_view(pattern);
    extension_rules[slot].command = std::string_view(command);
    extension_rules[slot].colour = colour;
}

// Every non-empty slot in fill order, as "NAME|command|colour".
std::vector<std::string> Listed() {
    std::vector<std::string> out;
    for (int row = 0; row < FileTableRows; ++row)
        for (uint8_t column = 0; column < FileTableColumns; ++column) {
            const FileEntry e = EntryAt(column, row);
            if (!e.name.empty()) out.push_back(e.name.str() + "|" + e.command.str() + "|" + std::to_string(e.colour));
        }
    return out;
}

class FileTableTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::BrowserMachine(); }
};

TEST_F(FileTableTest, AnEmptyRootGivesAnEmptyTable) {
    SetRule(1, "*.M", "PMP $F", 5);
    ScanDirectory();
    EXPECT_TRUE(Listed().empty());
    EXPECT_TRUE(SlotIsEmpty(0, 0));
}

TEST_F(FileTableTest, DirectoriesFirstThenEachRuleInOrder) {
    a_.Dir("music/sub");
    a_.Dir("music/zdir");
    a_.File("music/tune.m");
    a_.File("music/song.m");
    a_.File("music/readme");  // no extension: matched by "*"
    a_.File("music/doc.txt");
    a_.Fifo("music/fifo.m");
    SetRule(1, "*.M", "PMP $F", 5);
    SetRule(2, "*", "VIEW $F", 3);
    SetRule(3, "S*.M", "PMP /S $F", 2);  // song.m matches two rules
    ASSERT_EQ(platform::dos::Files().ChangeDirectory("A:\\MUSIC"), platform::dos::DosError::None);
    ScanDirectory();
    const std::string parent(ParentLabel);
    EXPECT_EQ(Listed(), (std::vector<std::string>{
                            parent + "|DIREXECSTRING|6",
                            "SUB         |DIREXECSTRING|6",
                            "ZDIR        |DIREXECSTRING|6",
                            "SONG.M      |PMP $F|5",
                            "TUNE.M      |PMP $F|5",
                            "README      |VIEW $F|3",
                            "SONG.M      |PMP /S $F|2",
                        }));
}

TEST_F(FileTableTest, TheResetRulesListSubdirectoriesOnly) {
    a_.Dir("sub");
    a_.File("a.m");
    a_.File("noext");
    ScanDirectory();
    EXPECT_EQ(Listed(), std::vector<std::string>{"SUB         |DIREXECSTRING|6"});
}

TEST_F(FileTableTest, TheScanStopsAtTheFirstEmptyRule) {
    a_.File("a.m");
    a_.File("b.txt");
    SetRule(1, "*.M", "PMP $F", 5);
    SetRule(3, "*.TXT", "VIEW $F", 3);  // slot 2 empty: never reached
    ScanDirectory();
    EXPECT_EQ(Listed(), std::vector<std::string>{"A.M         |PMP $F|5"});
}

TEST_F(FileTableTest, AFullTableKeepsItsLastRowEmpty) {
    for (int i = 0; i < 1100; ++i) a_.File("f" + std::to_string(10000 + i) + ".m");
    SetRule(1, "*.M", "PMP $F", 5);
    ScanDirectory();
    EXPECT_EQ(Listed().size(), 1020u);
    for (uint8_t c = 0; c < FileTableColumns; ++c) EXPECT_TRUE(SlotIsEmpty(c, 204));
    EXPECT_EQ(EntryAt(4, 203).name.view(), "F11019.M    ");  // the first 1,020 in DOS order
}

// A large directory two levels down: each directory on the way is read from the host
// once, the scan stops when the table is full, and the aliases that sort after the
// table's last slot are never made; those the table holds are the directory's own.
TEST_F(FileTableTest, ALargeDirectoryIsReadOnceAndOnlyTheTablesAliasesAreMade) {
    for (int i = 0; i < 1100; ++i) a_.File("music/big/f" + std::to_string(10000 + i) + ".m");
    for (int i = 0; i < 600; ++i) a_.File("music/big/a long name " + std::to_string(i) + ".m");
    timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    for (const char* d : {"music/big", "music", ""}) utimensat(AT_FDCWD, a_.Path(d).c_str(), old, 0);
    SetRule(1, "*.M", "PMP $F", 5);
    auto& files = system().files();
    const uint64_t before = files.directory_reads();
    ASSERT_EQ(platform::dos::Files().ChangeDirectory("A:\\MUSIC\\BIG"), platform::dos::DosError::None);
    ScanDirectory();
    const uint64_t reads = files.directory_reads() - before;
    EXPECT_GE(reads, 1u);
    EXPECT_LE(reads, 3u) << "the root, MUSIC and BIG, each once";
    ScanDirectory();
    EXPECT_EQ(files.directory_reads() - before, reads) << "read again";
    const auto listing = files.ListHostDirectory(a_.Path("music/big"), false);
    ASSERT_TRUE(listing);
    // "A_LO~" sorts before "F10000.M": those aliases fill the first slots after the
    // parent's.
    EXPECT_EQ(EntryAt(1, 0).name.view().substr(0, 5), "A_LO~");
    EXPECT_EQ(listing->aliases_made, 600u);
    EXPECT_EQ(EntryAt(4, 203).name.view(), "F10418.M    ");
    // A directory whose aliases sort after what the table holds makes none.
    for (int i = 0; i < 600; ++i) a_.File("music/late/z long name " + std::to_string(i) + ".m");
    for (int i = 0; i < 1100; ++i) a_.File("music/late/f" + std::to_string(10000 + i) + ".m");
    ASSERT_EQ(platform::dos::Files().ChangeDirectory("A:\\MUSIC\\LATE"), platform::dos::DosError::None);
    ScanDirectory();
    EXPECT_EQ(files.ListHostDirectory(a_.Path("music/late"), false)->aliases_made, 0u);
    EXPECT_EQ(EntryAt(4, 203).name.view(), "F11018.M    ");
}

TEST_F(FileTableTest, TheTableSurvivesOnlyThroughItsOwnMapping) {
    a_.File("a.m");
    SetRule(1, "*.M", "PMP $F", 5);
    ScanDirectory();
    EXPECT_EQ(EntryAt(0, 0).name.view(), "A.M         ");
    EXPECT_EQ(EntryAt(0, 205).name.view(), "");  // past the end reads as empty
}

// The screen copy maps its pages over the table's; the scan maps the table back before it
// writes, so the copy is not overwritten and the names land in the table.
TEST_F(FileTableTest, TheScanMapsTheTableOverTheScreenCopy) {
    a_.File("a.m");
    a_.File("b.m");
    SetRule(1, "*.M", "PMP $F", 5);
    memory().WriteByte(address_map::TextCharSegment, 0, 'Q');
    ASSERT_TRUE(SaveScreen());
    ScanDirectory();
    memory().WriteByte(address_map::TextCharSegment, 0, 'x');
    ASSERT_TRUE(RestoreScreen());
    EXPECT_EQ(memory().ReadByte(address_map::TextCharSegment, 0), 'Q');
    MapFileTable();
    EXPECT_EQ(EntryAt(0, 0).name.view(), "A.M         ");
    EXPECT_EQ(EntryAt(1, 0).name.view(), "B.M         ");
}

// The directory pass searches "*": under the 8.3 rules a directory with an extension is
// not found there, and a rule for files never lists a directory.
TEST_F(FileTableTest, ADirectoryWithAnExtensionIsNotListed) {
    a_.Dir("plain");
    a_.Dir("with.ext");
    SetRule(1, "*.EXT", "VIEW $F", 3);
    ScanDirectory();
    EXPECT_EQ(Listed(), std::vector<std::string>{"PLAIN       |DIREXECSTRING|6"});
}

TEST_F(FileTableTest, NamesArePaddedToTwelve) {
    a_.File("abcdef");
    a_.File("abcdefgh.txt");
    SetRule(1, "ABCDEF", "V", 1);
    SetRule(2, "*.TXT", "V", 1);
    ScanDirectory();
    EXPECT_EQ(EntryAt(0, 0).name.view(), "ABCDEF      ");
    EXPECT_EQ(EntryAt(1, 0).name.view(), "ABCDEFGH.TXT");
}

}  // namespace
}  // namespace kobri
