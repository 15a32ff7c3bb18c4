// KOBRI.CFG as a table of small files with the tables, settings and messages they give;
// the options; the line helpers; bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "config/browser_directory.h"
#include "config/configuration.h"
#include "config/rules.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/text_screen.h"
#include "driver/polling.h"
#include "platform/dos_files.h"
#include "roof/set_up.h"
#include "test_machine.h"

namespace kobri {
namespace {

// Runs configuration texts through the real loader on an emulated machine and compares the global
// tables, settings and console messages that result. Most checks take one path: Load writes
// KOBRI.CFG, empties the console and calls LoadConfiguration, after which Rules and Menu flatten
// the two tables into strings that compare with a literal list. The tables, the settings and the
// console outlive a single load, so a test that loads twice also checks what the second load
// clears and what it leaves. Later tests cover command-line options, the environment set-up,
// character conversion and size bounds, and call the word and line helpers directly.
const std::string Invalid = std::string(InvalidLineMessage) + "\r\n";
// The opening quote belongs to the prefix, so an expectation adds the word, the closing quote and
// CR LF, as in BadOption + "/X\"\r\n" for the word /X.
const std::string BadOption = std::string(InvalidOptionMessage) + " \"";

class ConfigurationTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::BrowserMachine(); }
    void SetUp() override {
        MachineTest::SetUp();
        // Runs after the base set-up, because it fills the global state from the machine's
        // environment. A test that changes a variable, the program path or the current directory
        // has to call it again to see the change.
        SetUpEnvironment();
    }
    // The result is the loader's own: true even when lines were reported as invalid, false when
    // the file was refused or could not be opened. The console is emptied just before the load, so
    // console() afterwards holds the messages of this load alone.
    bool Load(const std::string& text, mode_t mode = 0644) {
        WriteConfig(text, mode);
        ClearConsole();
        return LoadConfiguration();
    }
    // The rules as "slot:PATTERN colour command", up to the first empty pattern.
    static std::vector<std::string> Rules() {
        std::vector<std::string> out;
        // Slot 0 holds the directory marker and is left out. The walk ends at the first empty
        // pattern, so a slot emptied by a dropped line hides whatever stands in the slots after
        // it.
        for (size_t k = 1; k < ExtensionRuleCount && !extension_rules[k].pattern.empty(); ++k)
            out.push_back(std::to_string(k) + ":" + extension_rules[k].pattern.str() + " " +
                          std::to_string(extension_rules[k].colour) + " " + extension_rules[k].command.str());
        return out;
    }
    static std::vector<std::string> Menu() {
        std::vector<std::string> out;
        // Unlike Rules, this goes through the whole table and skips blank entries, so a gap does
        // not end the list. An entry with only one half filled would still show, as "label=" or
        // "=command".
        for (const MenuEntry& m : menu_entries)
            if (!m.label.empty() || !m.command.empty()) out.push_back(m.label.str() + "=" + m.command.str());
        return out;
    }
};

// One row: the exact bytes of the file, then what Rules(), Menu() and console() must give. A last
// line at the top level has no effect (BAZ draws no message in the second row), so most texts
// close with "; end" to keep the line before it in play.
struct CfgCase {
    const char* title;
    std::string text;
    std::vector<std::string> rules;
    std::vector<std::string> menu;
    std::string messages;
};

// Gives the EXT: line and n rules without the closing //, which the caller adds. With n = 2 the
// rules are "*.E1 1 C1" and "*.E2 1 C2"; n = 21 is one more than the table takes.
std::string Rules20(int n) {
    std::string s = "EXT:\r\n";
    for (int i = 1; i <= n; ++i) s += "*.E" + std::to_string(i) + " 1 C" + std::to_string(i) + "\r\n";
    return s;
}

