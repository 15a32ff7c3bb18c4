// The browser as a user meets it, on the deterministic machine with the in-process driver:
// the start-up scan and list, the keys of the main loop (cursor, BS, F9, L, SHIFT+F9) and
// a click on a name, passing through the same dispatch the main loop uses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "commands/child_programs.h"
#include "config/browser_directory.h"
#include "config/configuration.h"
#include "core/change_flags.h"
#include "core/input.h"
#include "display/status_panel.h"
#include "display/text_screen.h"
#include "platform/address_map.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "roof/dispatch.h"
#include "roof/set_up.h"
#include "test_machine.h"

namespace kobri {
namespace {

constexpr uint8_t KeyEsc = 0x00, KeyBs = 0x0E, KeyDown = 0x3D, KeyRight = 0x3C, KeyF9 = 0x6A, KeyL = 0x25,
                  KeyShiftF9 = 0x8A;

class BrowserSessionTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::BrowserMachine(); }
    void SetUp() override {
        MachineTest::SetUp();
        WriteConfig("EXT:\r\n*.M 5 PMP $C$S$K\r\n*.TXT 7 VIEW $C\r\n//\r\n; end\r\n");
        a_.Dir("music/pmd");
        a_.Dir("music/zz");
        a_.File("music/tune.m");
        a_.File("music/notes.txt");
        a_.File("music/pmd/song.m");
        ASSERT_EQ(platform::dos::Files().ChangeDirectory("A:\\MUSIC\\PMD"), platform::dos::DosError::None);
        // StartUp's steps 6 to 15, as far as the browser goes.
        SetUpEnvironment();
        ASSERT_TRUE(LoadConfiguration());
        ApplyCommandLineOptions();
        SetUpScreen();
        ScanDirectory();
        DrawStatusPanel();
        InstallMouse();
        DrawList();
        DrawCursor();
    }
    // A key as the main loop dispatches it.
    void Press(uint8_t scan, bool shift = false) {
        input_state.shift_held = shift;
        DispatchKey(scan);
        input_state.shift_held = false;
    }
    std::string Name(uint8_t column, uint8_t row) { return ScreenText(16 * column + 1, ListTopRow + row, 12); }
    uint16_t NameAttribute(uint8_t column, uint8_t row) { return Attr(16 * column + 1, ListTopRow + row); }
    std::string Current() {
        return EntryAt(list_cursor.column, list_cursor.top + list_cursor.row_in_page).name.str();
    }
};

TEST_F(BrowserSessionTest, DirectoriesFirstInYellowThenEachRuleInItsColour) {
    EXPECT_EQ(browserDirectory.view(), "A:\\MUSIC\\PMD");
    EXPECT_EQ(Name(0, 0).substr(9), "   ");  // the parent label's three blanks
    EXPECT_EQ(Name(1, 0), "SONG.M      ");
    EXPECT_EQ(NameAttribute(0, 0), TextAttribute(colour::Yellow, UnderlineFlags));  // the cursor
    EXPECT_EQ(NameAttribute(1, 0), TextAttribute(colour::Cyan, PlainFlags));

    Press(KeyBs);  // to the parent, the cursor on the directory left
    EXPECT_EQ(browserDirectory.view(), "A:\\MUSIC");
    EXPECT_EQ(Name(1, 0), "PMD         ");
    EXPECT_EQ(Name(2, 0), "ZZ          ");
    EXPECT_EQ(Name(3, 0), "TUNE.M      ");
    EXPECT_EQ(Name(4, 0), "NOTES.TXT   ");
    EXPECT_EQ(Current(), "PMD         ");
    EXPECT_EQ(NameAttribute(1, 0), TextAttribute(colour::Yellow, UnderlineFlags));
    EXPECT_EQ(NameAttribute(2, 0), TextAttribute(colour::Yellow, PlainFlags));
    EXPECT_EQ(NameAttribute(3, 0), TextAttribute(colour::Cyan, PlainFlags));
    EXPECT_EQ(NameAttribute(4, 0), TextAttribute(colour::White, PlainFlags));

    Press(KeyRight);
    EXPECT_EQ(Current(), "ZZ          ");
    Press(KeyDown);  // nothing below: the top of the next column
    EXPECT_EQ(Current(), "TUNE.M      ");
}

