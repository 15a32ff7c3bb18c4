// The title listing on real files: the results file created, appended to and left alone,
// the document found, the editor's command tail, and the cases of the names that are
// empty. The interpreter is a recorder (as in the child-program tests); the driver is the
// in-process one, with the tune's memos set by the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/child_programs.h"
#include "commands/title_listing.h"
#include "config/browser_directory.h"
#include "config/configuration.h"
#include "core/program_state.h"
#include "display/standard_output.h"
#include "display/status_panel.h"
#include "driver/polling.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "roof/dispatch.h"
#include "roof/set_up.h"
#include "standin/tunes/tune_writer.h"
#include "test_machine.h"

namespace kobri {
namespace {

// Drives ListTitle with a tune loaded in the driver and checks two results: the bytes of the
// results file and the command tail handed to the interpreter. Play loads a tune, sets its memos
// and polls, and ListTitle then works from what was polled. Each run that starts the editor adds
// one tail to a shared list, which tests clear when they loop. Entry builds the exact text
// expected for one tune, so the comparisons cover blanks and line ends too.
constexpr uint8_t KeyF6 = 0x67;

class TitleListingTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::BrowserMachine().InProcessDriver().ClockStopped(); }
    void SetUp() override {
        MachineTest::SetUp();
        a_.Dir("MUSIC");
        dos().SetVariable("EDITOR", "EDIT");
        InterpreterOnDriveA();
        configuration.results_file = std::string_view("$NRESULT.TXT");
        dos().set_child_runner([this](const platform::ChildRun& run) {
            tails.push_back(run.tail);
            return 0;
        });
        WriteStandardOutput(ReturnScreenEscapes);
        platform::dos::Files().SelectDisk(0);
        ASSERT_EQ(platform::dos::Files().ChangeDirectory("A:\\MUSIC"), platform::dos::DosError::None);
        browserDirectory = std::string_view("A:\\MUSIC");
        Play("SONG.M", "Song Title   ", "Composer", "Arranger  ");
    }
    // The driver plays `name` with these memos (nullptr: the tune has none); the mirror
    // polls it.
    void Play(std::string_view name, const char* title, const char* composer, const char* arranger) {
        standin::TuneWriter w;
        w.Part(0).MeasureLength(96).Note(4, 0, 96);
        ASSERT_TRUE(driver_core().LoadMusic(w.Build(), name, true).ok);
        driver_core().SetMemoForTest(1, title ? title : "");
        driver_core().SetMemoForTest(2, composer ? composer : "");
        driver_core().SetMemoForTest(3, arranger ? arranger : "");
        PollDriver();
    }
    static std::string Entry(const std::string& name, const std::string& title, const std::string& composer,
                             const std::string& arranger) {
        return "\r\n[ " + name + " ]\r\n         Title : " + title + "\r\n         Composer : " + composer +
               "    Arranger : " + arranger + "\r\n\r\n";
    }
    std::string Results() { return a_.Read("RESULT.TXT"); }

    std::vector<std::string> tails;
};

TEST_F(TitleListingTest, TheFirstResCreatesTheFileAndTheSecondAddsNothing) {
    const std::string one = Entry("SONG.M", "Song Title", "Composer", "Arranger");
    ListTitle();
    EXPECT_EQ(Results(), one);
    ASSERT_EQ(tails.size(), 1u);
    EXPECT_EQ(tails[0], "/C EDIT A:\\RESULT.TXT");
    ListTitle();
    // The file is unchanged by the second run, yet the editor is opened again with the same tail.
    EXPECT_EQ(Results(), one);
    ASSERT_EQ(tails.size(), 2u);
    EXPECT_EQ(tails[1], "/C EDIT A:\\RESULT.TXT");
    // Another tune is added after it; and the panel is redrawn whole after each.
    Play("OTHER.M", "Other", "C2", "A2");
    ListTitle();
    EXPECT_EQ(Results(), one + Entry("OTHER.M", "Other", "C2", "A2"));
    EXPECT_EQ(ChangeFlags, RedrawEverything);
}

