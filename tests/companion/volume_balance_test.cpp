// The volume-balance file on real files: the dialog the tune's state calls for, its
// answers, the line appended or replaced with every other byte of the file kept, and the
// file whole whatever happens to the rewrite.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "companion/balance_file.h"
#include "companion/volume_balance.h"
#include "config/configuration.h"
#include "core/ems_store.h"
#include "core/input.h"
#include "display/text_screen.h"
#include "driver/polling.h"
#include "test_machine.h"

namespace kobri {
namespace {

using platform::dos::DosError;

// Keyboard scan codes of the PC-98. ESC is zero there, so a scan code of zero is a real key and
// not the lack of one.
constexpr uint8_t ScanY = 0x15, ScanN = 0x2E, ScanReturn = 0x1C, ScanEsc = 0x00;

// What the user does while the dialog waits.
struct Answer {
    const char* what;
    // Called from an idle task while the command is still waiting, so it puts input in the queue
    // and does not call the program.
    std::function<void(platform::HostInputSink&)> act;
};

// The scan code is captured by copy because the action runs long after this function has returned.
Answer KeyAnswer(const char* what, uint8_t scan) {
    return {what, [scan](platform::HostInputSink& in) { in.OnKey({scan, 0, 0}); }};
}
// Column and row are text cells, in the same coordinates as DialogCell.
Answer ClickAnswer(const char* what, int column, int row, bool left = true, bool right = false) {
    return {what, [=](platform::HostInputSink& in) { in.OnMouse({column, row, left, right}); }};
}

// SetUp leaves a playing tune, polled volumes and a VOL directory without a balance file; a test
// writes the file it needs and calls Record. What the dialog looked like is then in dialog_, and
// what became of the file is read from the host's directory.
class VolumeBalanceTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::CompanionMachine(); }
    void SetUp() override {
        MachineTest::SetUp();
        EmsAllocate(2, core_state.screen_handle);
        InstallMouse();
        RemoveMouse();
        SetMouseBottom(24);
        InstallMouse();
        a_.Dir("VOL");
        // The variable names the file itself and not a directory. The file need not exist, but its
        // directory must, which is why VOL is made first.
        dos().SetVariable("PMDVOL", "A:\\VOL\\PMD.VOL");
        LoadTune(64, "SONG.M");
        // Four different values show the order in the entry; they stand in the expected lines as
        // 12;34;5;0.
        SetVolumes({12, 34, 5, 0});
        // A filled background makes it visible when the dialog draws outside its box or leaves
        // something behind.
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 80; ++x) PutCell(static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0x04E1, '.');
    }
    // The four volume-down values as the last poll took them.
    void SetVolumes(std::array<uint8_t, 4> v) {
        // The values lie in four successive bytes of the driver's work area, from 78h to 7Bh. The
        // command uses the program's polled copy, so without the poll below it would write the old
        // ones.
        for (uint16_t k = 0; k < 4; ++k) Work(static_cast<uint16_t>(0x78 + k)) = v[k];
        PollDriver();
    }
    // Runs the command; `answer` acts once the dialog has been waiting a while, after
    // the screen it shows is kept in `dialog_`.
    void Record(const Answer& answer) {
        // The idle task holds copies of what it captures; the shared pointers let it and this call
        // see the same counter and flag.
        auto waited = std::make_shared<int>(0);
        auto done = std::make_shared<bool>(false);
        const int task = machine().AddIdleTask([this, waited, done, answer] {
            // The first 49 turns pass without action and the 50th answers. The flag then keeps the
            // task quiet, so there is one answer to a command.
            if (*done || ++*waited < 50) return;
            *done = true;
            // Copied before the input goes in, because the screen under the dialog has been put
            // back by the time the command returns.
            dialog_ = Screen();
            answer.act(system().input());
        });
        RecordVolumeBalance();
        // The task refers to this fixture and would go on running in later waits.
        machine().RemoveIdleTask(task);
        // Let go of whatever was pressed, as the main loop's flush would wait for.
        system().input().OnMouse({0, 0, false, false});
        // Stays false when the command returned without waiting as long as 50 idle turns, which is
        // how the tests see that no dialog came up.
        answered_ = *done;
    }
    std::vector<uint16_t> Screen() {
        std::vector<uint16_t> cells;
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 80; ++x) cells.push_back(Cell(x, y));
        return cells;
    }
    // Cells are stored row by row, so (13,7) is element 7 * 80 + 13 = 573. Valid only after a
    // Record that was answered; before that the vector is empty.
    uint16_t DialogCell(int x, int y) const { return dialog_[static_cast<size_t>(y * 80 + x)]; }
    std::string DialogText(int x, int y, int n) const {
        std::string s;
        // The low byte is the character for single-byte text only; double-width characters are
        // compared through DialogCell.
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(DialogCell(x + i, y) & 0xFF));
        return s;
    }
    std::string Balance() { return a_.Read("VOL/PMD.VOL"); }
    std::vector<std::string> VolDirectory() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(a_.Path("VOL")))
            names.push_back(e.path().filename().string());
        // The order of a directory iterator is unspecified, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Keeps the picture of the last answered dialog; a command that shows none does not clear it.
    std::vector<uint16_t> dialog_;
    bool answered_ = false;
};

