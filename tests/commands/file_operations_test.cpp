// Copy, rename and delete on a deterministic machine with real host drives, run through
// the real command interpreter: the command line each box builds, what reaches the disk,
// the refusals that leave everything as it was, the box and prompt cells, the screen
// given back, and the cursor's back-off when its entry is gone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "commands/child_programs.h"
#include "commands/file_operations.h"
#include "config/browser_directory.h"
#include "config/configuration.h"
#include "config/rules.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/standard_output.h"
#include "display/status_panel.h"
#include "platform/child_run.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/host/child_process.h"
#include "roof/dispatch.h"
#include "test_machine.h"

namespace kobri {
namespace {

constexpr uint8_t KeyReturn = 0x1C, KeyEsc = 0x00, KeyBs = 0x0E, KeyY = 0x15, KeyN = 0x2E, KeyQ = 0x10;

class FileOperationsTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::BrowserMachine(); }
    void SetUp() override {
        MachineTest::SetUp();
        a_.Dir("MUSIC/SUB");
        a_.File("MUSIC/SONG.M", "song");
        a_.File("MUSIC/OTHER.M", "other");
        c_.Dir("BACKUP");
        InterpreterOnDriveA();
        extension_rules[1] = {"*.M", "PMP $C$S$K", 5};
        RunTheRealInterpreter(tails);
        WriteStandardOutput(ReturnScreenEscapes);
        GoTo("A:\\MUSIC");
        RedrawList();
    }
    // Puts the cursor on the entry named `name` (padded to 12) of the first page.
    void Select(std::string name) {
        name.resize(12, ' ');
        MapFileTable();
        for (uint8_t row = 0; row <= pageLastRow; ++row)
            for (uint8_t column = 0; column < FileTableColumns; ++column)
                if (EntryAt(column, row).name == name) {
                    list_cursor.column = column;
                    list_cursor.row_in_page = row;
                    return;
                }
        FAIL() << "no entry " << name;
    }
    bool Listed(std::string name) {
        name.resize(12, ' ');
        MapFileTable();
        for (int row = 0; row < FileTableRows; ++row)
            for (uint8_t column = 0; column < FileTableColumns; ++column)
                if (EntryAt(column, row).name == name) return true;
        return false;
    }
    std::string CursorName() {
        MapFileTable();
        return EntryAt(list_cursor.column, list_cursor.top + list_cursor.row_in_page).name.str();
    }
    // Keys typed once the box is up: characters through the console's line input, then
    // the keys of `ending` (RETURN by default).
    void TypeLater(std::string text, std::vector<uint8_t> ending = {KeyReturn}) {
        Script({{20, [this, text, ending] {
                     for (char c : text) system().input().OnKey({0x20, static_cast<uint8_t>(c), 0});
                     for (uint8_t scan : ending) system().input().OnKey({scan, scan == KeyEsc ? uint8_t{0x1B} : uint8_t{0}, 0});
                 }}});
    }
public:
    void Copy() { CopyEntry(list_cursor.column, list_cursor.top + list_cursor.row_in_page); }
    void Rename() { RenameEntry(list_cursor.column, list_cursor.top + list_cursor.row_in_page); }
    void Delete() { DeleteEntry(list_cursor.column, list_cursor.top + list_cursor.row_in_page); }

protected:
    std::string ErrorFile() { return a_.Read("KOBRI.ERR"); }
    // Both planes, cell for cell.
    std::vector<uint16_t> Planes() {
        std::vector<uint16_t> cells;
        for (uint16_t i = 0; i < 80 * 25; ++i) {
            cells.push_back(memory().ReadWord(address_map::TextCharSegment, static_cast<uint16_t>(i * 2)));
            cells.push_back(memory().ReadWord(address_map::TextAttrSegment, static_cast<uint16_t>(i * 2)));
        }
        return cells;
    }

    std::vector<std::string> tails;
};

