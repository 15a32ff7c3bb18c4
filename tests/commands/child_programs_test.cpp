// Child programs on a deterministic machine with real host drives: the command tail the
// interpreter gets, the silent and the full-screen frame, the key wait, the way back to
// the browser, viewing, editing and opening, and the keys and fields that reach them.
// The interpreter is a recorder here (each run is kept, with whether the console had
// handed the screen over); doscmd itself is tested on its own and end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "browser/directories.h"
#include "browser/file_list.h"
#include "browser/file_table.h"
#include "commands/child_programs.h"
#include "commands/open_view_edit.h"
#include "config/browser_directory.h"
#include "config/configuration.h"
#include "config/rules.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/standard_output.h"
#include "display/status_panel.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "roof/dispatch.h"
#include "test_machine.h"

namespace kobri {
namespace {

// A shifted f8 has a scan code of its own, 0x89 beside 0x69, while RETURN keeps 0x1C and is told
// apart by input_state.shift_held alone.
constexpr uint8_t KeyReturn = 0x1C, KeyF7 = 0x68, KeyF8 = 0x69, KeyShiftF8 = 0x89, KeyE = 0x12, KeyV = 0x2C;

// Taken at the moment the runner is called, because the console and the screen go on changing
// afterwards. screen_handed_over holds whether the function key row was shown at that moment,
// which stands for a full-screen run.
struct ChildSeen {
    std::string tail;
    std::string program;
    std::string directory;
    bool screen_handed_over = false;
    size_t console_bytes_before = 0;  // how much the program had written when it ran
};

// Each test starts in A:\MUSIC with one directory and two files, two extension rules and no real
// child. Commands go through the program's own code down to the runner, so a test checks the
// recorded runs, the console output and the list.
class ChildProgramsTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::BrowserMachine(); }
    void SetUp() override {
        MachineTest::SetUp();
        a_.Dir("MUSIC/SUB");
        a_.File("MUSIC/SONG.M", "x");
        a_.File("MUSIC/NOTES.TXT", "x");
        dos().SetVariable("EDITOR", "EDIT");
        InterpreterOnDriveA();
        // The marks in these lines drive the tests: $C becomes the entry's name padded to 12, $S
        // keeps the screen and sends output to the error file, and $K leaves out the key wait. The
        // rules begin at slot 1 and must follow one another, since a scan stops at the first empty
        // slot.
        extension_rules[1] = {"*.M", "PMP $C$S$K", 5};
        extension_rules[2] = {"*.TXT", "VIEW $C", 7};
        configuration.viewer = std::string_view("FIRST $C VIEWER");
        configuration.viewer2 = std::string_view("SECOND");
        // The run is recorded before the test's own hook is called, so the console size and screen
        // state are those the child would have met, whatever the hook does. The exit code is 0 in
        // each run.
        dos().set_child_runner([this](const platform::ChildRun& run) {
            runs.push_back({run.tail, run.program, run.directory, system().console().function_key_row_shown(),
                            console().size()});
            if (child) child(run);
            return 0;
        });
        // The program has the screen, as after its start-up.
        WriteStandardOutput(ReturnScreenEscapes);
        GoTo("A:\\MUSIC");
    }
    // Puts the cursor on the entry named `name` (padded to 12).
    void Select(std::string name) {
        name.resize(12, ' ');
        MapFileTable();
        // Only row 0 is searched, so a test must keep its entry among the first five. Just the
        // column is set; the row and page stay as the last scan or move left them.
        for (uint8_t column = 0; column < FileTableColumns; ++column)
            if (EntryAt(column, 0).name == name) {
                list_cursor.column = column;
                return;
            }
        // FAIL ends this helper but not the test that called it, which goes on with the cursor
        // where it was.
        FAIL() << "no entry " << name;
    }
    std::string CursorName() { return EntryAt(list_cursor.column, list_cursor.top + list_cursor.row_in_page).name.str(); }
    bool Listed(std::string name) {
        name.resize(12, ' ');
        for (uint8_t column = 0; column < FileTableColumns; ++column)
            if (EntryAt(column, 0).name == name) return true;
        return false;
    }
    size_t Count(std::string_view text) const {
        size_t n = 0;
        // The search resumes one character after each hit, so overlapping occurrences would be
        // counted too.
        for (size_t at = console().find(text); at != std::string::npos; at = console().find(text, at + 1)) ++n;
        return n;
    }
    // A key pressed a while after the wait began.
    void KeyLater(uint8_t scan) { Script({{30, [this, scan] { Key(scan); }}}); }