// None of these lines belongs to SONG, so adding a SONG line is what makes the tune registered.
constexpr const char* Others = "; balance of my tunes\r\nOPENING;1;2;3;4;\r\nLONGNAME;9;9;9;9;\r\n";

TEST_F(VolumeBalanceTest, TheAnswersAndWhatTheyDoToTheFile) {
    struct Case {
        const char* what;
        const char* before;  // nullptr: no file
        Answer answer;
        const char* after;   // nullptr: no file
    };
    // LAST follows the tune's entry so that a line replaced in its place can be told from one
    // removed and appended at the end. The cases hold pointers into these strings, which therefore
    // must outlive them.
    const std::string registered = std::string(Others) + "SONG;0;0;0;0;\r\nLAST;1;1;1;1;\r\n";
    const std::string replaced = std::string(Others) + "SONG;12;34;5;0;\r\nLAST;1;1;1;1;\r\n";
    const std::string appended = std::string(Others) + "SONG;12;34;5;0;\r\n";
    // "(Yes/No)" starts at column 28, so Yes covers 29 to 31 and the cells on either side count as
    // no. It stands on row 9 for an unregistered tune and on row 10 for a registered one, whose
    // box has an extra line. Entries that are written end in CR LF even where the old line ended
    // in a bare LF or in nothing.
    const std::vector<Case> cases = {
        {"not registered, Y appends", Others, KeyAnswer("Y", ScanY), appended.c_str()},
        {"not registered, RETURN appends", Others, KeyAnswer("RETURN", ScanReturn), appended.c_str()},
        {"not registered, a click on Yes appends", Others, ClickAnswer("Yes", 29, 9), appended.c_str()},
        {"the last cell of Yes", Others, ClickAnswer("s of Yes", 31, 9), appended.c_str()},
        {"N changes nothing", Others, KeyAnswer("N", ScanN), Others},
        {"another key changes nothing", Others, KeyAnswer("ESC", ScanEsc), Others},
        {"a click beside Yes changes nothing", Others, ClickAnswer("(", 28, 9), Others},
        {"a click after Yes changes nothing", Others, ClickAnswer("/", 32, 9), Others},
        {"a click on the wrong row changes nothing", Others, ClickAnswer("row 10", 30, 10), Others},
        {"a right click on Yes changes nothing", Others, ClickAnswer("right", 30, 9, false, true), Others},
        {"registered, Y rewrites the line in its place", registered.c_str(), KeyAnswer("Y", ScanY),
         replaced.c_str()},
        {"registered, a click on Yes on row 10", registered.c_str(), ClickAnswer("Yes", 30, 10), replaced.c_str()},
        {"registered, a click on row 9 changes nothing", registered.c_str(), ClickAnswer("row 9", 30, 9),
         registered.c_str()},
        {"registered, N changes nothing", registered.c_str(), KeyAnswer("N", ScanN), registered.c_str()},
        {"an empty file gets the entry", "", KeyAnswer("Y", ScanY), "SONG;12;34;5;0;\r\n"},
        {"a missing file is created on yes", nullptr, KeyAnswer("Y", ScanY), "SONG;12;34;5;0;\r\n"},
        {"a missing file stays missing on no", nullptr, KeyAnswer("N", ScanN), nullptr},
        {"a last line without CR LF is not joined", "A;1;1;1;1;", KeyAnswer("Y", ScanY),
         "A;1;1;1;1;\r\nSONG;12;34;5;0;\r\n"},
        {"the entry goes before a closing 1Ah", "A;1;1;1;1;\r\n\x1A", KeyAnswer("Y", ScanY),
         "A;1;1;1;1;\r\nSONG;12;34;5;0;\r\n\x1A"},
        {"every entry of the tune is replaced, in any case", "song;1;1;1;1;\nX;2;2;2;2;\r\nSONG;3;3;3;3;",
         KeyAnswer("Y", ScanY), "SONG;12;34;5;0;\r\nX;2;2;2;2;\r\nSONG;12;34;5;0;\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears away the file of the case before, so that nullptr really means no file; removing
        // one that is not there is no error.
        std::filesystem::remove(a_.Path("VOL/PMD.VOL"));
        if (c.before) a_.File("VOL/PMD.VOL", c.before);
        Record(c.answer);
        // Shows that a dialog did wait; without this the cases that expect no change would pass
        // even if the command did nothing.
        EXPECT_TRUE(answered_);
        if (c.after) EXPECT_EQ(Balance(), c.after);
        else EXPECT_FALSE(a_.Exists("VOL/PMD.VOL"));
        // No temporary is left beside it.
        for (const std::string& name : VolDirectory()) EXPECT_EQ(name, "PMD.VOL");
    }
}

TEST_F(VolumeBalanceTest, TheDialogsAsTheyStandAndTheScreenAfter) {
    const std::vector<uint16_t> before = Screen();
    a_.File("VOL/PMD.VOL", Others);
    Record(KeyAnswer("N", ScanN));
    // Not registered: the box (13,7)-(36,10), "SONGを" and the prompt.
    EXPECT_EQ(DialogCell(13, 7), 0x009C);
    EXPECT_EQ(DialogCell(36, 7), 0x009D);
    EXPECT_EQ(DialogCell(13, 10), 0x009E);
    EXPECT_EQ(DialogCell(36, 10), 0x009F);
    EXPECT_EQ(DialogCell(20, 10), 0x0095);
    EXPECT_EQ(DialogCell(13, 8), 0x0096);
    EXPECT_EQ(DialogCell(37, 8), '.');  // outside the box
    EXPECT_EQ(DialogCell(20, 11), '.');
    EXPECT_EQ(DialogText(14, 8, 4), "SONG");
    EXPECT_EQ(DialogCell(18, 8), 0x7204);  // を, JIS 2472h
    // The mark fills cells 18 and 19, and the rest of the row inside the box is blanked, so no
    // point of the background shows through.
    EXPECT_EQ(DialogCell(20, 8), 0x0020);
    // Seven double-width characters from column 14 end at 27, the eight of "(Yes/No)" run from 28
    // to 35, and the border stands at 36.
    EXPECT_EQ(DialogCell(14, 9), 0x5025);  // 登, JIS 4550h
    EXPECT_EQ(DialogCell(26, 9), 0x2901);  // ？, JIS 2129h
    EXPECT_EQ(DialogText(28, 9, 8), "(Yes/No)");
    EXPECT_EQ(Screen(), before);  // restored whatever the answer

    // A double-width character across the box's right edge: its right half goes with it.
    PutCell(36, 9, 0x04E1, 0x2422);
    const std::vector<uint16_t> with_kanji = Screen();
    a_.File("VOL/PMD.VOL", std::string(Others) + "SONG;1;1;1;1;\r\n");
    Record(KeyAnswer("ESC", ScanEsc));
    EXPECT_EQ(DialogCell(36, 9), 0x0096);
    // The character covered cells 36 and 37. The border overwrites its left half, so the right
    // half is blanked although it lies outside the box, and restoring the screen has to reach that
    // column too.
    EXPECT_EQ(DialogCell(37, 9), 0x0020);
    EXPECT_EQ(Screen(), with_kanji);
    // Registered: the box to row 11, "SONGは", the notice, the prompt on row 10.
    EXPECT_EQ(DialogCell(13, 11), 0x009E);
    EXPECT_EQ(DialogCell(36, 11), 0x009F);
    EXPECT_EQ(DialogCell(13, 10), 0x0096);
    EXPECT_EQ(DialogCell(18, 8), 0x4F04);  // は, JIS 244Fh
    EXPECT_EQ(DialogCell(14, 9), 0x3904);  // す, JIS 2439h
    // The notice has eleven double-width characters, so the last begins at 14 + 10 * 2 = 34 and
    // ends just before the border.
    EXPECT_EQ(DialogCell(34, 9), 0x3904);  // the last す of すでに登録してあります
    EXPECT_EQ(DialogCell(14, 10), 0x5025);
    EXPECT_EQ(DialogText(28, 10, 8), "(Yes/No)");
}

TEST_F(VolumeBalanceTest, KeysOfNames) {
    struct Case {
        const char* music;
        const char* before;
        const char* after_yes;
        uint16_t mark;  // row 8's mark after the key: は registered, を not
        // Width of the key on row 8; the mark follows it at column 14 + key_cells, 18 for SONG.
        int key_cells;
    };
    const uint16_t wa = 0x4F04, wo = 0x7204;
    // A tune called BALANCE is entered as "*", in any case and with either extension, and a line
    // that begins with BALANCE is not its entry. The key ends at the first point, so SONG.V2.M is
    // SONG, unlike the karaoke name, which is cut at the last. An entry matches on its whole first
    // field: "SONGS" and "SONG " with a blank are other tunes.
    const std::vector<Case> cases = {
        {"BALANCE.M", "BALANCE;1;1;1;1;\r\n", "BALANCE;1;1;1;1;\r\n*;12;34;5;0;\r\n", wo, 1},
        {"balance.m2", "*;1;1;1;1;\r\n", "*;12;34;5;0;\r\n", wa, 1},
        // A one-letter name inside other tunes' lines is not their entry.
        {"A.M", "AB;1;1;1;1;\r\nXAX;2;2;2;2;\r\n; A\r\n", "AB;1;1;1;1;\r\nXAX;2;2;2;2;\r\n; A\r\nA;12;34;5;0;\r\n",
         wo, 1},
        {"SONG.V2.M", "SONG.V2;1;1;1;1;\r\n", "SONG.V2;1;1;1;1;\r\nSONG;12;34;5;0;\r\n", wo, 4},
        {"SONG.M", "SONGS;1;1;1;1;\r\nSONG ;2;2;2;2;\r\n", "SONGS;1;1;1;1;\r\nSONG ;2;2;2;2;\r\nSONG;12;34;5;0;\r\n",
         wo, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.music);
        LoadTune(64, c.music);
        a_.File("VOL/PMD.VOL", c.before);
        Record(KeyAnswer("Y", ScanY));
        EXPECT_EQ(DialogCell(14 + c.key_cells, 8), c.mark);
        EXPECT_EQ(Balance(), c.after_yes);
    }
}

TEST_F(VolumeBalanceTest, NothingWithoutPmdvolOrWithoutMusic) {
    a_.File("VOL/PMD.VOL", Others);
    const std::vector<uint16_t> before = Screen();
    dos().UnsetVariable("PMDVOL");
    Record(KeyAnswer("Y", ScanY));
    EXPECT_FALSE(answered_);  // no dialog waited for an answer
    EXPECT_EQ(Screen(), before);
    dos().SetVariable("PMDVOL", "");
    Record(KeyAnswer("Y", ScanY));
    EXPECT_FALSE(answered_);
    // The variable is good again, so only the missing name of the tune can stop the command now.
    dos().SetVariable("PMDVOL", "A:\\VOL\\PMD.VOL");
    driver_core().SetFileName("");
    Record(KeyAnswer("Y", ScanY));
    EXPECT_FALSE(answered_);
    EXPECT_EQ(Screen(), before);
    EXPECT_EQ(Balance(), Others);
}

TEST_F(VolumeBalanceTest, TheVolumesAreThePolledOnes) {
    a_.File("VOL/PMD.VOL", "");
    // 255 is the largest value a byte holds and must come out as an unsigned number.
    SetVolumes({255, 0, 100, 7});
    Work(0x78) = 1;  // changed after the last poll: not taken
    Record(KeyAnswer("Y", ScanY));
    EXPECT_EQ(Balance(), "SONG;255;0;100;7;\r\n");
}

TEST_F(VolumeBalanceTest, OtherLinesComeOutByteForByte) {
    // Long lines, bare LF, CR inside a line, NUL and binary bytes, double-byte text, and
    // bytes after a 1Ah: all the user's, all kept.
    const std::string others = std::string(300, 'L') + ";1;\r\n" + "BARE;1;1;1;1;\n" + "C\rR;2;\r\n" +
                               std::string("N\0L;3;\r\n", 8) + "\xFF\xFE\x81;\r\n" + "\x95\x5C;4;\r\n";
    // The other lines stand on both sides of the entry, so copying is tested before and after it.
    // The 1Ah ends the list: the SONG line behind it is not an entry and stays as it is.
    a_.File("VOL/PMD.VOL", others + "SONG;1;1;1;1;\r\n" + others + "\x1A" "SONG;9;9;9;9;\r\n");
    Record(KeyAnswer("Y", ScanY));
    EXPECT_EQ(Balance(), others + "SONG;12;34;5;0;\r\n" + others + "\x1A" "SONG;9;9;9;9;\r\n");
}

TEST_F(VolumeBalanceTest, AHundredThousandLines) {
    std::string before, after;
    for (int i = 0; i < 100000; ++i) {
        // The entry stands in the middle of about 2 MB, so the lines after it must be carried over
        // in full as well.
        const std::string line = i == 54321 ? "SONG;1;1;1;1;\r\n" : "TUNE" + std::to_string(i) + ";1;2;3;4;\r\n";
        before += line;
        after += i == 54321 ? "SONG;12;34;5;0;\r\n" : line;
    }
    a_.File("VOL/PMD.VOL", before);
    Record(KeyAnswer("Y", ScanY));
    EXPECT_EQ(Balance(), after);
}

TEST_F(VolumeBalanceTest, ARewriteStoppedBeforeTheRenameLeavesTheFileWhole) {
    const std::string old = std::string(Others) + "SONG;1;1;1;1;\r\n";
    a_.File("VOL/PMD.VOL", old);
    // The rewrite's first step alone, as a crash between the two would leave it.
    Text<255> temporary;
    // The path chosen for the temporary comes back in the last argument; the balance file is not
    // touched by this step.
    ASSERT_EQ(WriteBalanceTemporary("A:\\VOL\\PMD.VOL", "SONG", "SONG;7;7;7;7;", false, temporary), DosError::None);
    EXPECT_EQ(Balance(), old);
    const std::vector<std::string> names = VolDirectory();
    ASSERT_EQ(names.size(), 2u);
    // The temporary's name is not fixed, so it may sort before or after PMD.VOL.
    const std::string left = names[0] == "PMD.VOL" ? names[1] : names[0];
    EXPECT_EQ(a_.Read("VOL/" + left), std::string(Others) + "SONG;7;7;7;7;\r\n");
    // It lies in the directory of the file it will replace, and so on the same file system, where
    // a rename swaps the files in one step.
    EXPECT_EQ(temporary.view(), "A:\\VOL\\" + left);
    // The next command works beside the leftover and leaves it alone.
    Record(KeyAnswer("Y", ScanY));
    EXPECT_EQ(Balance(), std::string(Others) + "SONG;12;34;5;0;\r\n");
    EXPECT_EQ(VolDirectory().size(), 2u);
    EXPECT_EQ(a_.Read("VOL/" + left), std::string(Others) + "SONG;7;7;7;7;\r\n");
}

TEST_F(VolumeBalanceTest, AFullDiskLeavesTheOldFileAndNoTemporary) {
    std::string old = std::string(Others);
    // About 37 KB in all, so a limit of 4 KB is hit in the middle of the writing.
    for (int i = 0; i < 2000; ++i) old += "TUNE" + std::to_string(i) + ";1;2;3;4;\r\n";
    old += "SONG;1;1;1;1;\r\n";
    a_.File("VOL/PMD.VOL", old);
    // A child process whose files may not grow past 4 KB: the disk is full for it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default the signal ends the process when a file outgrows its limit. Ignored, the
        // write fails with an error instead, which the rewrite has to notice.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const DosError e = RewriteBalanceFile("A:\\VOL\\PMD.VOL", "SONG", "SONG;7;7;7;7;", false);
        // _exit leaves without running the exit handlers the child has inherited from the test
        // program. The code is 1 when the rewrite claims success, so 0 is the outcome wanted.
        _exit(e == DosError::None ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the rewrite reported success";
    EXPECT_EQ(Balance(), old);
    // The half-written temporary must be removed by the rewrite that failed.
    EXPECT_EQ(VolDirectory(), std::vector<std::string>{"PMD.VOL"});
}

TEST_F(VolumeBalanceTest, TheFileKeepsItsPermissionsAndALinkTheFileItNames) {
    a_.File("VOL/PMD.VOL", "SONG;1;1;1;1;\r\n");
    chmod(a_.Path("VOL/PMD.VOL").c_str(), 0600);
    Record(KeyAnswer("Y", ScanY));
    struct stat st {};
    ASSERT_EQ(stat(a_.Path("VOL/PMD.VOL").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // PMDVOL naming a link, beside its file or into another directory: the file the link
    // names is rewritten (its temporary beside it, gone after), the link stays a link.
    struct Case {
        std::string target, link_text;
    } cases[] = {{"VOL/REAL.VOL", "REAL.VOL"}, {"KEEP/REAL.VOL", "../KEEP/REAL.VOL"}};
    for (const Case& c : cases) {
        a_.File(c.target, "OTHER;2;2;2;2;\r\nSONG;1;1;1;1;\r\n");
        chmod(a_.Path(c.target).c_str(), 0640);
        std::filesystem::remove(a_.Path("VOL/PMD.VOL"));
        std::filesystem::create_symlink(c.link_text, a_.Path("VOL/PMD.VOL"));
        Record(KeyAnswer("Y", ScanY));
        EXPECT_TRUE(std::filesystem::is_symlink(a_.Path("VOL/PMD.VOL"))) << c.target;
        EXPECT_EQ(std::filesystem::read_symlink(a_.Path("VOL/PMD.VOL")).string(), c.link_text);
        EXPECT_EQ(a_.Read(c.target), "OTHER;2;2;2;2;\r\nSONG;12;34;5;0;\r\n") << c.target;
        ASSERT_EQ(stat(a_.Path(c.target).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << c.target;
        const std::string directory = std::filesystem::path(a_.Path(c.target)).parent_path().string();
        for (const auto& e : std::filesystem::directory_iterator(directory))
            EXPECT_TRUE(e.path().filename() == "REAL.VOL" || e.path().filename() == "PMD.VOL") << e.path();
    }
    // A link out of every drive, or one that points nowhere: nothing is written through
    // it, and it is not replaced either.
    // The error file says so.
    testing::HostTree outside;
    outside.File("THEIRS.VOL", "SONG;1;1;1;1;\r\n");
    start_up_environment.program_directory = std::string_view("A:\\");
    for (const std::string& target : {outside.Path("THEIRS.VOL"), outside.Path("NONE.VOL")}) {
        std::filesystem::remove(a_.Path("VOL/PMD.VOL"));
        std::filesystem::create_symlink(target, a_.Path("VOL/PMD.VOL"));
        std::filesystem::remove(a_.Path("KOBRI.ERR"));
        Record(KeyAnswer("Y", ScanY));
        EXPECT_TRUE(std::filesystem::is_symlink(a_.Path("VOL/PMD.VOL"))) << target;
        EXPECT_EQ(outside.Read("THEIRS.VOL"), "SONG;1;1;1;1;\r\n");
        EXPECT_FALSE(outside.Exists("NONE.VOL"));
        EXPECT_EQ(a_.Read("KOBRI.ERR"), std::string(BalanceFileMessage) + "A:\\VOL\\PMD.VOL\r\n") << target;
    }
}

TEST_F(VolumeBalanceTest, AReadOnlyFileIsNotReplaced) {
    a_.File("VOL/PMD.VOL", "SONG;1;1;1;1;\r\n");
    // Renaming over a file needs write permission for the directory, not for the file, so the mode
    // alone would not stop the replacement; the command has to respect it itself.
    chmod(a_.Path("VOL/PMD.VOL").c_str(), 0444);
    Record(KeyAnswer("Y", ScanY));
    EXPECT_EQ(Balance(), "SONG;1;1;1;1;\r\n");
    EXPECT_EQ(VolDirectory(), std::vector<std::string>{"PMD.VOL"});
}

// These tests call the DOS file functions directly and need no more than one drive.
class BalanceFileTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().Drives({{'A', a_.root()}}); }
};

TEST_F(BalanceFileTest, TemporariesAreNewFilesOfTheirOwn) {
    const testing::HostTree& tree = a_;
    platform::dos::DosFiles& files = system().files();
    std::vector<std::string> names;
    // The files stay on the disk, so each new name has to differ from those already there.
    for (int i = 0; i < 20; ++i) {
        Text<255> path;
        uint16_t handle = 0;
        ASSERT_EQ(files.CreateTemporary("A:\\", path, handle), DosError::None);
        files.Close(handle);
        names.push_back(path.str());
    }
    std::sort(names.begin(), names.end());
    // unique finds only neighbours that are equal, which is why the names are sorted first.
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    struct stat st {};
    // Dropping the three characters "A:\" leaves the name to look up in the host directory.
    ASSERT_EQ(stat((tree.root() + "/" + names[0].substr(3)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);  // the user's alone while it is written
    // A name that stands (a link to elsewhere included) is never created over.
    std::filesystem::create_symlink("/nonexistent-target", tree.Path("LINK.VOL"));
    uint16_t handle = 0;
    // The link's target does not exist, so a check that follows links would take the name for free
    // and create a file elsewhere.
    EXPECT_NE(files.CreateNew("A:\\LINK.VOL", handle), DosError::None);
    tree.File("KEEP.VOL", "mine");
    EXPECT_NE(files.CreateNew("A:\\KEEP.VOL", handle), DosError::None);
    EXPECT_EQ(tree.Read("KEEP.VOL"), "mine");
}

}  // namespace
}  // namespace kobri