TEST_F(TitleListingTest, TheMemosFallBackAsTheDriverGivesThem) {
    Play("BARE.M", nullptr, nullptr, nullptr);
    ListTitle();
    // A missing title is replaced by the file name, while a missing composer or arranger becomes
    // Unknown.
    EXPECT_EQ(Results(), Entry("BARE.M", "BARE.M", "Unknown", "Unknown"));
}

TEST_F(TitleListingTest, AlreadyListedIsAnyLineHoldingTheName) {
    struct Case {
        const char* what;
        std::string before;
        bool added;
    };
    // The search is for the text SONG.M anywhere in a line, regardless of case, so SONG.MM counts
    // as a match and OTHER.M does not.
    const std::vector<Case> cases = {
        {"inside a longer name", "[ XSONG.MZ ]\r\n", false},
        {"inside a title, any case", "         Title : the song.m of songs\r\n", false},
        {"on a line after the first", "one\r\ntwo\r\n[ SONG.M ]\r\n", false},
        {"a longer extension holds it too", "[ SONG.MM ]\r\n", false},
        {"nowhere", "[ OTHER.M ]\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the whole file, so an entry added by one case cannot affect the
        // next.
        a_.File("RESULT.TXT", c.before);
        ListTitle();
        EXPECT_EQ(Results(), c.added ? c.before + Entry("SONG.M", "Song Title", "Composer", "Arranger") : c.before);
    }
}

TEST_F(TitleListingTest, TheDocumentDocBeforeTxt) {
    struct Case {
        std::vector<const char*> files;
        const char* tail;
    };
    // Paths are relative to the root of drive A. The last case creates a file X inside a directory
    // called SONG.DOC, so the name exists but is not a file.
    const std::vector<Case> cases = {
        {{"MUSIC/SONG.DOC", "MUSIC/SONG.TXT"}, "/C EDIT SONG.DOC A:\\RESULT.TXT"},
        {{"MUSIC/SONG.TXT"}, "/C EDIT SONG.TXT A:\\RESULT.TXT"},
        {{"SONG.DOC", "MUSIC/SONG.ME"}, "/C EDIT A:\\RESULT.TXT"},  // only the browser directory counts
        {{"MUSIC/SONG.DOC/X"}, "/C EDIT A:\\RESULT.TXT"},           // a directory is no document
    };
    for (const Case& c : cases) {
        for (const char* f : c.files) a_.File(f, "doc");
        tails.clear();
        ListTitle();
        ASSERT_EQ(tails.size(), 1u);
        EXPECT_EQ(tails[0], c.tail);
        // The loop takes a copy because the string is shortened: MUSIC/SONG.DOC/X becomes
        // MUSIC/SONG.DOC, and the directory goes with its content. Left in place, a document would
        // be picked up by the following cases.
        for (std::string f : c.files) {
            if (f.ends_with("/X")) f.resize(f.size() - 2);
            std::filesystem::remove_all(a_.Path(f));
        }
    }
}

TEST_F(TitleListingTest, MonthAndDayGiveAFilePerDay) {
    configuration.results_file = std::string_view("$NRES$M$D.TXT");
    // The date is read from the machine instead of being fixed, and the expected name is built
    // from it with two digits each: 1 March gives RES0301.TXT, 11 characters and the closing zero
    // in a buffer of 16.
    const platform::dos::Date today = platform::dos::GetDate();
    char name[16];
    std::snprintf(name, sizeof name, "RES%02u%02u.TXT", unsigned{today.month}, unsigned{today.day});
    ListTitle();
    EXPECT_EQ(a_.Read(name), Entry("SONG.M", "Song Title", "Composer", "Arranger"));
    EXPECT_EQ(tails.back(), std::string("/C EDIT A:\\") + name);
}

TEST_F(TitleListingTest, EmptyNames) {
    // No tune: the empty name is held by any line with text, so nothing is added...
    driver_core().SetFileName("");
    // The poll carries the emptied name into the mirror; without it the listing would still see
    // SONG.M.
    PollDriver();
    a_.File("RESULT.TXT", "my list\r\n");
    ListTitle();
    EXPECT_EQ(Results(), "my list\r\n");
    // ...but an empty file gets an entry with nothing between the brackets.
    a_.File("RESULT.TXT", "");
    ListTitle();
    // The first 8 bytes are compared: two line ends of 2 bytes each and the 4 characters of the
    // brackets with their two blanks.
    EXPECT_EQ(Results().substr(0, 8), "\r\n[  ]\r\n");
    EXPECT_EQ(tails.back(), "/C EDIT A:\\RESULT.TXT");

    // An empty RESFILE: no listing anywhere, not on the screen either; the document alone.
    Play("SONG.M", "Song Title", "Composer", "Arranger");
    a_.File("MUSIC/SONG.DOC", "doc");
    // The second setting has text but expands to nothing, so it must behave like the first.
    for (std::string_view setting : {"", "$(NO_SUCH_VARIABLE)"}) {
        configuration.results_file = setting;
        // The console is emptied first so that a Title line found below could only come from this
        // run.
        ClearConsole();
        tails.clear();
        ListTitle();
        ASSERT_EQ(tails.size(), 1u);
        EXPECT_EQ(tails[0], "/C EDIT SONG.DOC");
        EXPECT_EQ(console().find("Title :"), std::string::npos);
    }
    // The last setting of the loop is still in force, so with the document gone neither name is
    // left and the tail ends right after EDIT, without a blank.
    std::filesystem::remove(a_.Path("MUSIC/SONG.DOC"));
    tails.clear();
    ListTitle();
    EXPECT_EQ(tails.at(0), "/C EDIT");
}

TEST_F(TitleListingTest, TheEntryGoesBeforeAClosingEndOfTextByte) {
    a_.File("RESULT.TXT", "[ OLD.M ]\r\n\x1A");
    ListTitle();
    // The 1A byte is gone afterwards: the entry takes its place and no new one is written behind
    // it.
    EXPECT_EQ(Results(), "[ OLD.M ]\r\n" + Entry("SONG.M", "Song Title", "Composer", "Arranger"));
}

TEST_F(TitleListingTest, AResultsFileThatCannotBeWrittenIsReportedAndTheEditorStillOpens) {
    configuration.results_file = std::string_view("A:\\NO\\SUCH\\DIR\\RESULT.TXT");
    ListTitle();
    ASSERT_EQ(tails.size(), 1u);
    EXPECT_EQ(tails[0], "/C EDIT A:\\NO\\SUCH\\DIR\\RESULT.TXT");
    // The error line holds the expanded path and ends with a line end; the editor is given that
    // same path although the file does not exist.
    EXPECT_EQ(a_.Read("KOBRI.ERR"), std::string(ResultsFileMessage) + "A:\\NO\\SUCH\\DIR\\RESULT.TXT\r\n");
}

// On a full disk (a file-size limit on the process, RLIMIT_FSIZE, just above what the
// file holds: the entry's write stops part-way) the entry goes in whole or not at all:
// the results file is left byte for byte as it was, or not made.
TEST_F(TitleListingTest, OnAFullDiskTheEntryGoesInWholeOrNotAtAll) {
    struct Case {
        const char* what;
        bool exists;
        std::string contents;
    } cases[] = {
        {"an existing file", true, "[ OLD.M ]\r\n"},
        {"a file closed by 1Ah", true, "[ OLD.M ]\r\n\x1A"},
        {"a file without its last line end", true, "[ OLD.M ]"},
        {"no file", false, ""},
    };
    for (const Case& c : cases) {
        std::remove(a_.Path("RESULT.TXT").c_str());
        if (c.exists) a_.File("RESULT.TXT", c.contents);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);  // as the program ignores it
            const rlim_t room = c.contents.size() + 20;
            rlimit limit{room, room};
            setrlimit(RLIMIT_FSIZE, &limit);
            ListTitle();
            _exit(tails.size() == 1 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.what << ": the editor still opens";
        EXPECT_EQ(a_.Exists("RESULT.TXT"), c.exists) << c.what;
        if (c.exists) {
            EXPECT_EQ(Results(), c.contents) << c.what;
        }
        std::remove(a_.Path("KOBRI.ERR").c_str());
    }
    // With room, the same entry goes in whole.
    a_.File("RESULT.TXT", "[ OLD.M ]\r\n\x1A");
    ListTitle();
    EXPECT_EQ(Results(), "[ OLD.M ]\r\n" + Entry("SONG.M", "Song Title", "Composer", "Arranger"));
}

// The results file and the error file are never written through a link, even one that
// stays within the drive (someone else's, in a directory open to them).
TEST_F(TitleListingTest, TheResultsFileIsNeverWrittenThroughALink) {
    a_.File("OTHER/THEIRS.TXT", "their text");
    a_.File("OTHER/ERRORS.TXT", "their errors");
    std::filesystem::create_symlink(a_.Path("OTHER/THEIRS.TXT"), a_.Path("RESULT.TXT"));
    std::filesystem::create_symlink(a_.Path("OTHER/ERRORS.TXT"), a_.Path("KOBRI.ERR"));
    ListTitle();
    ASSERT_EQ(tails.size(), 1u) << "the editor still opens";
    EXPECT_EQ(a_.Read("OTHER/THEIRS.TXT"), "their text");
    EXPECT_EQ(a_.Read("OTHER/ERRORS.TXT"), "their errors");
    EXPECT_TRUE(std::filesystem::is_symlink(a_.Path("RESULT.TXT")));
    EXPECT_TRUE(std::filesystem::is_symlink(a_.Path("KOBRI.ERR")));
}

// A program directory others may write to (sticky and open to all, as /tmp): the start-up
// says so, and nothing is written there: no results file, no error file (a silent command
// goes to NUL), and what others put there is left alone.
TEST_F(TitleListingTest, NothingIsWrittenInAProgramDirectoryOthersMayWriteTo) {
    a_.File("KOBRI.CFG", "RESFILE:\r\n$NRESULT.TXT\r\n");
    a_.File("OTHER/THEIRS.TXT", "their text");
    std::filesystem::create_symlink(a_.Path("OTHER/THEIRS.TXT"), a_.Path("KOBRI.ERR"));
    ASSERT_EQ(chmod(a_.root().c_str(), 01777), 0);
    const unsigned said = ConfigurationMessagesWritten();
    LoadConfiguration();
    EXPECT_TRUE(start_up_environment.program_directory_shared);
    EXPECT_GT(ConfigurationMessagesWritten(), said) << "the start-up says so";
    std::vector<platform::ChildRun> runs;
    dos().set_child_runner([&](const platform::ChildRun& run) {
        runs.push_back(run);
        return 0;
    });
    configuration.results_file = std::string_view("$NRESULT.TXT");
    ListTitle();
    RunCommand(true, "DIR");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].tail, "/C DIR>NUL");
    EXPECT_TRUE(runs[0].error_file.empty() && runs[1].error_file.empty());
    EXPECT_FALSE(a_.Exists("RESULT.TXT"));
    EXPECT_EQ(a_.Read("OTHER/THEIRS.TXT"), "their text");
    EXPECT_TRUE(std::filesystem::is_symlink(a_.Path("KOBRI.ERR")));
    chmod(a_.root().c_str(), 0755);
    LoadConfiguration();
    EXPECT_FALSE(start_up_environment.program_directory_shared);
}

TEST_F(TitleListingTest, FSixAndTheResLabelReachIt) {
    // The row just below the last row of the list, worked out from the page size so that it
    // follows the layout.
    const uint8_t key_row = static_cast<uint8_t>(ListTopRow + pageLastRow + 1);
    DispatchKey(KeyF6);
    DispatchClick(45, key_row);
    // The key and the click each run the listing at once, without a main loop pass, so there is
    // one tail for each.
    ASSERT_EQ(tails.size(), 2u);
    EXPECT_EQ(tails[1], "/C EDIT A:\\RESULT.TXT");
}

}  // namespace
}  // namespace kobri