TEST(FileOperationCommandLines, NamesKeepTheirBlanksAndABackslashIsCompleted) {
    const std::string song = "SONG.M      ";
    struct Case {
        std::string line, expected;
    } cases[] = {
        {CopyCommandLine(song, "B:\\MUSIC\\"), "COPY SONG.M       B:\\MUSIC\\SONG.M      "},
        {CopyCommandLine(song, "B:"), "COPY SONG.M       B:"},
        {CopyCommandLine(song, "COPY.M"), "COPY SONG.M       COPY.M"},
        // "ソ" ends in 5Ch as its trail byte: no backslash, nothing appended.
        {CopyCommandLine(song, "\x83\x5c"), "COPY SONG.M       \x83\x5c"},
        {CopyCommandLine(song, "\x83\x5c\\"), "COPY SONG.M       \x83\x5c\\SONG.M      "},
        {RenameCommandLine(song, "NEW.M"), "REN SONG.M       NEW.M"},
        {RenameCommandLine(song, "DIR\\"), "REN SONG.M       DIR\\"},
        {DeleteCommandLine(song), "DEL SONG.M      "},
    };
    for (const Case& c : cases) EXPECT_EQ(c.line, c.expected);
}

TEST_F(FileOperationsTest, CopyIntoADirectoryEndingInABackslash) {
    Select("SONG.M");
    TypeLater("C:\\BACKUP\\");
    Copy();
    ASSERT_EQ(tails.size(), 1u);
    EXPECT_EQ(tails[0], "/C COPY SONG.M       C:\\BACKUP\\SONG.M      >A:\\KOBRI.ERR");
    EXPECT_EQ(c_.Read("BACKUP/SONG.M"), "song");
    EXPECT_EQ(a_.Read("MUSIC/SONG.M"), "song");
}

TEST_F(FileOperationsTest, RenameAndDeleteReachTheDisk) {
    Select("SONG.M");
    TypeLater("TUNE.M");
    Rename();
    ASSERT_EQ(tails.size(), 1u);
    EXPECT_EQ(tails[0], "/C REN SONG.M       TUNE.M>A:\\KOBRI.ERR");
    EXPECT_FALSE(Listed("SONG.M"));
    EXPECT_TRUE(Listed("TUNE.M")) << "the list is rescanned";
    EXPECT_EQ(a_.Read("MUSIC/TUNE.M"), "song");

    Select("TUNE.M");
    TypeLater("", {KeyY});
    Delete();
    ASSERT_EQ(tails.size(), 2u);
    EXPECT_EQ(tails[1], "/C DEL TUNE.M      >A:\\KOBRI.ERR");
    EXPECT_FALSE(std::filesystem::exists(a_.Path("MUSIC/TUNE.M")));
    EXPECT_FALSE(Listed("TUNE.M"));
}

// An empty line runs nothing, and the directory is rescanned all the same.
TEST_F(FileOperationsTest, AnEmptyLineRunsNothingButRescans) {
    for (auto operation : {&FileOperationsTest::Copy, &FileOperationsTest::Rename}) {
        Select("SONG.M");
        a_.File("MUSIC/LATE.M", "x");
        TypeLater("");
        (this->*operation)();
        EXPECT_TRUE(tails.empty());
        EXPECT_TRUE(Listed("LATE.M"));
        std::filesystem::remove(a_.Path("MUSIC/LATE.M"));
    }
}

// BS takes the last character back and ESC the whole line, before RETURN.
TEST_F(FileOperationsTest, TheLineIsEditedBeforeItCounts) {
    Select("SONG.M");
    Script({{20, [this] {
                 for (char c : std::string("XYZ")) system().input().OnKey({0x20, static_cast<uint8_t>(c), 0});
                 system().input().OnKey({KeyEsc, 0x1B, 0});
                 for (char c : std::string("NEWW")) system().input().OnKey({0x20, static_cast<uint8_t>(c), 0});
                 system().input().OnKey({KeyBs, 0x08, 0});
                 for (char c : std::string(".M")) system().input().OnKey({0x20, static_cast<uint8_t>(c), 0});
                 system().input().OnKey({KeyReturn, 0x0D, 0});
             }}});
    Rename();
    ASSERT_EQ(tails.size(), 1u);
    EXPECT_EQ(tails[0], "/C REN SONG.M       NEW.M>A:\\KOBRI.ERR");
}