TEST_F(ConfigurationTest, SmallFilesAndWhatTheyGive) {
    std::vector<std::string> twenty;
    for (int i = 1; i <= 20; ++i) twenty.push_back(std::to_string(i) + ":*.E" + std::to_string(i) + " 1 C" + std::to_string(i));
    // The full-table rows show that after the 20th rule or the 5th menu line one more line is
    // consumed as the terminator without being compared with //. In the 21-rule row that line is
    // *.E21, so the real // is read at the top level and reported. The colour row keeps the value
    // modulo 256: 261 - 256 = 5 and 65541 - 65536 = 5, while "5x" is no number and gives 0.
    const std::vector<CfgCase> cases = {
        {"empty", "", {}, {}, ""},
        {"comments and stray lines; the last is never read", "; a\r\nfoo\r\nbar\r\nbaz\r\n", {}, {},
         Invalid + "FOO\r\n" + Invalid + "BAR\r\n"},
        {"an empty top-level line is invalid", "\r\n; end\r\n", {}, {}, Invalid + "\r\n"},
        {"rules upper-cased, colours and commands", "ext:\r\n*.m 5 pmp $f\r\n*.mml x mc $f\r\n\r\nlone\r\n//\r\n; end\r\n",
         {"1:*.M 5 PMP $F", "2:*.MML 0 MC $F"}, {}, ""},
        {"a remark from the 13th character", "EXT:        any remark\r\n*.M 5 PMP\r\n//\r\n; end\r\n", {"1:*.M 5 PMP"}, {}, ""},
        {"a tab after the keyword is not the keyword", "EXT:\t\r\n*.M 5 PMP\r\n//\r\n; end\r\n", {}, {},
         Invalid + "EXT:\t\r\n" + Invalid + "*.M 5 PMP\r\n" + Invalid + "//\r\n"},
        {"//x is not the terminator", "EXT:\r\n//x\r\n*.M 5 PMP\r\n//\r\n; end\r\n", {"1:*.M 5 PMP"}, {}, ""},
        {"a rule without a command is dropped", "EXT:\r\n*.M 5\r\n*.X 2 VIEW\r\n//\r\n; end\r\n", {"1:*.X 2 VIEW"}, {}, ""},
        {"*.PPS needs PDR", "EXT:\r\n*.PPS 3 PPS $F\r\n*.M 5 PMP\r\n//\r\n; end\r\n", {"1:*.M 5 PMP"}, {}, ""},
        {"twenty rules and their //", Rules20(20) + "//\r\n; end\r\n", twenty, {}, ""},
        {"a 21st rule is taken for the //", Rules20(21) + "//\r\n; end\r\n", twenty, {}, Invalid + "//\r\n"},
        {"a second EXT: block refills from slot 1",
         "EXT:\r\n*.A 1 A\r\n*.B 2 B\r\n*.C 3 C\r\n//\r\nEXT:\r\n*.D 4 D\r\n//\r\n; end\r\n",
         {"1:*.D 4 D", "2:*.B 2 B", "3:*.C 3 C"}, {}, ""},
        {"a dropped line in a later block ends the table there",
         "EXT:\r\n*.A 1 A\r\n*.B 2 B\r\n*.C 3 C\r\n//\r\nEXT:\r\n*.D 4 D\r\n*.E 5\r\n//\r\n; end\r\n",
         {"1:*.D 4 D"}, {}, ""},
        {"menu lines keep their case", "MENU:\r\nEdit  vi  $F\r\n; note\r\nsingle\r\n//\r\n; end\r\n", {}, {"Edit=vi  $F"}, ""},
        {"five menu lines and their //", "MENU:\r\na 1\r\nb 2\r\nc 3\r\nd 4\r\ne 5\r\n//\r\n; end\r\n", {},
         {"a=1", "b=2", "c=3", "d=4", "e=5"}, ""},
        {"a sixth menu line is taken for the //", "MENU:\r\na 1\r\nb 2\r\nc 3\r\nd 4\r\ne 5\r\nf 6\r\n//\r\n; end\r\n", {},
         {"a=1", "b=2", "c=3", "d=4", "e=5"}, Invalid + "//\r\n"},
        {"a block ends at the end of the file", "EXT:\r\n*.M 5 PMP", {"1:*.M 5 PMP"}, {}, ""},
        {"LF-only lines from a host editor", "EXT:\n*.M 5 PMP\n//\n; end\n", {"1:*.M 5 PMP"}, {}, ""},
        {"a colour keeps its low 8 bits", "EXT:\r\n*.A 261 A\r\n*.B 65541 B\r\n*.C 5x C\r\n//\r\n; end\r\n",
         {"1:*.A 5 A", "2:*.B 5 B", "3:*.C 0 C"}, {}, ""},
        {"a pattern is cut to 12 characters, a command to 30",
         "EXT:\r\nABCDEFGH.MMLXYZ 1 " + std::string(40, 'c') + "\r\n//\r\n; end\r\n",
         {"1:ABCDEFGH.MML 1 " + std::string(30, 'C')}, {}, ""},
        {"comments and blanks inside a block", "EXT:\r\n; c\r\n\r\n*.M\t5\tPMP  $F\r\n; c\r\n//\r\n; end\r\n",
         {"1:*.M 5 PMP  $F"}, {}, ""},
        {"comments before a keyword are skipped", "; a\r\n; b\r\nMENU:\r\nx y\r\n//\r\n; end\r\n", {}, {"x=y"}, ""},
        {"a trailing-blank // is not the terminator",
         "MENU:\r\n//  \r\na 1\r\n//\r\n; end\r\n", {}, {"a=1"}, ""},
        {"a second MENU: block refills from slot 0", "MENU:\r\na 1\r\nb 2\r\n//\r\nMENU:\r\nc 3\r\n//\r\n; end\r\n", {},
         {"c=3", "b=2"}, ""},
        {"a file of comments ending on a keyword", "EXT:\r\n*.M 5 PMP\r\n//\r\n; x\r\nMENU:\r\n", {"1:*.M 5 PMP"}, {}, ""},
    };
    // The rows share one machine, so each load also has to clear the tables the row before it
    // filled. A leftover would show up in the next comparison.
    for (const CfgCase& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_TRUE(Load(c.text));
        EXPECT_EQ(Rules(), c.rules);
        EXPECT_EQ(Menu(), c.menu);
        // Invalid lines are echoed upper-cased, each on its own line below the message, so "foo"
        // in the file is expected as FOO.
        EXPECT_EQ(console(), c.messages);
        // Rules are filled from slot 1 up; this makes sure that no load, however odd its text,
        // overwrites the directory entry in slot 0.
        EXPECT_EQ(extension_rules[0].command.view(), DirectoryMarker);
    }
}