TEST_F(BrowserSessionTest, F9AndLShowTheDrivePopUp) {
    for (uint8_t key : {KeyF9, KeyL}) {
        bool shown = false;
        Script({{60, [&] {
                     shown = ScreenText(15, 8, 6) == "A: B: ";
                     Key(KeyEsc);
                 }}});
        Press(key);
        EXPECT_TRUE(shown);
        EXPECT_NE(ScreenText(15, 8, 6), "A: B: ");
        EXPECT_EQ(browserDirectory.view(), "A:\\MUSIC\\PMD");  // cancelled: the same drive, re-read
        EXPECT_EQ(list_cursor.column, 0);
    }
}

TEST_F(BrowserSessionTest, AClickOnANameSelectsItAndShiftF9ReportsAnInvalidLine) {
    DispatchShiftedClick(20, ListTopRow);  // a shifted click only selects
    EXPECT_EQ(Current(), "SONG.M      ");
    DispatchClick(0, ListTopRow);  // column 0 does nothing
    EXPECT_EQ(Current(), "SONG.M      ");

    WriteConfig("EXT:\r\n*.M 5 PMP\r\n//\r\nbogus line\r\n; end\r\n");
    ClearConsole();
    Key(0x1C);  // read by the wait after the messages
    Press(KeyShiftF9, true);
    EXPECT_EQ(console(), std::string(InvalidLineMessage) + "\r\nBOGUS LINE\r\n" + std::string(PressAnyKeyPrompt) + "\r\n");
    EXPECT_EQ(list_cursor.column, 0);  // the load puts the cursor home
    EXPECT_EQ(Name(1, 0), "SONG.M      ");
}

// A reload's messages go over the screen: twenty invalid lines scroll it away and one
// holding ESC[2J would clear it. The escape reaches the console only as blanks; after the
// messages a key is awaited, then the whole screen is drawn again.
TEST_F(BrowserSessionTest, AReloadsMessagesAreReadThenTheWholeScreenComesBack) {
    auto planes = [this] {
        std::vector<uint16_t> cells;
        for (uint16_t offset = 0; offset < 80 * 25 * 2; offset += 2) {
            cells.push_back(memory().ReadWord(address_map::TextCharSegment, offset));
            cells.push_back(memory().ReadWord(address_map::TextAttrSegment, offset));
        }
        return cells;
    };
    RemoveMouse();  // the pointer's cell would differ
    const std::vector<uint16_t> drawn = planes();
    std::string text = "EXT:\r\n*.M 5 PMP\r\n//\r\n";
    for (int i = 0; i < 20; ++i) text += "bogus " + std::to_string(i) + "\r\n";
    text += "clear \x1b[2J here\r\n; end\r\n";
    WriteConfig(text);
    ClearArea(0, 0, 79, LastTextRow());  // what the messages did to the screen
    ClearConsole();
    ChangeFlags = 0;
    Key(0x1C);
    Press(KeyShiftF9, true);
    EXPECT_EQ(console().find('\x1b'), std::string::npos) << "no escape reaches the console";
    EXPECT_NE(console().find("CLEAR  [2J HERE\r\n"), std::string::npos);
    EXPECT_EQ(console().substr(console().size() - PressAnyKeyPrompt.size() - 2), std::string(PressAnyKeyPrompt) + "\r\n");
    EXPECT_FALSE(PollKeyboard()) << "the key was the wait's";
    EXPECT_EQ(planes(), drawn) << "frame, panel and list drawn again";
    EXPECT_EQ(ChangeFlags, RedrawEverything) << "the next pass fills every field";

    // A reload without messages goes on without a wait.
    a_.File("KOBRI.CFG", "EXT:\r\n*.M 5 PMP\r\n//\r\n; end\r\n");
    ClearConsole();
    Key(0x1C);
    Press(KeyShiftF9, true);
    EXPECT_EQ(console(), "");
    EXPECT_TRUE(PollKeyboard()) << "no wait took the key";
}

}  // namespace
}  // namespace kobri
