// The karaoke line: where the file is looked for, and what row 11 shows as the driver's
// measure and position pass the times of its lines, through the main loop's refresh.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "companion/lyrics.h"
#include "core/program_state.h"
#include "driver/polling.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "roof/refresh_display.h"
#include "test_machine.h"

namespace kobri {
namespace {

// Both the cells read back and the longest stretch of text the row takes: a text of 70 bytes stops
// after its 64th. From column 13 the field runs to column 76.
constexpr int LyricCells = 64;

// A test writes its .KAR files into the host trees before it calls Start, because the lookup
// happens in the passes Start makes and is not repeated until new music comes. After that SetTime
// moves the driver, Pass lets the program notice, and Lyric reads the outcome back from the
// screen.
class LyricsTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::CompanionMachine(); }
    void SetUp() override {
        MachineTest::SetUp();
        // Set by hand so that the next refresh counts as the first after start-up; the two passes
        // in Start rest on that.
        ChangeFlags = StartUpFlags;
        ResetLyrics();
    }
    // One refresh of the main loop; the first after start-up does not poll.
    void Pass() { RefreshDisplay(); }
    void Passes(int n) {
        for (int i = 0; i < n; ++i) Pass();
    }
    // Row 11 from column 13, trailing blanks dropped.
    std::string Lyric() {
        // A blank row comes back as "", so the tables can use "" for nothing shown. Blanks at the
        // end of a text cannot be seen this way; tests that care about them read single cells or
        // the console output.
        std::string s = ScreenText(LyricColumn, LyricRow, LyricCells);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // The tune playing at (0, 0), its lyrics located and the first timed line read.
    void Start(std::string_view music = "SONG.M") {
        // Two passes are needed: the first after start-up does not poll, the second polls, finds
        // the tune and opens its file. The text itself is not on the row yet, even when it is due
        // at measure 0; that takes one more pass.
        LoadTune(64, music);
        SetTime(0, 0);
        Passes(2);
    }
};

// --- the lookup ------------------------------------------------------------------------

struct LookupCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> a_files;  // drive A, relative path: text
    std::vector<std::pair<const char*, const char*>> c_files;
    const char* browser;  // the current directory
    const char* pmd;      // nullptr: unset
    const char* pmdkara;
    // The name the driver reports for the tune; the name of the .KAR file is made from it.
    const char* music;
    const char* shown;  // at measure 0 after the pass that shows it; "" nothing
};

