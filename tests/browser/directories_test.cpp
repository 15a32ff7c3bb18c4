// Moving between directories and drives on real host trees: the parent with the cursor
// on the directory left, entering, failures that settle in the nearest directory, and the
// drive pop-up by key and by mouse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "browser/directories.h"
#include "browser/file_list.h"
#include "browser/file_table.h"
#include "config/browser_directory.h"
#include "config/configuration.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/text_screen.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "roof/set_up.h"
#include "test_machine.h"

namespace kobri {
namespace {

using platform::dos::DosError;

constexpr uint8_t KeyEsc = 0x00, KeyReturn = 0x1C, KeyB = 0x2D, KeyC = 0x2B;

class DirectoriesTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::BrowserMachine(); }
    void SetUp() override {
        MachineTest::SetUp();
        SetUpEnvironment();
    }
    void Go(std::string_view directory) {
        platform::dos::Files().SelectDisk(static_cast<uint8_t>(directory[0] - 'A'));
        ASSERT_EQ(platform::dos::Files().ChangeDirectory(directory), DosError::None);
        browserDirectory = directory;
    }
    std::string Current() {
        Text<255> path;
        platform::dos::Files().GetCurrentDirectory(0, path);
        return std::string(1, static_cast<char>('A' + platform::dos::Files().CurrentDrive())) + ":\\" + path.str();
    }
    std::string CursorName() { return EntryAt(list_cursor.column, list_cursor.top + list_cursor.row_in_page).name.str(); }
    bool PopUpShown() { return ScreenText(15, 8, 6) == "A: B: "; }
    // A key pressed while the pop-up waits; `seen` records whether the pop-up was showing.
    ScriptStep KeyStep(uint8_t scan) {
        return {60, [this, scan] {
                    popup_seen_.push_back(PopUpShown());
                    Key(scan);
                }};
    }
    ScriptStep ClickStep(int x, int y, bool left = true, bool right = false) {
        return {60, [this, x, y, left, right] {
                    popup_seen_.push_back(PopUpShown());
                    MouseAt(x, y, left, right);
                }};
    }
    ScriptStep ReleaseStep(int x, int y) {
        return {60, [this, x, y] { MouseAt(x, y); }};
    }

    std::vector<bool> popup_seen_;
};

TEST_F(DirectoriesTest, TheParentPutsTheCursorOnTheDirectoryLeft) {
    for (int i = 0; i < 70; ++i) a_.Dir("music/d" + std::to_string(100 + i));
    a_.Dir("music/pmd");  // sorts after the 70 others: on the second page
    Go("A:\\MUSIC\\PMD");
    GoToParent();
    EXPECT_EQ(browserDirectory.view(), "A:\\MUSIC");
    EXPECT_EQ(Current(), "A:\\MUSIC");
    EXPECT_EQ(CursorName(), "PMD         ");
    EXPECT_EQ(list_cursor.top, 11);  // table row 14: ".." and 70 entries come before it
    EXPECT_EQ(list_cursor.row_in_page, 3);
    EXPECT_EQ(list_cursor.column, 1);
    EXPECT_NE(ChangeFlags & change::Directory, 0);
    GoToParent();
    EXPECT_EQ(browserDirectory.view(), "A:\\");
    EXPECT_EQ(CursorName(), "MUSIC       ");
    GoToParent();  // a root stays, the cursor goes home
    EXPECT_EQ(browserDirectory.view(), "A:\\");
    EXPECT_EQ(list_cursor.column, 0);
    EXPECT_EQ(list_cursor.top, 0);
}

TEST_F(DirectoriesTest, EnteringFromARootAndFromBelow) {
    a_.Dir("music");
    a_.Dir("data/music");
    Go("A:\\");
    list_cursor = {2, 1, 0, 0, 0};
    ChangeFlags = 0;
    EnterDirectory("MUSIC       ");
    EXPECT_EQ(browserDirectory.view(), "A:\\MUSIC");
    EXPECT_EQ(Current(), "A:\\MUSIC");
    EXPECT_EQ(EntryAt(0, 0).name.view(), ParentLabel);
    EXPECT_EQ(list_cursor.column, 0);  // home, the old place kept as the previous one
    EXPECT_EQ(list_cursor.row_in_page, 0);
    EXPECT_EQ(list_cursor.previous_column, 2);
    EXPECT_EQ(list_cursor.previous_row, 1);
    EXPECT_NE(ChangeFlags & change::Directory, 0);
    EXPECT_EQ(Attr(1, 13), TextAttribute(DirectoryColour, 0x08));  // drawn, the cursor on the parent
    Go("A:\\DATA");
    EnterDirectory("MUSIC       ");
    EXPECT_EQ(browserDirectory.view(), "A:\\DATA\\MUSIC");
}

TEST_F(DirectoriesTest, AFailedChangeSettlesInTheNearestDirectoryThatExists) {
    a_.Dir("x/y/z");
    Go("A:\\X\\Y");
    std::filesystem::remove_all(a_.Path("x/y/z"));
    EnterDirectory("Z           ");  // gone meanwhile
    EXPECT_EQ(browserDirectory.view(), "A:\\X\\Y");
    EXPECT_EQ(Current(), "A:\\X\\Y");
    std::filesystem::remove_all(a_.Path("x"));
    EnterDirectory("Z           ");  // and the directory we were in too
    EXPECT_EQ(browserDirectory.view(), "A:\\");
    EXPECT_EQ(Current(), "A:\\");
}