// Pasted text goes into the line, Japanese included, and reaches the interpreter as
// Shift-JIS bytes; the file gets its host name in UTF-8.
TEST_F(FileOperationsTest, PastedJapaneseIsAName) {
    Select("SONG.M");
    Script({{20, [this] { system().console().AcceptPaste("\x82\xb3\x82\xad\x82\xe7.M"); }},
            {5, [this] { system().input().OnKey({KeyReturn, 0x0D, 0}); }}});
    Rename();
    ASSERT_EQ(tails.size(), 1u);
    EXPECT_EQ(tails[0], "/C REN SONG.M       さくら.M>A:\\KOBRI.ERR") << "the tail as host text";
    EXPECT_TRUE(std::filesystem::exists(a_.Path("MUSIC/さくら.M")));
}

TEST_F(FileOperationsTest, DeleteIsConfirmedOnlyByTheYKey) {
    struct Case {
        std::string what;
        std::function<void()> answer;
        bool deleted;
    } cases[] = {
        {"Y", [this] { system().input().OnKey({KeyY, 'y', 0}); }, true},
        {"SHIFT+Y", [this] { system().input().OnKey({KeyY, 'Y', platform::ShiftBit}); }, true},
        {"CTRL+Y", [this] { system().input().OnKey({KeyY, 0x19, platform::CtrlBit}); }, true},
        {"N", [this] { system().input().OnKey({KeyN, 'n', 0}); }, false},
        {"ESC", [this] { system().input().OnKey({KeyEsc, 0x1B, 0}); }, false},
        {"Q", [this] { system().input().OnKey({KeyQ, 'q', 0}); }, false},
        {"a left click", [this] { MouseAt(20, 8, true); }, false},
        {"a right click", [this] { MouseAt(20, 8, false, true); }, false},
    };
    for (const Case& c : cases) {
        a_.File("MUSIC/SONG.M", "song");
        ScanDirectory();
        Select("SONG.M");
        tails.clear();
        Script({{20, c.answer}, {5, [this] { MouseAt(20, 8, false, false); }}});
        Delete();
        EXPECT_EQ(tails.size(), c.deleted ? 1u : 0u) << c.what;
        EXPECT_EQ(std::filesystem::exists(a_.Path("MUSIC/SONG.M")), !c.deleted) << c.what;
        EXPECT_EQ(Listed("SONG.M"), !c.deleted) << c.what;
    }
}

// C on a tune shown under an alias, into a directory where another tune's alias reads the
// same ("Track 00198.m", "Track 00284.m": TRAC~PM2.M): the copy is the tune's own host
// name there, the other tune is untouched and keeps its alias; the error file says one
// file was copied.
TEST_F(FileOperationsTest, ACopyByAliasLandsOnItsOwnName) {
    a_.File("MUSIC/Track 00198.m", "the tune of 198");
    a_.File("ALBUM2/Track 00284.m", "the tune of 284");
    const std::string alias(platform::dos::AliasFor("Track 00198.m").view());
    ASSERT_EQ(alias, std::string(platform::dos::AliasFor("Track 00284.m").view()));
    ScanDirectory();
    Select(alias);
    for (const std::string& typed : std::vector<std::string>{"A:\\ALBUM2\\", "A:\\ALBUM2\\" + alias, "..\\ALBUM2"}) {
        tails.clear();
        TypeLater(typed);
        Copy();
        ASSERT_EQ(tails.size(), 1u) << typed;
        EXPECT_EQ(a_.Read("ALBUM2/Track 00284.m"), "the tune of 284") << typed;
        EXPECT_EQ(a_.Read("ALBUM2/Track 00198.m"), "the tune of 198") << typed;
        EXPECT_EQ(a_.Read("MUSIC/Track 00198.m"), "the tune of 198") << typed;
        EXPECT_NE(ErrorFile().find("1 "), std::string::npos) << typed << ErrorFile();
    }
    platform::dos::FindData found;
    ASSERT_EQ(platform::dos::Files().FindFirst("A:\\ALBUM2\\" + alias, 0, found), platform::dos::DosError::None);
    uint16_t handle = 0;
    ASSERT_EQ(platform::dos::Files().Open("A:\\ALBUM2\\" + alias, platform::dos::OpenMode::Read, handle),
              platform::dos::DosError::None);
    char text[32] = {};
    uint16_t read = 0;
    platform::dos::Files().Read(handle, text, sizeof text, read);
    platform::dos::Files().Close(handle);
    EXPECT_EQ(std::string(text, read), "the tune of 284") << "the file that was there keeps its alias";
}