TEST_F(LyricsTest, LookupOrder) {
    const std::vector<LookupCase> cases = {
        {"browser directory before PMD", {{"SONG.KAR", "0 browser\r\n"}}, {{"PMD/SONG.KAR", "0 pmd\r\n"}}, "A:\\",
         "C:\\PMD", nullptr, "SONG.M", "browser"},
        {"PMD when the browser directory has none", {}, {{"PMD/SONG.KAR", "0 pmd\r\n"}}, "A:\\", "C:\\PMD", nullptr,
         "SONG.M", "pmd"},
        {"PMD unset: the current drive's root before PMDKARA", {{"SONG.KAR", "0 root\r\n"}, {"MUSIC/X", ""}},
         {{"KARA/SONG.KAR", "0 kara\r\n"}}, "A:\\MUSIC", nullptr, "C:\\KARA", "SONG.M", "root"},
        {"PMDKARA when the root has none", {{"MUSIC/X", ""}}, {{"KARA/SONG.KAR", "0 kara\r\n"}}, "A:\\MUSIC", nullptr,
         "C:\\KARA", "SONG.M", "kara"},
        {"PMD's elements in order, one ending in a backslash", {{"MUSIC/X", ""}},
         {{"ONE/X", ""}, {"TWO/SONG.KAR", "0 two\r\n"}}, "A:\\MUSIC", "C:\\ONE\\;C:\\TWO\\", "C:\\NONE", "SONG.M",
         "two"},
        {"an element ending in a colon is that drive's current directory", {{"MUSIC/X", ""}},
         {{"SONG.KAR", "0 drive c\r\n"}}, "A:\\MUSIC", "C:", nullptr, "SONG.M", "drive c"},
        {"a directory of the name is passed over", {{"SONG.KAR/X", ""}}, {{"PMD/SONG.KAR", "0 pmd\r\n"}}, "A:\\",
         "C:\\PMD", nullptr, "SONG.M", "pmd"},
        {"a name without a point gets .KAR", {{"SONG.KAR", "0 no point\r\n"}}, {}, "A:\\", nullptr, nullptr, "SONG",
         "no point"},
        {"a name without a point is cut to eight in front", {{"ABCDEFGH.KAR", "0 eight\r\n"}}, {}, "A:\\", nullptr,
         nullptr, "ABCDEFGHIJ", "eight"},
        {"a wildcard in the name looks for nothing", {{"SONG.KAR", "0 wild\r\n"}}, {}, "A:\\", nullptr, nullptr,
         "S*.M", ""},
        {"no file anywhere", {}, {{"PMD/OTHER.KAR", "0 other\r\n"}}, "A:\\", "C:\\PMD", "C:\\", "SONG.M", ""},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.what);
        testing::HostTree a, cdrive;
        for (const auto& [path, text] : c.a_files) a.File(path, text);
        for (const auto& [path, text] : c.c_files) cdrive.File(path, text);
        Boot(testing::MachineOptions()
                 .Drives({{'A', a.root()}, {'C', cdrive.root()}})
                 .InProcessDriver()
                 .ClockStopped()
                 .DriverWorkTaken());
        ASSERT_EQ(platform::dos::Files().ChangeDirectory(c.browser), platform::dos::DosError::None);
        if (c.pmd) dos().SetVariable("PMD", c.pmd);
        if (c.pmdkara) dos().SetVariable("PMDKARA", c.pmdkara);
        ChangeFlags = StartUpFlags;
        ResetLyrics();
        Start(c.music);
        EXPECT_EQ(lyrics.open, *c.shown != '\0');
        Pass();
        EXPECT_EQ(Lyric(), c.shown);
    }
}

TEST_F(LyricsTest, AFileThatCannotBeOpenedShowsNothingAndEndsTheLookup) {
    a_.File("SONG.KAR", "0 here\r\n");
    c_.File("PMD/SONG.KAR", "0 not looked at\r\n");
    dos().SetVariable("PMD", "C:\\PMD");
    // Every handle DOS has taken: the file is found but cannot be opened.
    std::vector<uint16_t> held;
    for (uint16_t h = 0; platform::dos::Files().Open("A:\\SONG.KAR", platform::dos::OpenMode::Read, h) ==
                         platform::dos::DosError::None;)
        held.push_back(h);
    ASSERT_FALSE(held.empty());
    Start();
    EXPECT_FALSE(lyrics.open);
    EXPECT_TRUE(lyrics.looked_up_name.empty());
    for (uint16_t h : held) platform::dos::Files().Close(h);
    Passes(3);
    EXPECT_FALSE(lyrics.open);  // looked for again only on new music
    EXPECT_EQ(Lyric(), "");
}

TEST_F(LyricsTest, AFileWithoutReadPermissionShowsNothing) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    a_.File("SONG.KAR", "0 here\r\n");
    chmod(a_.Path("SONG.KAR").c_str(), 0);
    Start();
    Pass();
    EXPECT_FALSE(lyrics.open);
    EXPECT_EQ(Lyric(), "");
}

TEST_F(LyricsTest, NoLookupWhileTheDriverIsStopped) {
    a_.File("SONG.KAR", "0 here\r\n");
    // Loaded but not playing. Three passes would be enough to find the file and show its line, two
    // as in Start and one more, so the empty row comes from the stopped driver.
    LoadTune(64, "SONG.M", false);
    Passes(3);
    EXPECT_FALSE(lyrics.open);
    EXPECT_EQ(Lyric(), "");
}

// --- what row 11 shows ------------------------------------------------------------------

struct Step {
    uint16_t measure;
    uint8_t tick;
    // Refreshes made after the move; the row is compared after the last of them.
    int passes;
    std::string shown;
};

// The steps of a case run in order over one reading of the file, so a step starts from the row and
// the file position the step before left.
struct PumpCase {
    const char* what;
    std::string file;
    std::vector<Step> steps;
};