TEST_F(DirectoriesTest, APathPastTheLimitIsRefusedNotCut) {
    std::string deep = "A:";
    std::string host;
    while (deep.size() + 9 <= 255) {
        deep += "\\DDDDDDDD";
        host += "/DDDDDDDD";
    }
    a_.Dir(host.substr(1) + "/LONGNAME");
    Go(deep);
    EnterDirectory("LONGNAME    ");
    EXPECT_EQ(browserDirectory.view(), deep);
    EXPECT_EQ(Current(), deep);
}

TEST_F(DirectoriesTest, TheDrivePopUpByKey) {
    c_.Dir("tunes");
    platform::dos::Files().ChangeDirectory("C:\\TUNES");  // C's own current directory
    Go("A:\\");
    Script({KeyStep(KeyB), KeyStep(KeyC)});  // B does not exist: the pop-up stays open
    ChooseDrive();
    EXPECT_EQ(popup_seen_, (std::vector<bool>{true, true}));
    EXPECT_EQ(browserDirectory.view(), "C:\\TUNES");
    EXPECT_EQ(platform::dos::Files().CurrentDrive(), 2);
    EXPECT_FALSE(PopUpShown());  // the screen came back
    EXPECT_EQ(list_cursor.top, 0);
    EXPECT_EQ(list_cursor.column, 0);
    EXPECT_EQ(list_cursor.row_in_page, 0);
    EXPECT_NE(ChangeFlags & change::Directory, 0);
}

TEST_F(DirectoriesTest, TheDrivePopUpCancels) {
    struct Case {
        const char* title;
        bool key;
        uint8_t scan;
        int x, y;
        bool left, right;
    };
    const Case cases[] = {
        {"ESC", true, KeyEsc, 0, 0, false, false},
        {"a key that is not a letter", true, KeyReturn, 0, 0, false, false},
        {"the right button", false, 0, 20, 8, false, true},
        {"left of the labels", false, 0, 14, 8, true, false},
        {"above the labels", false, 0, 20, 7, true, false},
        {"past Z", false, 0, 54, 9, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Go("C:\\");
        popup_seen_.clear();
        if (c.key) Script({KeyStep(c.scan)});
        else Script({ClickStep(c.x, c.y, c.left, c.right), ReleaseStep(c.x, c.y)});
        ChooseDrive();
        EXPECT_EQ(popup_seen_, std::vector<bool>{true});
        EXPECT_EQ(platform::dos::Files().CurrentDrive(), 2);
        EXPECT_EQ(browserDirectory.view(), "C:\\");
        FlushInput();
    }
}

TEST_F(DirectoriesTest, TheDrivePopUpByMouse) {
    struct Case {
        int x, y;
        uint8_t drive;  // 0 = A; FF: absent, then ESC
    };
    const Case cases[] = {
        {15, 8, 0},     // the letter A
        {16, 8, 0},     // its colon
        {17, 8, 0},     // the blank after it
        {21, 8, 2},     // C, chosen from A
        {15, 9, 0xFF},  // N does not exist: the pop-up waits on
        {54, 8, 0xFF},  // right of "M:" on the first line the count goes on: N again
        {56, 8, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Go(c.drive == 2 ? "A:\\" : "C:\\");
        popup_seen_.clear();
        if (c.drive == 0xFF) Script({ClickStep(c.x, c.y), ReleaseStep(c.x, c.y), KeyStep(KeyEsc)});
        else Script({ClickStep(c.x, c.y), ReleaseStep(c.x, c.y)});
        ChooseDrive();
        EXPECT_EQ(platform::dos::Files().CurrentDrive(), c.drive == 0xFF ? 2 : c.drive);
        if (c.drive == 0xFF) {
            EXPECT_EQ(popup_seen_, (std::vector<bool>{true, true}));
        }
        FlushInput();
    }
}

TEST_F(DirectoriesTest, ADriveWhoseDirectoryIsGoneSettlesAtItsRoot) {
    c_.Dir("gone");
    platform::dos::Files().ChangeDirectory("C:\\GONE");
    std::filesystem::remove_all(c_.Path("gone"));
    Go("A:\\");
    Script({KeyStep(KeyC)});
    ChooseDrive();
    EXPECT_EQ(browserDirectory.view(), "C:\\");
    EXPECT_EQ(Current(), "C:\\");
}

TEST_F(DirectoriesTest, ADriveThatCannotSettleGivesTheOldOneBack) {
    Go("A:\\");
    std::filesystem::remove_all(c_.root());  // the host directory behind C is gone
    Script({KeyStep(KeyC)});
    ChooseDrive();
    EXPECT_EQ(platform::dos::Files().CurrentDrive(), 0);
    EXPECT_EQ(browserDirectory.view(), "A:\\");
}

}  // namespace
}  // namespace kobri