// What the interpreter refuses stays as it was, the reason in the error file.
TEST_F(FileOperationsTest, RefusalsLeaveTheFilesAndTheListAsTheyWere) {
    struct Case {
        std::string what;
        void (FileOperationsTest::*operation)();
        std::string typed;
    } cases[] = {
        {"copy onto itself", &FileOperationsTest::Copy, "SONG.M"},
        {"copy onto itself through its directory", &FileOperationsTest::Copy, "A:\\MUSIC\\"},
        {"rename onto an existing name", &FileOperationsTest::Rename, "OTHER.M"},
    };
    for (const Case& c : cases) {
        ScanDirectory();
        Select("SONG.M");
        tails.clear();
        TypeLater(c.typed);
        (this->*c.operation)();
        ASSERT_EQ(tails.size(), 1u) << c.what;
        EXPECT_EQ(a_.Read("MUSIC/SONG.M"), "song") << c.what;
        EXPECT_EQ(a_.Read("MUSIC/OTHER.M"), "other") << c.what;
        EXPECT_TRUE(Listed("SONG.M") && Listed("OTHER.M")) << c.what;
        EXPECT_FALSE(ErrorFile().empty()) << c.what << ": the reason is kept";
    }
}

// Whatever is typed, nothing crashes and nothing but what was asked for changes: the
// tune stays (a copy) or is there once under some name (a rename), the other file untouched.
TEST_F(FileOperationsTest, BadDestinationsChangeNothingElse) {
    const std::string cases[] = {
        std::string(255, 'X'),
        "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab\x82\xad\x82\xaf\\",
        "..\\..\\..\\..\\..\\..\\",
        "Q:\\NOWHERE\\",
        "*.*",
    };  // a line with "<", ">", "|" or a quote runs nothing: DestinationsOfSyntaxRunNothing
    auto songs = [this] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(a_.root()))
            if (e.is_regular_file() && a_.Read(std::filesystem::relative(e.path(), a_.root()).string()) == "song")
                found.push_back(e.path().string());
        return found;
    };
    for (const std::string& typed : cases) {
        for (bool copy : {true, false}) {
            ScanDirectory();
            Select("SONG.M");
            tails.clear();
            TypeLater(typed);
            copy ? Copy() : Rename();
            EXPECT_EQ(tails.size(), 1u) << typed;
            EXPECT_EQ(a_.Read("MUSIC/OTHER.M"), "other") << typed;
            const std::vector<std::string> found = songs();
            if (copy) {
                EXPECT_EQ(a_.Read("MUSIC/SONG.M"), "song") << typed;
            } else {
                EXPECT_EQ(found.size(), 1u) << typed;
            }
            for (const std::string& path : found) std::filesystem::remove(path);
            a_.File("MUSIC/SONG.M", "song");
        }
    }
}