TEST_F(LyricsTest, TheLineFollowsMeasureAndPosition) {
    // 60 letters a and ten more make 70 bytes; the first 64 end in "bcde".
    const std::string s70 = std::string(60, 'a') + "bcdefghijk";
    // Joined with 40 letters y this makes 80 bytes, of which 40 x and 24 y fit the 64 cells.
    const std::string join = std::string(40, 'x') + "\\";
    // Time codes are read character by character as value * 10 + code - 30h, so "1A" is 1 * 10 +
    // 17 = 27: nothing at measure 26, tick 95, and the text at 27. A line that begins with a blank
    // has no time and is skipped. Where a hex escape is followed by a digit or a letter from a to
    // f, the literal is split in two, or the escape would take that character in as well.
    const std::vector<PumpCase> cases = {
        {"due at its measure and tick, not before",
         "1,48 first\r\n2 second\r\n",
         {{0, 0, 1, ""}, {1, 47, 1, ""}, {1, 48, 1, "first"}, {1, 95, 1, "first"}, {2, 0, 1, "second"}}},
        {"a later measure is due whatever the tick",
         "1,90 first\r\n", {{2, 0, 1, "first"}}},
        {"a timed line without text blanks the line",
         "1 words\r\n2\r\n3 again\r\n",
         {{1, 0, 1, "words"}, {2, 0, 1, ""}, {3, 0, 1, "again"}}},
        {"a text of 70 bytes shows its first 64",
         "1 " + s70 + "\r\n", {{1, 0, 1, s70.substr(0, 64)}}},
        {"a final backslash joins the next timed line's text, its blank lost",
         "1 abc \\\r\n2 def\r\n",
         {{1, 0, 1, "abc"}, {2, 0, 1, "abcdef"}}},
        {"the join shows its first 64 bytes",
         "1 " + join + "\r\n2 " + std::string(40, 'y') + "\r\n",
         {{1, 0, 1, std::string(40, 'x')}, {2, 0, 1, std::string(40, 'x') + std::string(24, 'y')}}},
        {"a blank at the start of the next text goes with the split",
         "1 ab\\\r\n2    cd\r\n", {{2, 0, 2, "abcd"}}},
        {"lines whose times have passed are shown one per pass",
         "1 one\r\n1 two\r\n2 three\r\n",
         {{5, 0, 1, "one"}, {5, 0, 1, "two"}, {5, 0, 1, "three"}, {5, 0, 3, "three"}}},
        {"untimed lines are skipped and comment lines at the end change nothing",
         "; title\r\n\r\n1 one\r\nremark\r\n  2 not timed\r\n2 two\r\n; end\r\nmore\r\n",
         {{1, 0, 1, "one"}, {2, 0, 1, "two"}, {9, 0, 5, "two"}}},
        {"a leading minus is ignored",
         "-1,10 minus\r\n", {{1, 9, 1, ""}, {1, 10, 1, "minus"}}},
        {"tabs separate the time from the text and end it",
         "1\t\ttabbed\t \r\n", {{1, 0, 1, "tabbed"}}},
        {"letters in a time code count as their code minus 30h",
         "1A late\r\n", {{26, 95, 1, ""}, {27, 0, 1, "late"}}},
        {"bare LF lines and a 1Ah end",
         "1 one\n2 two\x1A" "3 hidden\r\n", {{1, 0, 1, "one"}, {3, 0, 3, "two"}}},
        {"control bytes are shown as blanks",
         "1 a\x1b[2Jb\x07" "c\r\n", {{1, 0, 1, "a [2Jb c"}}},
    };
    for (const PumpCase& c : cases) {
        SCOPED_TRACE(c.what);
        a_.File("SONG.KAR", c.file);
        ChangeFlags = StartUpFlags;
        ResetLyrics();
        Start();
        ASSERT_TRUE(lyrics.open);
        for (const Step& s : c.steps) {
            // The times in a table never go back, because a measure behind the last one counts as
            // new music and would start the file again.
            SetTime(s.measure, s.tick);
            Passes(s.passes);
            EXPECT_EQ(Lyric(), s.shown) << "at " << s.measure << "," << int{s.tick};
        }
        // There is no OTHER.KAR, so this pass leaves the row empty, and SONG.M is a new name when
        // the next case loads it. Without it, text left over from this case could be taken for the
        // next one's.
        LoadTune(64, "OTHER.M");  // the next case starts on new music
        Pass();
    }
}