    std::vector<ChildSeen> runs;
    std::function<void(const platform::ChildRun&)> child;
};

// The longest case comes to 3 + 255 + 13 = 271 characters: "/C ", the line and the redirection. An
// empty line still starts the interpreter, with "/C " alone.
TEST_F(ChildProgramsTest, TheInterpreterGetsTheWholeTail) {
    const std::string long_line(255, 'L');
    struct Case {
        bool redirect;
        std::string line;
        std::string tail;
    } cases[] = {
        {false, "PMP SONG.M      ", "/C PMP SONG.M      "},
        {true, "PMP SONG.M", "/C PMP SONG.M>A:\\KOBRI.ERR"},
        {false, "", "/C "},
        // Far past the 126 bytes of a DOS tail: the redirection is not lost.
        {true, long_line, "/C " + long_line + ">A:\\KOBRI.ERR"},
    };
    for (const Case& c : cases) {
        runs.clear();
        RunCommand(c.redirect, c.line);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].tail, c.tail);
        EXPECT_EQ(runs[0].program, a_.Path("DOSCMD"));
        EXPECT_EQ(runs[0].directory, a_.Path("MUSIC"));
    }
}

// The recorder is the last step of a run, so an empty list shows that RunCommand gave up before
// starting anything.
TEST_F(ChildProgramsTest, AMissingInterpreterReturnsAtOnce) {
    core_state.command_interpreter = std::string_view("A:\\NOSUCH.EXE");
    RunCommand(false, "X");
    EXPECT_TRUE(runs.empty());
}

TEST_F(ChildProgramsTest, ASilentRunKeepsTheScreenAndWaitsForAKey) {
    // Drops the $K of the fixture's rule, so the silent run ends in a key wait.
    extension_rules[1].command = std::string_view("PMP $C$S");
    ScanDirectory();
    Select("SONG.M");
    DrawStatusPanel();
    DrawList();
    const std::string list_line = ScreenText(0, ListTopRow, 80);
    const std::string label_row = ScreenText(0, 11, 80);
    ClearConsole();
    // Scheduled before OpenEntry, which does not return until the wait has been answered.
    KeyLater(KeyReturn);
    OpenEntry();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].tail, "/C PMP SONG.M      >A:\\KOBRI.ERR");
    EXPECT_FALSE(runs[0].screen_handed_over);
    EXPECT_EQ(Count(LeaveScreenEscapes), 0u);
    // Equal positions prove two things: no prompt was written before the child ran, and nothing
    // else was written between its end and the prompt.
    EXPECT_EQ(console().find(PressAnyKeyPrompt), runs[0].console_bytes_before) << "the prompt comes after the child";
    EXPECT_EQ(ChangeFlags, RedrawEverything);
    EXPECT_EQ(ScreenText(0, ListTopRow, 80), list_line) << "the list is redrawn after the key";
    EXPECT_EQ(ScreenText(0, 11, 80), label_row) << "the frame and labels the prompt covered are drawn again";
}

TEST_F(ChildProgramsTest, AFullScreenRunHandsTheScreenOverAndGetsItBack) {
    ScanDirectory();
    Select("NOTES.TXT");
    DrawStatusPanel();
    DrawList();
    DrawCursor();
    const std::string panel = ScreenText(0, 1, 80);
    ClearConsole();
    KeyLater(KeyReturn);
    OpenEntry();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].tail, "/C VIEW NOTES.TXT   ");
    EXPECT_TRUE(runs[0].screen_handed_over);
    // Position 0 means the escapes are the first output after ClearConsole; the next two checks
    // fix the order as leave, prompt, return.
    EXPECT_EQ(console().find(LeaveScreenEscapes), 0u);
    EXPECT_GT(console().find(PressAnyKeyPrompt), console().find(LeaveScreenEscapes));
    EXPECT_GT(console().find(ReturnScreenEscapes), console().find(PressAnyKeyPrompt));
    EXPECT_FALSE(system().console().function_key_row_shown());
    EXPECT_EQ(ScreenText(0, 1, 80), panel) << "the saved screen comes back";
    EXPECT_EQ(ChangeFlags, RedrawEverything);
}