// A destination or a new name is one name: a character DOS forbids in names, which the
// interpreter would take as its syntax, is shown in the box until a key, and nothing runs.
TEST_F(FileOperationsTest, DestinationsOfSyntaxRunNothing) {
    struct Case {
        std::string typed;
        char shown;  // the character the box names (' ' for a blank)
    } cases[] = {
        {"Y.M > OTHER.M", ' '},  // would empty OTHER.M
        {"Y.M>OTHER.M", '>'},
        {"X.M|DEL OTHER.M", '|'},  // would copy, then delete OTHER.M
        {"A<B>|C.M", '<'},
        {"\"\"\"", '"'},
        {"B.M;C.M", ';'},
        {"A+B.M", '+'},
        {"/B", '/'},
    };
    for (const Case& c : cases) {
        for (bool copy : {true, false}) {
            ScanDirectory();
            Select("SONG.M");
            tails.clear();
            std::string row;
            Script({{20, [this, &c] {
                         for (char ch : c.typed) system().input().OnKey({0x20, static_cast<uint8_t>(ch), 0});
                         system().input().OnKey({KeyReturn, 0x0D, 0});
                     }},
                    {10, [&] {
                         row = ScreenText(8, 8, 62);
                         system().input().OnKey({KeyEsc, 0x1B, 0});
                     }}});
            copy ? Copy() : Rename();
            EXPECT_TRUE(tails.empty()) << c.typed << (copy ? " (copy)" : " (rename)");
            EXPECT_EQ(a_.Read("MUSIC/SONG.M"), "song") << c.typed;
            EXPECT_EQ(a_.Read("MUSIC/OTHER.M"), "other") << c.typed;
            EXPECT_TRUE(Listed("SONG.M") && Listed("OTHER.M")) << c.typed;
            // "名前に使えない文字があります : " is 28 cells and " : " from column 10.
            ASSERT_EQ(row.size(), 62u) << c.typed;
            if (c.shown == ' ') {
                EXPECT_EQ(row.substr(30, 3), " : ") << c.typed;
                EXPECT_NE(row.substr(33, 2), "  ") << c.typed << ": the word for a blank";
            } else {
                EXPECT_EQ(row.substr(30, 4), std::string(" : ") + c.shown) << c.typed;
            }
        }
    }
}

TEST(FileOperationNames, OneNameOrPathPassesAndSyntaxDoesNot) {
    struct Case {
        std::string line, bad;
    } cases[] = {
        {"B:\\MUSIC\\", ""},
        {"  NEW.M  ", ""},
        {"*.BAK", ""},
        {"\x83\x7c.M", ""},  // "ポ": its trail byte 7Ch is no "|"
        {"\x83\x5c\\", ""},
        {"A B", " "},
        {"X.M|DEL", "|"},
        {"X.M\x1b[2J", "\x1b"},
        {"A=B", "="},
        {"[A]", "["},
    };
    for (const Case& c : cases) EXPECT_EQ(ForbiddenNameCharacter(c.line), c.bad) << c.line;
}

// The box over rows 7-9 with the prompt at column 10 and the line echoed after it; the
// screen comes back cell for cell.
TEST_F(FileOperationsTest, TheBoxThePromptAndTheScreenGivenBack) {
    Select("SONG.M");
    RedrawList();
    // Both pictures without the mouse pointer, which may show only after the box.
    RemoveMouse();
    const std::vector<uint16_t> before = Planes();
    InstallMouse();
    std::string box_top, prompt_row;
    Script({{20, [this] {
                 for (char c : std::string("B:")) system().input().OnKey({0x20, static_cast<uint8_t>(c), 0});
             }},
            {5, [&] {
                 box_top = ScreenText(8, 7, 62);
                 prompt_row = ScreenText(8, 8, 62);
                 system().input().OnKey({KeyEsc, 0x1B, 0});
                 system().input().OnKey({KeyReturn, 0x0D, 0});
             }}});
    Copy();
    ASSERT_EQ(box_top.size(), 62u);
    EXPECT_EQ(static_cast<uint8_t>(box_top[0]), 0x9C) << "the frame's corners";
    EXPECT_EQ(static_cast<uint8_t>(box_top[61]), 0x9D);
    EXPECT_EQ(prompt_row.substr(2, 12), "Copy to : B:");
    EXPECT_EQ(prompt_row.substr(14, 47), std::string(47, ' '));
    EXPECT_TRUE(tails.empty()) << "ESC emptied the line";
    RemoveMouse();
    const std::vector<uint16_t> after = Planes();
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i], before[i]) << (i % 2 ? "attribute" : "character") << " of cell " << i / 2 % 80 << ", " << i / 160;
}