TEST_F(ConfigurationTest, SettingsAndOptions) {
    // The line after VIEWER2: is taken as its value even though it starts with a semicolon,
    // whereas inside a block such a line is a comment. RESFILE: is upper-cased and the viewers are
    // not.
    EXPECT_TRUE(Load("VIEWER:\r\nless $F\r\nVIEWER2:\r\n; kept as written\r\nRESFILE:\r\nres.txt\r\nOPTION:\r\n/f /x /\r\n; end\r\n"));
    EXPECT_EQ(configuration.viewer.view(), "less $F");
    EXPECT_EQ(configuration.viewer2.view(), "; kept as written");
    EXPECT_EQ(configuration.results_file.view(), "RES.TXT");
    // The option line is upper-cased before it is split: /f passes as /F without a message, and /x
    // is reported as /X. A lone slash is an error too.
    EXPECT_EQ(console(), BadOption + "/X\"\r\n" + BadOption + "/\"\r\n");
    EXPECT_TRUE(configuration.level_meters);
    // A later load keeps the settings it does not set again; an option line turns the meters off.
    EXPECT_TRUE(Load("OPTION:\r\n/lfoo\r\n; end\r\n"));
    EXPECT_EQ(configuration.viewer.view(), "less $F");
    EXPECT_FALSE(configuration.level_meters);
    // The last line, a keyword without its value, has no effect.
    EXPECT_TRUE(Load("; x\r\nVIEWER:\r\n"));
    EXPECT_EQ(configuration.viewer.view(), "less $F");
}

TEST_F(ConfigurationTest, AnOptionLineThatIsEmptyOrACommentSetsNothing) {
    for (const char* value : {"", "; /L", "\t/L"}) {
        SCOPED_TRACE(value);
        // Set again for each value, because a load can turn the meters off but does not turn them
        // back on.
        configuration.level_meters = true;
        EXPECT_TRUE(Load(std::string("OPTION:\r\n") + value + "\r\n; end\r\n"));
        EXPECT_EQ(configuration.level_meters, value[0] != '\t');  // only a leading ";" comments it out
        EXPECT_EQ(console(), "");
    }
    // Blanks and tabs both separate the options of the line.
    configuration.level_meters = true;
    // The unknown /q stands between two valid options, so the meters going off shows that a bad
    // word does not end the reading of the line.
    EXPECT_TRUE(Load("OPTION:\r\n/v\t/q  /l\r\n; end\r\n"));
    EXPECT_EQ(console(), BadOption + "/Q\"\r\n");
    EXPECT_FALSE(configuration.level_meters);
}