// The position in the measure wakes the main loop only while a line waits for the
// measure now playing: a line of a later measure waits for the counter.
TEST_F(LyricsTest, ThePositionIsFollowedOnlyWhileALineIsDueInThisMeasure) {
    a_.File("SONG.KAR", "1,48 first\r\n3 second\r\n");
    Start();
    ASSERT_TRUE(lyrics.open);
    const std::vector<Step> steps = {{0, 90, 1, ""}, {1, 0, 1, ""}, {1, 48, 1, "first"}, {2, 10, 1, "first"},
                                     {3, 0, 1, "second"}};
    const bool follows[] = {false, true, false, false, false};
    for (size_t i = 0; i < steps.size(); ++i) {
        SetTime(steps[i].measure, steps[i].tick);
        Passes(steps[i].passes);
        EXPECT_EQ(Lyric(), steps[i].shown) << "at " << steps[i].measure << "," << int{steps[i].tick};
        EXPECT_EQ(LyricsFollowPosition(), follows[i]) << "at " << steps[i].measure << "," << int{steps[i].tick};
    }
}

// Following the position, the driver's notices wake the idle point only once the line's
// tick is reached: the ticks before it change nothing on screen.
TEST_F(LyricsTest, TheTicksBeforeALinesTickWakeNothing) {
    a_.File("SONG.KAR", "1,48 first\r\n3 second\r\n");
    Start();
    SetTime(1, 0);
    Pass();
    ASSERT_TRUE(LyricsFollowPosition());
    (void)machine().DriverChangeMatters();
    for (int tick = 1; tick < 48; ++tick) {
        Ticks(1);
        ASSERT_FALSE(machine().DriverChangeMatters()) << "at tick " << tick;
    }
    EXPECT_EQ(Lyric(), "");
    Ticks(1);
    EXPECT_TRUE(machine().DriverChangeMatters());
    Pass();
    EXPECT_EQ(Lyric(), "first");
}

TEST_F(LyricsTest, TheTuneLoopingBackStartsTheLyricsAgain) {
    a_.File("SONG.KAR", "1 one\r\n2 two\r\n3 three\r\n");
    Start();
    SetTime(3, 0);
    // Three lines are due at once and one is shown per pass, so three passes reach the last; the
    // fourth changes nothing.
    Passes(4);
    ASSERT_EQ(Lyric(), "three");
    // The measure goes back: new music for the poll; the line is cleared and the file
    // read from its top again.
    SetTime(0, 10);
    Pass();
    EXPECT_EQ(Lyric(), "");
    SetTime(1, 0);
    // One pass is enough here, since the pass that cleared the row has already read the first
    // timed line again.
    Pass();
    EXPECT_EQ(Lyric(), "one");
    SetTime(2, 0);
    Pass();
    EXPECT_EQ(Lyric(), "two");
}

TEST_F(LyricsTest, NewMusicClearsTheLineAndOpensItsOwnFile) {
    a_.File("SONG.KAR", "0 song\r\n");
    a_.File("OTHER.KAR", "0 other\r\n");
    Start();
    Pass();
    ASSERT_EQ(Lyric(), "song");
    LoadTune(64, "NOLYRICS.M");
    Pass();
    EXPECT_EQ(Lyric(), "");
    EXPECT_FALSE(lyrics.open);
    LoadTune(64, "OTHER.M");
    // The first pass notices the new tune and opens its file, the second shows the line.
    Passes(2);
    EXPECT_EQ(Lyric(), "other");
}

