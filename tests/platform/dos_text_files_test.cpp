// DOS text files written with TextWriter on real host files: CR LF after every line, the
// end of an existing file found (over a closing 1Ah), a buffer's worth and more, what the
// reader reads back, and a failure that sticks until Close reports it.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "host_tree.h"
#include "platform/dos.h"
#include "platform/dos_files.h"

namespace kobri {
namespace {

using namespace platform::dos;
using testing::HostTree;

// Writes text files through TextWriter and compares the bytes on the host, in places also what
// TextReader gives back. The fixture builds a DosFiles over a host tree and installs it as the
// current one, so writers and readers find it without being handed it. Output is buffered, so a
// written file is read only after Close or the writer's destructor has run, and an error may first
// show at Close.
class TextWriterTest : public ::testing::Test {
protected:
    TextWriterTest() : files_({{'A', tree_.root()}, {'C', "/"}}, tree_.root()) { SetCurrentDosFiles(&files_); }
    // The body runs before the members are destroyed, so the current pointer is cleared while
    // files_ still exists.
    ~TextWriterTest() override { SetCurrentDosFiles(nullptr); }

    std::vector<std::string> ReadBack(std::string_view path) {
        TextReader reader;
        EXPECT_EQ(reader.Open(path), DosError::None);
        std::vector<std::string> lines;
        Text<255> line;
        while (reader.ReadLine(line)) lines.push_back(line.str());
        return lines;
    }

    // Must stay before files_, whose constructor arguments call tree_.root(): members are built in
    // declaration order.
    HostTree tree_;
    DosFiles files_;
};

TEST_F(TextWriterTest, CreateEndsEveryLineWithCrLf) {
    // 23 bytes, longer than the 19 written below, so a tail left by a missing truncation would
    // show.
    tree_.File("old.txt", "what was there before\r\n");
    TextWriter writer;
    ASSERT_EQ(writer.Create("A:\\OLD.TXT"), DosError::None);
    EXPECT_EQ(writer.WriteLine("first"), DosError::None);
    EXPECT_EQ(writer.WriteLine(""), DosError::None);
    EXPECT_EQ(writer.Write("\x8b\xc8 "), DosError::None);  // 曲, then more of the same line
    EXPECT_EQ(writer.WriteLine("third"), DosError::None);
    EXPECT_EQ(writer.Close(), DosError::None);
    EXPECT_EQ(tree_.Read("old.txt"), "first\r\n\r\n\x8b\xc8 third\r\n");
    EXPECT_EQ(ReadBack("A:\\OLD.TXT"), (std::vector<std::string>{"first", "", "\x8b\xc8 third"}));
}

TEST_F(TextWriterTest, AppendWritesOnAtTheEnd) {
    struct Case {
        const char* what;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"lines", "one\r\ntwo\r\n", "one\r\ntwo\r\nnew\r\n"},
        {"a last line without its line end", "one", "onenew\r\n"},
        {"a closing end-of-text byte", "one\r\n\x1a", "one\r\nnew\r\n"},
        {"an end-of-text byte inside", "one\x1a two\r\n", "one\x1a two\r\nnew\r\n"},
        {"an empty file", "", "new\r\n"},
    };
    for (const Case& c : cases) {
        tree_.File("log.txt", c.before);
        TextWriter writer;
        ASSERT_EQ(writer.Append("LOG.TXT"), DosError::None) << c.what;
        // The result is left unchecked because a failure sticks until Close, which is checked
        // next.
        writer.WriteLine("new");
        EXPECT_EQ(writer.Close(), DosError::None) << c.what;
        EXPECT_EQ(tree_.Read("log.txt"), c.after) << c.what;
    }
}

TEST_F(TextWriterTest, AppendToAMissingFileCreatesNothing) {
    TextWriter writer;
    EXPECT_EQ(writer.Append("NONE.TXT"), DosError::FileNotFound);
    EXPECT_FALSE(writer.is_open());
    EXPECT_NE(writer.WriteLine("lost"), DosError::None);
    EXPECT_FALSE(tree_.Exists("none.txt"));
    EXPECT_FALSE(tree_.Exists("NONE.TXT"));
}

TEST_F(TextWriterTest, MoreThanABufferComesOutWhole) {
    std::string expected;
    std::vector<std::string> lines;
    TextWriter writer;
    ASSERT_EQ(writer.Create("BIG.TXT"), DosError::None);
    for (int i = 0; i < 40; ++i) {
        // Lengths run 1, 7, 13 up to 235, which stays under ReadBack's 255-character line; with
        // line ends that makes 4800 bytes, and the changing letter shows where a piece went
        // missing.
        const std::string line(static_cast<size_t>(i * 6 + 1), static_cast<char>('a' + i % 26));
        lines.push_back(line);
        expected += line + "\r\n";
        ASSERT_EQ(writer.WriteLine(line), DosError::None) << i;
    }
    ASSERT_GT(expected.size(), 2000u);
    EXPECT_EQ(writer.Close(), DosError::None);
    EXPECT_EQ(tree_.Read("BIG.TXT"), expected);
    EXPECT_EQ(ReadBack("BIG.TXT"), lines);
}

// The host's file-size limit stands in for a full disk: the write that reaches it is cut
// short, as on a disk that fills up.
TEST_F(TextWriterTest, AFullDiskFailsAndTheFailureSticks) {
    constexpr rlim_t Room = 1000;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; when it is ignored, the write past the limit returns an
    // error instead.
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    // Lowers just the soft limit, since raising a lowered hard limit again needs privileges.
    limit.rlim_cur = Room;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    TextWriter writer;
    // Results are collected here and checked after the limit and handler are restored: an ASSERT
    // that returned early would leave both in force for later tests.
    DosError created = writer.Create("FULL.TXT"), last = DosError::None;
    int lines = 0;
    // A line is 98 + 2 = 100 bytes, so ten fill the 1000; buffering can let later calls succeed
    // before the failure shows, and lines counts the failing call too.
    for (; lines < 100 && last == DosError::None; ++lines) last = writer.WriteLine(std::string(98, 'x'));
    const DosError more = writer.WriteLine("more"), closed = writer.Close();

    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(created, DosError::None);
    EXPECT_EQ(last, DosError::AccessDenied) << "after " << lines << " lines";
    EXPECT_LE(lines, 20);
    EXPECT_EQ(more, last);  // every later call says so
    EXPECT_EQ(closed, last);
    EXPECT_EQ(tree_.Read("FULL.TXT").size(), Room);
}

TEST_F(TextWriterTest, NothingIsWrittenAfterClose) {
    TextWriter writer;
    ASSERT_EQ(writer.Create("A.TXT"), DosError::None);
    writer.WriteLine("kept");
    EXPECT_EQ(writer.Close(), DosError::None);
    EXPECT_EQ(writer.WriteLine("dropped"), DosError::InvalidHandle);
    // Nothing is open and nothing failed, so a second Close is no error.
    EXPECT_EQ(writer.Close(), DosError::None);
    EXPECT_EQ(tree_.Read("A.TXT"), "kept\r\n");
}

TEST_F(TextWriterTest, TheDestructorWritesWhatIsBuffered) {
    {
        TextWriter writer;
        ASSERT_EQ(writer.Create("B.TXT"), DosError::None);
        writer.WriteLine("buffered");
    }
    EXPECT_EQ(tree_.Read("B.TXT"), "buffered\r\n");
}

}  // namespace
}  // namespace kobri