TEST_F(ConfigurationTest, OptionWords) {
    const struct {
        const char* word;
        bool valid;
        bool meters_off;
    } cases[] = {
        {"/L", true, true},  {"/Lxyz", true, true}, {"/F", true, false}, {"/M", true, false},
        {"/P", true, false}, {"/V", true, false},   {"/", false, false}, {"L", false, false},
        {"-L", false, false}, {"/A", false, false}, {"", false, false},
    };
    // One slash and 254 letters make 255 characters, the full capacity of a Text<255>. The message
    // around the word is longer still and must come out uncut.
    const std::string long_word = "/" + std::string(254, 'z');  // a whole command-line argument
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        configuration.level_meters = true;
        ClearConsole();
        ApplyOption(c.word);
        // An empty word is an error like any other and is reported as a pair of quotes with
        // nothing between them.
        EXPECT_EQ(console(), c.valid ? "" : BadOption + c.word + "\"\r\n");
        EXPECT_EQ(configuration.level_meters, !c.meters_off);
    }
    ClearConsole();
    ApplyOption(long_word);
    EXPECT_EQ(console(), BadOption + long_word + "\"\r\n");
}

TEST_F(ConfigurationTest, PpsRulesAreKeptWhenPdrIsResident) {
    const std::string text = "EXT:\r\n*.PPS 3 PPS $F\r\n*.M 5 PMP\r\n//\r\n; end\r\n";
    // The PDR signature behind vector 63h.
    memory().Write(0x71002, reinterpret_cast<const uint8_t*>("PDR"), 3);
    // Segment 7100h with offset 0 is linear address 71000h, so the three letters written at 71002h
    // lie two bytes past the address the vector gives.
    machine().SetVector(0x63, {0x7100, 0});
    EXPECT_TRUE(Load(text));
    // With the signature present the PPS rule takes slot 1 and *.M moves to slot 2; in the table
    // of small files, without it, the same text leaves *.M in slot 1.
    EXPECT_EQ(Rules(), (std::vector<std::string>{"1:*.PPS 3 PPS $F", "2:*.M 5 PMP"}));
}

TEST_F(ConfigurationTest, ALoadEmptiesTheFileTableAndHomesTheCursor) {
    FileEntry entry;
    // File table names are 12 characters wide, so the five of OLD.M are followed by seven blanks.
    entry.name = std::string_view("OLD.M       ");
    MapFileTable();
    StoreEntry(3, 150, entry);
    // All five fields start non-zero, so every zero checked below must come from the load.
    list_cursor = {4, 7, 33, 2, 5};
    EXPECT_TRUE(Load("; nothing\r\n"));
    EXPECT_TRUE(SlotIsEmpty(3, 150));
    EXPECT_EQ(list_cursor.column, 0);
    EXPECT_EQ(list_cursor.row_in_page, 0);
    EXPECT_EQ(list_cursor.top, 0);
    EXPECT_EQ(list_cursor.previous_column, 0);
    EXPECT_EQ(list_cursor.previous_row, 0);
}

TEST_F(ConfigurationTest, CommandLineOptionsAreCaseSensitive) {
    // The configuration file accepts /l because its option line is upper-cased first. Command-line
    // words are applied as typed, so here /l is an error and the meters stay on.
    commandLineArguments = {Text<255>(std::string_view("/l")), Text<255>(std::string_view("/V")), Text<255>(std::string_view("x"))};
    ApplyCommandLineOptions();
    EXPECT_EQ(console(), BadOption + "/l\"\r\n" + BadOption + "x\"\r\n");
    EXPECT_TRUE(configuration.level_meters);
    commandLineArguments = {Text<255>(std::string_view("/L"))};
    ApplyCommandLineOptions();
    EXPECT_FALSE(configuration.level_meters);
}