TEST_F(FileOperationsTest, TheDeleteBoxAsksInItsTwoLines) {
    Select("SONG.M");
    uint16_t first = 0, second = 0, corner = 0;
    Script({{20, [&] {
        first = memory().ReadWord(address_map::TextCharSegment, (8 * 80 + 14) * 2);
        second = memory().ReadWord(address_map::TextCharSegment, (9 * 80 + 14) * 2);
        corner = memory().ReadWord(address_map::TextCharSegment, (10 * 80 + 38) * 2);
        system().input().OnKey({KeyN, 'n', 0});
    }}});
    Delete();
    EXPECT_EQ(first, 0x3304) << "こ, JIS 2433";
    EXPECT_EQ(second, 0x6804) << "よ, JIS 2468";
    EXPECT_NE(corner, 0x20) << "the frame's bottom right corner";
}

// The only entry of the last page deleted: the cursor backs off onto the previous page's
// last entry, and that page is shown.
TEST_F(FileOperationsTest, DeletingTheLastPagesOnlyEntryBacksOffAPage) {
    const int page = (pageLastRow + 1) * FileTableColumns;
    a_.Dir("BIG");
    // The parent entry and page entries fill the first page; one more starts the second.
    for (int i = 0; i < page; ++i) a_.File("BIG/F" + std::to_string(100 + i) + ".M", "x");
    GoTo("A:\\BIG");
    RedrawList();
    list_cursor.top = static_cast<uint8_t>(pageLastRow + 1);
    list_cursor.column = 0;
    list_cursor.row_in_page = 0;
    RedrawList();
    ASSERT_EQ(CursorName(), "F" + std::to_string(100 + page - 1) + ".M      ");
    TypeLater("", {KeyY});
    Delete();
    EXPECT_EQ(list_cursor.top, 0);
    EXPECT_EQ(list_cursor.row_in_page, pageLastRow);
    EXPECT_EQ(list_cursor.column, FileTableColumns - 1);
    EXPECT_EQ(CursorName(), "F" + std::to_string(100 + page - 2) + ".M      ");
}

TEST_F(FileOperationsTest, TheKeysReachTheOperations) {
    struct Case {
        uint8_t scan;
        std::string typed;
        std::string tail;
    } cases[] = {
        {0x2B, "C:\\BACKUP\\", "/C COPY SONG.M       C:\\BACKUP\\SONG.M      >A:\\KOBRI.ERR"},  // C
        {0x13, "X.M", "/C REN SONG.M       X.M>A:\\KOBRI.ERR"},                                // R
    };
    for (const Case& c : cases) {
        ScanDirectory();
        Select("SONG.M");
        tails.clear();
        TypeLater(c.typed);
        DispatchKey(c.scan);
        ASSERT_EQ(tails.size(), 1u);
        EXPECT_EQ(tails[0], c.tail);
    }
    ScanDirectory();
    Select("X.M");
    tails.clear();
    TypeLater("", {KeyY});
    DispatchKey(0x1F);  // D
    ASSERT_EQ(tails.size(), 1u);
    EXPECT_EQ(tails[0], "/C DEL X.M         >A:\\KOBRI.ERR");
}

}  // namespace
}  // namespace kobri