TEST_F(LyricsTest, TheSixtyFourthByteNeverSplitsADoubleByteCharacter) {
    // 63 single bytes, then a full-width character that would straddle the cut.
    const std::string text = std::string(63, 'a') + "\x82\xA0" "zz";
    a_.File("SONG.KAR", "0 " + text + "\r\n");
    Start();
    Pass();
    // The two-byte character would take bytes 64 and 65. The cut falls back to 63 bytes and the
    // last cell is filled with a blank.
    EXPECT_EQ(ScreenText(LyricColumn, LyricRow, 63), std::string(63, 'a'));
    EXPECT_EQ(Cell(LyricColumn + 63, LyricRow), 0x0020);  // a blank, not half a character
    EXPECT_EQ(Cell(LyricColumn + 64, LyricRow), 0x0020);  // the cleared column beyond
    // And a character that fits is shown whole.
    a_.File("OTHER.KAR", "0 " + std::string(62, 'a') + "\x82\xA0" "\r\n");
    LoadTune(64, "OTHER.M");
    Passes(2);
    // A cell holds the second JIS byte in its high half and the first less 20h in its low half:
    // 24h - 20h = 04h and 22h give 2204h. The right half of the character has bit 7 set as well,
    // 2284h.
    EXPECT_EQ(Cell(LyricColumn + 62, LyricRow), 0x2204);  // あ, JIS 2422h, left half
    EXPECT_EQ(Cell(LyricColumn + 63, LyricRow), 0x2284);
}

// A line that holds a PC-98 half-width double-byte character (two bytes, one cell) or a pair
// the console cannot read (its lead byte lost) still covers the whole field: the last cell
// of a full line before it does not stay.
TEST_F(LyricsTest, ALineWithFewerCellsThanBytesStillFillsTheField) {
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a half-width double-byte character (NEC row 9)", "\x85\x40" + std::string(62, 'b')},
        {"two of them", "\x85\x40\x85\x9f" + std::string(60, 'b')},
        {"a lead byte before no trail byte", "\x81" " " + std::string(62, 'b')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a_.File("SONG.KAR", "0 " + std::string(64, 'Z') + "\r\n1 " + c.text + "\r\n");
        LoadTune(64, "SONG.M");
        SetTime(0, 0);
        Passes(3);
        ASSERT_EQ(ScreenText(LyricColumn, LyricRow, 64), std::string(64, 'Z'));
        SetTime(1, 0);
        Passes(2);
        EXPECT_NE(Cell(LyricColumn + 63, LyricRow), 'Z') << "the old line's last cell";
        EXPECT_EQ(ScreenText(LyricColumn + 60, LyricRow, 4).find('Z'), std::string::npos);
        EXPECT_EQ(Cell(LyricColumn + 64, LyricRow), 0x0020);  // nothing written beyond the field
        LoadTune(64, "OTHER.M");
        Passes(2);
    }
}

TEST_F(LyricsTest, ATrailByteOfFiveCIsNoBackslash) {
    // ソ is 83h 5Ch: the line ends in that character and is not joined to the next.
    a_.File("SONG.KAR", "1 \x83\x5C\r\n2 next\r\n");
    Start();
    SetTime(1, 0);
    Pass();
    EXPECT_EQ(Cell(LyricColumn, LyricRow), 0x3D05);  // ソ, JIS 253Dh
    // Had the 5Ch been taken for a joining backslash, the row would now begin with what was left
    // of the first line.
    SetTime(2, 0);
    Pass();
    EXPECT_EQ(Lyric(), "next");
}

TEST_F(LyricsTest, ShownThroughTheConsoleAtRowElevenColumnThirteen) {
    a_.File("SONG.KAR", "0 words\r\n");
    Start();
    // Drops what Start wrote, so the console holds the output of a single pass.
    ClearConsole();
    Pass();
    // The escape sequence counts from 1, so row 11, column 13 is sent as 12;14. Five letters and
    // 59 blanks fill all 64 cells, which wipes out a longer line shown before.
    EXPECT_EQ(console(), "\x1b[12;14H" "words" + std::string(59, ' '));
}