// $K is tried with and without $S, since the two marks act independently. No key is scripted, so
// nothing here could answer a wait.
TEST_F(ChildProgramsTest, NoWaitReturnsAsSoonAsTheChildEnds) {
    struct Case {
        std::string_view command;
        bool silent;
    } cases[] = {{"PMP $C$S$K", true}, {"VIEW $C$K", false}};
    for (const Case& c : cases) {
        ClearConsole();
        runs.clear();
        RunConfiguredCommand(c.command);
        ASSERT_EQ(runs.size(), 1u) << c.command;
        EXPECT_EQ(runs[0].screen_handed_over, !c.silent) << c.command;
        EXPECT_EQ(Count(PressAnyKeyPrompt), 0u) << c.command;
    }
}

TEST_F(ChildProgramsTest, AFileTheChildMakesIsListedAfterIt) {
    // The file appears only while the child runs, so finding it needs a scan after the run. The
    // parent, SUB, two .M files and NOTES.TXT make five entries, which just fill the one row
    // Listed looks at.
    child = [this](const platform::ChildRun&) { a_.File("MUSIC/NEW.M", "x"); };
    RunConfiguredCommand("MAKE$S$K");
    EXPECT_TRUE(Listed("NEW.M"));
}

// The child removed the browser directory: the program stays in the nearest directory
// that is left and lists that.
TEST_F(ChildProgramsTest, ABrowserDirectoryThatIsGoneLeavesTheNearestOne) {
    GoTo("A:\\MUSIC\\SUB");
    // SUB has to be empty, because remove does not delete a directory with contents.
    child = [this](const platform::ChildRun&) { std::filesystem::remove(a_.Path("MUSIC/SUB")); };
    RunConfiguredCommand("RD$S$K");
    EXPECT_EQ(browserDirectory.str(), "A:\\MUSIC");
    // The DOS current directory must follow the browser's. Drive 0 means the current drive, and
    // the answer comes without drive letter or leading backslash.
    Text<255> current;
    platform::dos::Files().GetCurrentDirectory(0, current);
    EXPECT_EQ(current.str(), "MUSIC");
    EXPECT_TRUE(Listed("SONG.M"));
    EXPECT_EQ(ChangeFlags, RedrawEverything);
}

// Unlike a rule's command, the viewer line is not expanded: $C reaches the interpreter as two
// plain characters.
TEST_F(ChildProgramsTest, ViewRunsTheViewerLineAsItStands) {
    struct Case {
        int viewer;
        std::string_view line;
        std::string tail;
    } cases[] = {{1, "FIRST $C VIEWER", "/C FIRST $C VIEWER"}, {2, "SECOND", "/C SECOND"}, {2, "", "/C "}};
    for (const Case& c : cases) {
        (c.viewer == 1 ? configuration.viewer : configuration.viewer2) = c.line;
        ClearConsole();
        runs.clear();
        // Cleared in each pass, or the flags left by the previous case would satisfy the check
        // below.
        ChangeFlags = 0;
        ViewWith(c.viewer);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].tail, c.tail);
        EXPECT_TRUE(runs[0].screen_handed_over);
        EXPECT_EQ(Count(PressAnyKeyPrompt), 0u);
        EXPECT_EQ(Count(ReturnScreenEscapes), 1u);
        EXPECT_EQ(ChangeFlags, RedrawEverything);
    }
}

TEST_F(ChildProgramsTest, EditGivesTheEditorTheBlankPaddedName) {
    ScanDirectory();
    Select("SONG.M");
    EditEntry();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].tail, "/C EDIT SONG.M      ");
    EXPECT_TRUE(runs[0].screen_handed_over);
    EXPECT_EQ(Count(PressAnyKeyPrompt), 0u);
}

TEST_F(ChildProgramsTest, EditOnADirectoryOrTheParentDoesNothing) {
    for (const std::string& name : {std::string("SUB"), std::string(ParentLabel)}) {
        ScanDirectory();
        Select(name);
        EditEntry();
        EXPECT_TRUE(runs.empty()) << name;
    }
}