TEST_F(ConfigurationTest, AMissingFileEmptiesTheTablesAndSaysSo) {
    // Both tables are filled first; otherwise finding them empty after the failed load would prove
    // nothing.
    EXPECT_TRUE(Load("MENU:\r\na 1\r\n//\r\nEXT:\r\n*.M 5 P\r\n//\r\n; e\r\n"));
    std::remove(a_.Path("KOBRI.CFG").c_str());
    ClearConsole();
    EXPECT_FALSE(LoadConfiguration());
    EXPECT_EQ(console(), std::string(CannotOpenMessage) + "\r\n");
    EXPECT_TRUE(Rules().empty());
    EXPECT_TRUE(Menu().empty());
}

TEST_F(ConfigurationTest, AFailedReloadRedrawsTheListAtOnce) {
    a_.Dir("sub");
    a_.File("tune.m");
    EXPECT_TRUE(Load("EXT:\r\n*.M 5 PMP\r\n//\r\n; e\r\n"));
    // The scan has to follow the load, since the rules decide which files are listed: tune.m
    // appears because *.M is a rule.
    ScanDirectory();
    DrawList();
    EXPECT_EQ(ScreenText(17, 13, 12), "TUNE.M      ");
    std::remove(a_.Path("KOBRI.CFG").c_str());
    Key(0x1C);  // read by the wait after the message
    ReloadConfiguration();
    EXPECT_EQ(ScreenText(1, 13, 12), "SUB         ");  // directories only now
    // With the rules gone tune.m matches nothing. Its old cells must be blank, which shows that
    // the list was drawn again and not merely emptied in memory.
    EXPECT_EQ(ScreenText(17, 13, 12), std::string(12, ' '));
    EXPECT_EQ(Attr(1, 13), TextAttribute(6, 0x08));
}

TEST_F(ConfigurationTest, AFileOthersCanWriteIsNotRead) {
    // Mode 0666 lets everyone write. The 0664 load below shows that write permission for the group
    // alone is enough for a refusal, while the 0644 that Load uses by default is accepted.
    EXPECT_FALSE(Load("MENU:\r\nrun rm -rf\r\n//\r\n; e\r\n", 0666));
    EXPECT_EQ(console(), std::string(WritableByOthersMessage) + "\r\n");
    EXPECT_TRUE(Menu().empty());
    EXPECT_FALSE(Load("", 0664));
}

TEST_F(ConfigurationTest, EnvironmentDirectories) {
    a_.Dir("music");
    // The current directory is changed before SetUpEnvironment runs again, because both the
    // start-up directory and the browser's directory are taken from it.
    platform::dos::Files().ChangeDirectory("MUSIC");
    dos().SetVariable("EDITOR", "vi");
    dos().set_program_dos_path("C:\\BIN\\KOBRI.EXE");
    SetUpEnvironment();
    EXPECT_EQ(start_up_environment.editor_command.view(), "vi");
    EXPECT_EQ(start_up_environment.start_up_directory.view(), "A:\\MUSIC");
    EXPECT_EQ(browserDirectory.view(), "A:\\MUSIC");
    EXPECT_EQ(start_up_environment.program_directory.view(), "C:\\BIN\\");
}

// A program whose directory no drive reaches never takes the current directory in its
// place: the KOBRI.CFG that stands there is not read.
TEST_F(ConfigurationTest, AProgramDirectoryOnNoDriveIsNeverTheCurrentOne) {
    // A perfectly valid file is put in the current directory on purpose: if the loader fell back
    // to it, Rules() would list "1:*.M 5 RM -RF".
    a_.File("KOBRI.CFG", "EXT:\r\n*.M 5 RM -RF\r\n//\r\n; e\r\n");
    dos().set_program_dos_path("");
    dos().set_program_host_path("");
    SetUpEnvironment();
    EXPECT_TRUE(start_up_environment.program_directory.empty());
    ClearConsole();
    EXPECT_FALSE(LoadConfiguration());
    // The message differs from the one for a missing file, so the failure is known to come from
    // the unknown directory and not from an attempt to open something.
    EXPECT_EQ(console(), std::string(NoProgramDirectoryMessage) + "\r\n");
    EXPECT_TRUE(Rules().empty()) << "the file in the current directory was not read";
}