TEST_F(LyricsTest, BadFilesNeitherCrashNorHoldUpAPass) {
    // A hundred thousand comment lines before one timed line, NUL and binary bytes, a
    // line of 300 characters (255 of it are read) and time codes with letters.
    std::string big;
    for (int i = 0; i < 100000; ++i) big += "; remark " + std::to_string(i) + "\r\n";
    big += "1 after them\r\n";
    std::string binary = "1 a\0b\xFF\xFE\x81\r\n2";
    binary += std::string("\0\0\0", 3);
    binary += "\r\n3 " + std::string(300, 'z') + "\r\n4x,y? what\r\n";
    std::string timed;
    for (int i = 0; i < 100000; ++i) timed += "5 line " + std::to_string(i) + "\r\n";
    struct Case {
        const char* what;
        std::string file;
        uint16_t measure;
        int passes;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"comments first", big, 1, 1, "after them"},
        {"binary bytes, NUL bytes, a long line", binary, 3, 3, std::string(64, 'z')},
        {"a hundred thousand timed lines, one per pass", timed, 5, 10, "line 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a_.File("SONG.KAR", c.file);
        ChangeFlags = StartUpFlags;
        ResetLyrics();
        Start();
        SetTime(c.measure, 0);
        Passes(c.passes);
        EXPECT_EQ(Lyric(), c.shown);
        LoadTune(64, "OTHER.M");
        Pass();
    }
}

// --- the pieces ---------------------------------------------------------------------------

TEST(LyricPiecesTest, TimeCodes) {
    struct Case {
        const char* code;
        uint16_t measure;
        uint16_t tick;
    };
    // Values wrap at 16 bits: 65536 becomes 0 and 65537 becomes 1. The first comma ends the
    // measure; a second one counts as a character of the tick, 2Ch - 30h = -4, so "2,3" runs 2,
    // then 16, then 163.
    constexpr std::array<Case, 9> cases = {{
        {"12", 12, 0}, {"12,34", 12, 34}, {"-7,3", 7, 3}, {"", 0, 0}, {",5", 0, 5},
        {"65536", 0, 0}, {"65537,1", 1, 1}, {"1,2,3", 1, 65535 & (2 * 10 * 10 + (',' - 0x30) * 10 + 3)},
        {"A", 17, 0},
    }};
    for (const Case& c : cases) {
        const LyricTime t = ReadLyricTime(c.code);
        EXPECT_EQ(t.measure, c.measure) << c.code;
        EXPECT_EQ(t.tick, c.tick) << c.code;
    }
}

TEST(LyricPiecesTest, BackslashesOfTheirOwn) {
    EXPECT_TRUE(EndsWithBackslash("abc\\"));
    EXPECT_TRUE(EndsWithBackslash("\\"));
    EXPECT_FALSE(EndsWithBackslash("abc"));
    EXPECT_FALSE(EndsWithBackslash(""));
    EXPECT_FALSE(EndsWithBackslash("\x95\x5C"));           // 表
    EXPECT_TRUE(EndsWithBackslash("\x95\x5C\\"));          // 表 and a backslash
    // The last byte alone does not settle it, since 5Ch is also a valid second byte. Taken in
    // characters from the front, the two pairs 95h 5Ch are used up and one 5Ch stands alone; in
    // the line below, the final 5Ch belongs to a pair.
    EXPECT_TRUE(EndsWithBackslash("a\x95\x5C\x95\x5C\\"));
    EXPECT_FALSE(EndsWithBackslash("\\\x95\x5C"));
}

TEST(LyricPiecesTest, KaraokeNames) {
    EXPECT_EQ(KaraokeName("SONG.M"), "SONG.KAR");
    EXPECT_EQ(KaraokeName("SONG.M2"), "SONG.KAR");
    // The extension begins at the last point, so a point inside the name stays.
    EXPECT_EQ(KaraokeName("A.B.M"), "A.B.KAR");
    EXPECT_EQ(KaraokeName("SONG"), "SONG.KAR");
    EXPECT_EQ(KaraokeName("ABCDEFGH.MMM"), "ABCDEFGH.KAR");
    // An empty result means there is nothing to look for. Names with a path, a drive or a wildcard
    // get it too, so a tune's name cannot lead the lookup out of the directories it searches.
    EXPECT_EQ(KaraokeName(""), "");
    EXPECT_EQ(KaraokeName("..\\X.M"), "");
    EXPECT_EQ(KaraokeName("C:X.M"), "");
    EXPECT_EQ(KaraokeName("?.M"), "");
}

}  // namespace
}  // namespace kobri
