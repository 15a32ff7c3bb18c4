// Moving between directories and drives on real host trees: the parent with the cursor
// on the directory left, entering, failures that settle in the nearest directory, and the
// drive pop-up by key and by mouse.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>

#include "browser/directories.h"
#include "browser/file_list.h"
#include "browser_fixture.h"
#include "config/configuration.h"
#include "config/directories.h"
#include "platform/dos.h"

namespace kobri {
namespace {

using platform::dos::DosError;

constexpr uint8_t KeyEsc = 0x00, KeyReturn = 0x1C, KeyA = 0x1D, KeyB = 0x2D, KeyC = 0x2B;

class DirectoriesTest : public testing::BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        SetUpEnvironment();
    }
    void Go(std::string_view directory) {
        platform::dos::SelectDisk(static_cast<uint8_t>(directory[0] - 'A'));
        ASSERT_EQ(platform::dos::ChangeDirectory(directory), DosError::None);
        browserDirectory = directory;
    }
    std::string Current() {
        Text<255> path;
        platform::dos::GetCurrentDirectory(0, path);
        return std::string(1, static_cast<char>('A' + platform::dos::CurrentDrive())) + ":\\" + path.str();
    }
    std::string CursorName() { return EntryAt(list_cursor.column, list_cursor.top + list_cursor.row_in_page).name.str(); }
    // Feeds the drive pop-up; `seen` records whether the pop-up was on screen at each poll.
    void Feed(std::deque<pending::InputPoll> polls) {
        polls_ = std::move(polls);
        pending::input_source = [this] {
            popup_seen_.push_back(ScreenText(15, 8, 6) == "A: B: ");
            if (polls_.empty()) {
                ADD_FAILURE() << "the pop-up asked for more input";
                return pending::InputPoll{.key_available = true, .scan_code = KeyEsc};
            }
            auto p = polls_.front();
            polls_.pop_front();
            return p;
        };
    }
    static pending::InputPoll Key(uint8_t scan) { return {.key_available = true, .scan_code = scan}; }
    static pending::InputPoll Click(uint8_t x, uint8_t y) {
        return {.left_button = true, .mouse_column = x, .mouse_row = y};
    }

    std::deque<pending::InputPoll> polls_;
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
    EXPECT_NE(ChangeFlags & DirectoryChangedFlag, 0);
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
    EnterDirectory("MUSIC       ");
    EXPECT_EQ(browserDirectory.view(), "A:\\MUSIC");
    EXPECT_EQ(Current(), "A:\\MUSIC");
    EXPECT_EQ(EntryAt(0, 0).name.view(), ParentLabel);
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
    platform::dos::ChangeDirectory("C:\\TUNES");  // C's own current directory
    Go("A:\\");
    Feed({Key(KeyB), Key(KeyC)});  // B does not exist: the pop-up stays open
    ChooseDrive();
    EXPECT_EQ(popup_seen_, (std::vector<bool>{true, true}));
    EXPECT_EQ(browserDirectory.view(), "C:\\TUNES");
    EXPECT_EQ(platform::dos::CurrentDrive(), 2);
    EXPECT_NE(ScreenText(15, 8, 6), "A: B: ");  // the screen came back
    EXPECT_EQ(list_cursor.top, 0);
}

TEST_F(DirectoriesTest, TheDrivePopUpCancels) {
    struct Case {
        const char* title;
        pending::InputPoll poll;
    };
    const Case cases[] = {
        {"ESC", Key(KeyEsc)},
        {"a key that is not a letter", Key(KeyReturn)},
        {"the right button", {.right_button = true, .mouse_column = 20, .mouse_row = 8}},
        {"left of the labels", Click(14, 8)},
        {"above the labels", Click(20, 7)},
        {"past Z", Click(54, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Go("C:\\");
        Feed({c.poll});
        ChooseDrive();
        EXPECT_EQ(platform::dos::CurrentDrive(), 2);
        EXPECT_EQ(browserDirectory.view(), "C:\\");
    }
}

TEST_F(DirectoriesTest, TheDrivePopUpByMouse) {
    struct Case {
        uint8_t x, y;
        uint8_t drive;  // 0 = A
    };
    const Case cases[] = {
        {15, 8, 0},  // the letter A
        {16, 8, 0},  // its colon
        {17, 8, 0},  // the blank after it
        {21, 8, 2},  // C
        {15, 9, 0xFF},  // N: absent, then ESC
    };
    for (const Case& c : cases) {
        Go("C:\\");
        if (c.drive == 0xFF) Feed({Click(c.x, c.y), Key(KeyEsc)});
        else Feed({Click(c.x, c.y)});
        ChooseDrive();
        EXPECT_EQ(platform::dos::CurrentDrive(), c.drive == 0xFF ? 2 : c.drive) << int(c.x) << "," << int(c.y);
    }
}

TEST_F(DirectoriesTest, ADriveWhoseDirectoryIsGoneSettlesAtItsRoot) {
    c_.Dir("gone");
    platform::dos::ChangeDirectory("C:\\GONE");
    std::filesystem::remove_all(c_.Path("gone"));
    Go("A:\\");
    Feed({Key(KeyC)});
    ChooseDrive();
    EXPECT_EQ(browserDirectory.view(), "C:\\");
    EXPECT_EQ(Current(), "C:\\");
}

TEST_F(DirectoriesTest, ADriveThatCannotSettleGivesTheOldOneBack) {
    Go("A:\\");
    std::filesystem::remove_all(c_.root());  // the host directory behind C is gone
    Feed({Key(KeyC)});
    ChooseDrive();
    EXPECT_EQ(platform::dos::CurrentDrive(), 0);
    EXPECT_EQ(browserDirectory.view(), "A:\\");
    (void)KeyA;
}

}  // namespace
}  // namespace kobri