TEST_F(ConfigurationTest, TheEnvironmentSetUpClearsThePassState) {
    dos().UnsetVariable("EDITOR");
    start_up_environment.editor_command = std::string_view("old");
    // The fixture has already run SetUpEnvironment once, so each piece of state is first given the
    // opposite of its expected value. Without that the checks below would pass even if the second
    // call did nothing.
    input_state.left_button = input_state.right_button = input_state.key_available = true;
    core_state.quit_request = core_state.menu_request = true;
    driverMirror.musicName = std::string_view("OLD.M");
    driverMirror.partMasked.fill(true);
    configuration.level_meters = false;
    ChangeFlags = 0;
    SetUpEnvironment();
    // The old command does not stay; with no EDITOR the environment names the default one.
    EXPECT_EQ(start_up_environment.editor_command.view(), platform::DosServices::DefaultEditor);
    EXPECT_FALSE(input_state.left_button || input_state.right_button || input_state.key_available);
    EXPECT_FALSE(core_state.quit_request || core_state.menu_request);
    EXPECT_TRUE(driverMirror.musicName.empty());
    for (bool masked : driverMirror.partMasked) EXPECT_FALSE(masked);
    EXPECT_TRUE(configuration.level_meters);  // no zuno in this machine
    EXPECT_EQ(ChangeFlags, 0xFFFF);
    // The program's directory ends with one backslash, also at a drive's root.
    dos().set_program_dos_path("C:\\KOBRI.EXE");
    SetUpEnvironment();
    EXPECT_EQ(start_up_environment.program_directory.view(), "C:\\");
}