TEST_F(ChildProgramsTest, OpeningADirectoryEntersItAndTheParentGoesUp) {
    ScanDirectory();
    Select("SUB");
    OpenEntry();
    EXPECT_EQ(browserDirectory.str(), "A:\\MUSIC\\SUB");
    // No scan is needed before this: opening SUB has already refilled the table, with the parent's
    // entry in row 0.
    Select(std::string(ParentLabel));
    OpenEntry();
    EXPECT_EQ(browserDirectory.str(), "A:\\MUSIC");
    EXPECT_EQ(CursorName(), "SUB         ") << "the cursor on the directory left";
    EXPECT_TRUE(runs.empty());
}

// Every key and field of opening, viewing and editing, on a file whose rule has no key wait.
TEST_F(ChildProgramsTest, KeysAndFieldsReachTheirCommands) {
    // Without $C or $S the tail is exactly "/C OPEN", which no edit or view produces, and $K lets
    // each case finish without a key.
    extension_rules[1].command = std::string_view("OPEN$K");
    configuration.viewer = std::string_view("VIEW1");
    configuration.viewer2 = std::string_view("VIEW2");
    // The row of labels directly under the last list row.
    const uint8_t key_row = static_cast<uint8_t>(ListTopRow + pageLastRow + 1);
    // The click's x is worked out when the case runs, after Select. SONG.M stands in column 2
    // behind the parent and SUB, so x is 16 * 2 + 3 = 35, the third character of a name that
    // starts at 33.
    struct Case {
        std::string_view what;
        std::function<void()> act;
        std::string tail;
    } cases[] = {
        {"RETURN", [] { DispatchKey(KeyReturn); }, "/C OPEN"},
        {"SHIFT+RETURN", [] { input_state.shift_held = true; DispatchKey(KeyReturn); }, "/C EDIT SONG.M      "},
        {"f7", [] { DispatchKey(KeyF7); }, "/C EDIT SONG.M      "},
        {"E", [] { DispatchKey(KeyE); }, "/C EDIT SONG.M      "},
        {"f8", [] { DispatchKey(KeyF8); }, "/C VIEW1"},
        {"V", [] { DispatchKey(KeyV); }, "/C VIEW1"},
        {"SHIFT+f8", [] { input_state.shift_held = true; DispatchKey(KeyShiftF8); }, "/C VIEW2"},
        {"a click on the entry", [this] { DispatchClick(static_cast<uint8_t>(16 * list_cursor.column + 3), ListTopRow); },
         "/C OPEN"},
        {"the Edit label", [key_row] { DispatchClick(50, key_row); }, "/C EDIT SONG.M      "},
        {"the View label", [key_row] { DispatchClick(57, key_row); }, "/C VIEW1"},
        {"the View label with SHIFT", [key_row] { DispatchShiftedClick(57, key_row); }, "/C VIEW2"},
    };
    for (const Case& c : cases) {
        ScanDirectory();
        Select("SONG.M");
        runs.clear();
        c.act();
        // Two of the cases leave shift set; without this a following plain key would be taken as
        // shifted.
        input_state.shift_held = false;
        ASSERT_EQ(runs.size(), 1u) << c.what;
        EXPECT_EQ(runs[0].tail, c.tail) << c.what;
    }
}

// A button still down from the click that started the command does not answer the wait.
TEST_F(ChildProgramsTest, TheKeyWaitIgnoresAButtonHeldFromTheClick) {
    bool key_sent = false;
    MouseAt(10, 15, true);
    // The press must have reached input_state before the wait starts, otherwise it would count as
    // a new one. The limit of 200 rounds keeps a lost press from looping forever.
    for (int i = 0; i < 200 && !input_state.left_button; ++i) {
        machine().Idle();
        PollMouse();
    }
    ASSERT_TRUE(input_state.left_button);
    Script({{20, [this] { MouseAt(10, 15, false); }}, {20, [this, &key_sent] { key_sent = true; Key(KeyReturn); }}});
    WaitAnyKey();
    // Had the held button ended the wait, WaitAnyKey would have returned before the script sent
    // its key, and the flag would still be false.
    EXPECT_TRUE(key_sent);
    EXPECT_EQ(Count(PressAnyKeyPrompt), 1u);
}

TEST_F(ChildProgramsTest, TheKeyWaitEndsOnANewPress) {
    bool pressed = false;
    // No key is scripted, so the mouse press is what ends the wait; the flag shows that the wait
    // did not return before it.
    Script({{20, [this, &pressed] { pressed = true; MouseAt(10, 15, false, true); }}});
    WaitAnyKey();
    EXPECT_TRUE(pressed);
}

}  // namespace
}  // namespace kobri