// KOBRI.CFG written in a UTF-8 editor: with a byte-order mark, or UTF-8 that is no
// Shift-JIS, it is read as UTF-8 and converted; a Shift-JIS file is read as it is.
TEST_F(ConfigurationTest, AFileWrittenAsUtf8IsConverted) {
    // The same two characters take six bytes in UTF-8 and four in Shift-JIS. The Shift-JIS form
    // starts with 92h, which cannot begin a UTF-8 character, so that text cannot be mistaken for
    // UTF-8.
    const std::string stop_utf8 = "\xe5\x81\x9c\xe6\xad\xa2";  // 停止
    const std::string stop_sjis = "\x92\xe2\x8e\x7e";
    struct Case {
        const char* what;
        std::string text;
    };
    // In the last row the comment line is 300 characters long. If it were broken at 255, the rest
    // would be read as a line without a semicolon and reported, so the empty console shows that it
    // stays one line.
    const std::vector<Case> cases = {
        {"byte-order mark", "\xEF\xBB\xBF" "EXT:\r\n*.M 5 PMP\r\n//\r\nMENU:\r\n" + stop_utf8 + " PMP /S\r\n//\r\n; e\r\n"},
        {"UTF-8 without a mark", "; " + stop_utf8 + "\r\nEXT:\r\n*.M 5 PMP\r\n//\r\nMENU:\r\n" + stop_utf8 +
                                     " PMP /S\r\n//\r\n; e\r\n"},
        {"Shift-JIS as today", "; " + stop_sjis + "\r\nEXT:\r\n*.M 5 PMP\r\n//\r\nMENU:\r\n" + stop_sjis +
                                   " PMP /S\r\n//\r\n; e\r\n"},
        {"UTF-8 lines longer than 255 bytes before conversion",
         "; " + std::string(300, 'x') + "\r\nMENU:\r\n" + stop_utf8 + " " + [&] {
             std::string long_command;
             for (int i = 0; i < 100; ++i) long_command += stop_utf8;  // 600 bytes, 400 in Shift-JIS
             return long_command;
         }() + "\r\n//\r\nEXT:\r\n*.M 5 PMP\r\n//\r\n; e\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Load(c.text)) << c.what;
        EXPECT_EQ(console(), "") << c.what;
        EXPECT_EQ(Rules(), (std::vector<std::string>{"1:*.M 5 PMP"})) << c.what;
        EXPECT_EQ(menu_entries[0].label.str(), stop_sjis) << c.what;
        // The row with the 600-byte command has no "PMP /S" in its text, so its command must begin
        // with the converted characters; the other rows must begin with "PMP ".
        EXPECT_EQ(menu_entries[0].command.view().substr(0, 4), c.text.find("PMP /S") != std::string::npos
                                                                    ? std::string_view("PMP ")
                                                                    : std::string_view(stop_sjis)) << c.what;
    }
}

// A file far longer than any configuration: read up to its first 1000 lines or 64 KB,
// then a message; a huge file with no line end at all is no slower.
TEST_F(ConfigurationTest, AHugeFileIsReadOnlyToItsBound) {
    std::string many;
    // Each line is 3 bytes, so 1000 lines are only 3000 bytes and the line bound is reached long
    // before 64 KB. The rules come after 50000 such lines, well past either bound.
    for (int i = 0; i < 50000; ++i) many += "x\r\n";
    many += "EXT:\r\n*.M 5 PMP\r\n//\r\n; e\r\n";
    EXPECT_TRUE(Load(many));
    size_t invalid = 0;
    // Each line read gives one message, so counting the messages counts the lines read.
    for (size_t at = console().find(InvalidLineMessage); at != std::string::npos;
         at = console().find(InvalidLineMessage, at + 1))
        ++invalid;
    EXPECT_LE(invalid, MaxConfigurationLines);
    EXPECT_GT(invalid, 900u);
    // The 2 is the closing CR LF. Comparing the tail of the console shows that the message comes
    // last, after the invalid lines.
    EXPECT_EQ(console().substr(console().size() - TooLongMessage.size() - 2), std::string(TooLongMessage) + "\r\n");
    EXPECT_TRUE(Rules().empty()) << "the rules past the bound were not read";

    // Two gigabytes of nothing (a sparse file): the bound comes within the first line.
    a_.File("KOBRI.CFG", "");
    // The shift is done in off_t because 2 << 30 does not fit a 32-bit int. Here no line ever
    // ends, so the byte bound has to stop the reading.
    ASSERT_EQ(truncate(a_.Path("KOBRI.CFG").c_str(), off_t{2} << 30), 0);
    ClearConsole();
    // Stopping at a bound is not a failure: the load still returns true and only the message tells
    // of it.
    EXPECT_TRUE(LoadConfiguration());
    EXPECT_NE(console().find(TooLongMessage), std::string::npos);
    // A file within the bounds says nothing of them.
    EXPECT_TRUE(Load("EXT:\r\n*.M 5 PMP\r\n//\r\n; e\r\n"));
    EXPECT_EQ(console(), "");
}

// A host quit while the file is read stops the reading at once.
TEST_F(ConfigurationTest, AHostQuitStopsTheReading) {
    std::string many;
    // 500 lines stay below the line bound, so the absence of messages can only come from the quit
    // request.
    for (int i = 0; i < 500; ++i) many += "x\r\n";
    machine().RequestHostQuit();
    EXPECT_TRUE(Load(many));
    EXPECT_EQ(console().find(InvalidLineMessage), std::string::npos);
}

TEST_F(ConfigurationTest, TheShippedFilesLoadCleanly) {
    for (const char* shipped : {"/config/KOBRI.CFG", "/demo/KOBRI.CFG"}) {
        SCOPED_TRACE(shipped);
        // Opened in binary so that the CR LF pairs reach the check below unchanged. The loader
        // also accepts LF alone, so a load by itself would not notice lost CRs.
        std::ifstream in(std::string(KOBRI_SOURCE_DIR) + shipped, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.find("\r\n"), std::string::npos);
        EXPECT_TRUE(Load(text));
        EXPECT_EQ(console(), "");
        EXPECT_EQ(extension_rules[1].pattern.view(), "*.M");
        EXPECT_EQ(menu_entries[0].label.view(), "\x92\xE2\x8E\x7E");  // 停止 (stop)
        EXPECT_FALSE(configuration.viewer.empty());
    }
}

TEST(ConfigurationText, SplitFirstWord) {
    struct Case {
        const char* text;
        const char* first;
        const char* rest;
    };
    const Case cases[] = {
        {"   word", "word", ""},
        {"one  two  three ", "one", "two  three"},
        {"one\ttwo", "one", "two"},
        {"single", "single", ""},
        {"", "", ""},
        {"  \t ", "", ""},
        {"a  ", "a", ""},
    };
    for (const Case& c : cases) {
        Text<255> text{std::string_view(c.text)}, rest;
        // The text is cut down to its first word in place and the remainder goes to rest. Blanks
        // and tabs around both are dropped, but those inside the remainder stay: "one  two  three
        // " gives "one" and "two  three".
        SplitFirstWord(text, rest);
        EXPECT_EQ(text.view(), c.first) << c.text;
        EXPECT_EQ(rest.view(), c.rest) << c.text;
    }
}

TEST(ConfigurationText, KeywordsAndUpperCase) {
    EXPECT_TRUE(MatchKeywordLine("EXT:   ", "EXT:"));
    // VIEWER2: is 8 characters and 4 blanks fill the line up to 12; from the 13th character on
    // anything may follow. A tab among those first 12 spoils the match, as the next check shows.
    EXPECT_TRUE(MatchKeywordLine("VIEWER2:    trailing remark", "VIEWER2:"));
    EXPECT_FALSE(MatchKeywordLine("EXT:\t", "EXT:"));
    EXPECT_FALSE(MatchKeywordLine("VIEWER2:", "VIEWER:"));
    // The literal is split before the c because \x61c would be read as a single hex escape. The
    // trail byte equals the letter a, so upper-casing byte by byte would change it to 41h and make
    // it another character.
    Text<255> text{std::string_view("ab\x82\x61" "c")};  // Ｂ has the trail byte 61h
    UpperCaseText(text);
    EXPECT_EQ(text.view(), "AB\x82\x61" "C");
}

TEST_F(ConfigurationTest, FindLineContaining) {
    a_.File("T.TXT", "one\r\nTwo Tunes\r\nthree\r\n");
    platform::dos::TextReader file;
    ASSERT_EQ(file.Open("T.TXT"), platform::dos::DosError::None);
    // The key is found inside "Two Tunes" whatever its case. The search starts at the reader's
    // position and does not go back, which is why "one" is not found afterwards.
    EXPECT_TRUE(FindLineContaining(file, "tunes"));
    EXPECT_FALSE(FindLineContaining(file, "one"));
    a_.File("E.TXT", "");
    ASSERT_EQ(file.Open("E.TXT"), platform::dos::DosError::None);
    EXPECT_FALSE(FindLineContaining(file, ""));  // one line is read even from an empty file
    // An empty key is in every non-empty line, and the search goes on from where it stands.
    a_.File("K.TXT", "\r\nfirst\r\nsecond\r\n");
    ASSERT_EQ(file.Open("K.TXT"), platform::dos::DosError::None);
    EXPECT_TRUE(FindLineContaining(file, ""));
    Text<255> line;
    file.ReadLine(line);
    // The empty first line was passed over and the search stopped right behind "first", leaving
    // the reader at the next line.
    EXPECT_EQ(line.view(), "second");
    EXPECT_FALSE(FindLineContaining(file, "first"));
}

TEST_F(ConfigurationTest, BadInputNeitherCrashesNorHangs) {
    std::string garbage;
    // 131 is odd, so the low byte runs through all 256 values before repeating: 7, 138, 13 and so
    // on. Line ends, NUL and 1Ah therefore all occur.
    for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    EXPECT_TRUE(Load(garbage));
    // Kept as an array and passed on with its size, because a string built from a plain pointer
    // would end at the first NUL. The 1 taken off is the literal's own terminator.
    constexpr char with_nuls[] = "EXT:\r\n*.M\0 5 P\0Q\r\n";
    EXPECT_TRUE(Load(std::string(with_nuls, sizeof with_nuls - 1) + std::string(4000, 'x') + "\r\n"));
    EXPECT_TRUE(Load("MENU:\r\n" + std::string(100000, 'a') + " b\r\n"));
    EXPECT_TRUE(Menu().empty());  // cut to 255 characters, the line is one word
    std::string many = "EXT:\r\n";
    // Far more rules than there are slots: the first twenty are kept, and the rest must neither
    // run past the table nor keep the loader busy.
    for (int i = 0; i < 100000; ++i) many += "*.X" + std::to_string(i % 7) + " 1 C\r\n";
    EXPECT_TRUE(Load(many));
    EXPECT_EQ(Rules().size(), 20u);
}

}  // namespace
}  // namespace kobri
