// doscmd, the command interpreter, as the built program on real host trees made by each
// test: every internal command's main path and its refusals, redirection and pipes,
// programs on PATH in any case, DOS paths handed over as host paths, and arguments that
// reach the program byte for byte because nothing runs through a shell.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_tree.h"
#include "platform/dos_names.h"
#include "standin/doscmd/command_line.h"
#include "standin/doscmd/messages.h"

// Runs the built doscmd program as a child process on host directories that stand for drives A and
// B, then checks its exit status, its output and the files it leaves. The fixture fills both trees
// before each test, and its Run turns one command line into a Result through two pipes. Each Run
// is a new process, but the trees last for the whole test, so later steps see what earlier ones
// created or removed. The terminal test spawns its own child because Run offers no terminal as
// input. The last test starts no process and calls the parser functions directly.
extern char** environ;

namespace kobri {
namespace {

namespace message = standin::doscmd::message;

// The status stays -1 unless the child exits by itself, so a child killed by a signal cannot pass
// for a command that refused with 1.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Joins partial reads until read gives 0 at the end of the data or -1 on an error; both end the
// loop alike. On a pipe the end comes only when every copy of the write end is closed. The
// explicit length keeps zero bytes in the text.
std::string ReadAll(int fd) {
    std::string s;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) s.append(buffer, static_cast<size_t>(n));
    return s;
}

class DoscmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The literal is split after \x1a because a hex escape takes every hex digit that follows:
        // the "af" of "after" would become part of the number.
        a_.File("A.TXT", "alpha\r\n\x1a" "after the end");
        a_.File("LIST.TXT", "pear\r\napple\r\nfig\r\n");
        a_.File("My Song.m", "tune");
        a_.File("\xe6\x9b\xb2.txt", "song text");  // 曲.txt
        a_.Dir("SUB");
        a_.File("SUB/ONE.M", "1");
        a_.File("SUB/TWO.M", "2");
        a_.Dir("EMPTY");
        b_.Dir("DEEP");
        // NAME.TXT exists only below DEEP, so B:NAME.TXT can be found only when DEEP is the
        // current directory of B.
        b_.File("DEEP/NAME.TXT", "on b");
    }

    // doscmd /C line, with drive A current in its root unless `dirs` says otherwise.
    Result Run(const std::string& line, const std::string& dirs = "") {
        int out[2], err[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Commands that ask a question or wait for a key meet the end of input at once instead of
        // hanging the test. DEL SUB therefore gets no answer here and must refuse.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        posix_spawn_file_actions_addchdir_np(&actions, a_.root().c_str());
        // The child gets just these variables, so the host's own settings cannot change a result.
        // LC_ALL=C makes programs that follow the locale sort by byte value.
        std::vector<std::string> env = {"KOBRI_DRIVES=A=" + a_.root() + ";B=" + b_.root(), "PATH=/usr/bin:/bin",
                                        "LC_ALL=C"};
        if (!dirs.empty()) env.push_back("KOBRI_CURDIRS=" + dirs);
        // These pointers lead into the strings of env, so every entry must be added before this
        // point; a later push_back could move the strings and leave the pointers dangling. The
        // list must end with a null pointer.
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // The whole line travels as one argument: for DIR SUB the child receives "/C DIR SUB",
        // with blanks and quotes as written, and does the splitting itself.
        std::string program = std::string(KOBRI_BUILD_DIR) + "/doscmd", tail = "/C " + line;
        char* argv[] = {program.data(), tail.data(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its write ends before reading, or ReadAll would wait forever for
        // an end that its own descriptors hold back.
        close(out[1]);
        close(err[1]);
        Result r;
        r.out = ReadAll(out[0]);
        r.err = ReadAll(err[0]);
        close(out[0]);
        close(err[0]);
        int status = 0;
        // Waiting comes after reading, since a child blocked on a full pipe would never exit.
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    // An empty part is found at position 0, so "" in a table row accepts any text.
    bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

    testing::HostTree a_, b_;
};

// Each internal command's main path and its refusals, one row each.
TEST_F(DoscmdTest, InternalCommands) {
    // The rows share the trees but not the process: the change to drive B in one row is forgotten
    // by the next, while a file wrongly deleted would stay missing for the rows after it.
    struct Case {
        std::string line;
        int status;
        std::string_view out;  // a part of standard output ("" = anything)
        std::string_view err;  // a part of standard error
    } cases[] = {
        {"TYPE A.TXT", 0, "alpha\r\n", ""},
        {"type nosuch.txt", 1, "", message::FileNotFound},
        {"COPY A.TXT A.TXT", 1, "", message::CopyOntoItself},
        {"COPY A.TXT .\\A.TXT", 1, "", message::CopyOntoItself},
        {"COPY NOSUCH.TXT X.TXT", 1, "", message::FileNotFound},
        {"REN A.TXT LIST.TXT", 1, "", message::DuplicateName},
        {"REN NOSUCH.TXT X.TXT", 1, "", message::DuplicateName},
        {"DEL SUB", 1, "", message::DeleteAllPrompt},
        {"DEL *.*", 1, "", message::DeleteAllPrompt},
        {"ERASE NOSUCH.TXT", 1, "", message::FileNotFound},
        {"ECHO hello  world", 0, "hello  world\r\n", ""},
        {"ECHO.", 0, "\r\n", ""},
        {"ECHO", 0, message::EchoIsOn, ""},
        {"CD", 0, "A:\\\r\n", ""},
        {"CD NOSUCH", 1, "", message::PathNotFound},
        {"CD B:", 0, "B:\\\r\n", ""},
        {"B:", 0, "", ""},
        {"Q:", 1, "", message::InvalidDrive},
        {"MD SUB", 1, "", message::CannotMakeDirectory},
        {"RD SUB", 1, "", message::CannotRemoveDirectory},
        {"RD NOSUCH", 1, "", message::CannotRemoveDirectory},
        {"DIR SUB", 0, "ONE      M  ", ""},
        {"DIR /B SUB\\*.M", 0, "ONE.M\r\nTWO.M\r\n", ""},
        {"DIR NOSUCH.*", 1, "", message::FileNotFound},
        {"SET", 0, "KOBRI_DRIVES=A=", ""},
        {"SET =X", 1, "", message::SyntaxError},
        {"PAUSE", 0, message::PausePrompt, ""},
        {"CLS", 0, "", ""},
        {"EXIT", 0, "", ""},
        {"NOSUCHPROGRAM", 1, "", message::BadCommand},
        {"ECHO x >", 1, "", message::SyntaxError},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.line);
        EXPECT_EQ(r.status, c.status) << c.line << "\n" << r.err;
        EXPECT_TRUE(Has(r.out, c.out)) << c.line << ": " << r.out;
        EXPECT_TRUE(Has(r.err, c.err)) << c.line << ": " << r.err;
    }
    // Nothing a refusal touched changed.
    EXPECT_EQ(a_.Read("A.TXT"), "alpha\r\n\x1a" "after the end");
    // These are the files that DEL SUB and DEL *.* would have taken had they gone ahead without an
    // answer.
    EXPECT_TRUE(a_.Exists("SUB/ONE.M") && a_.Exists("SUB/TWO.M") && a_.Exists("LIST.TXT"));
}

// At a terminal the whole directory goes only on a "Y"; any other answer keeps it.
TEST_F(DoscmdTest, DeletingAWholeDirectoryAsksAtATerminal) {
    // "N" has to come first: the tree is not rebuilt between rounds, and "Y" really deletes the
    // files that the "N" round expects to find.
    for (const char* answer : {"N\r", "Y\r"}) {
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(write(master, answer, 2), 2);  // typed ahead: the line waits in the terminal
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard input is the terminal itself, which is what sets this run apart from those made
        // by Run.
        posix_spawn_file_actions_adddup2(&actions, slave, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, a_.root().c_str());
        std::string drives = "KOBRI_DRIVES=A=" + a_.root(), path = "PATH=/usr/bin:/bin";
        char* envp[] = {drives.data(), path.data(), nullptr};
        std::string program = std::string(KOBRI_BUILD_DIR) + "/doscmd", tail = "/C DEL SUB";
        char* argv[] = {program.data(), tail.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
        // Both ends stay open until the child has ended; closing the master sooner would hang up
        // the terminal, and the typed answer could be lost.
        close(slave);
        close(master);
        const bool yes = answer[0] == 'Y';
        EXPECT_EQ(WEXITSTATUS(status), yes ? 0 : 1) << answer;
        EXPECT_EQ(a_.Exists("SUB/ONE.M"), !yes) << answer;
        EXPECT_TRUE(a_.Exists("SUB")) << "the directory itself stays";
    }
}

// The steps build on each other: EMPTY is filled by COPY, its files are renamed, then deleted one
// by one, and only then can RD remove it. A new step has to respect that order.
TEST_F(DoscmdTest, CommandsThatChangeFiles) {
    EXPECT_EQ(Run("COPY A.TXT B.TXT").status, 0);
    EXPECT_EQ(a_.Read("B.TXT"), a_.Read("A.TXT"));
    EXPECT_EQ(Run("COPY SUB\\*.M EMPTY").status, 0);
    EXPECT_EQ(a_.Read("EMPTY/ONE.M"), "1");
    EXPECT_EQ(a_.Read("EMPTY/TWO.M"), "2");
    // BOTH.DAT is not an existing directory, so "1" from ONE.M and "2" from TWO.M go into one file
    // as "12".
    EXPECT_EQ(Run("COPY SUB\\*.M BOTH.DAT").status, 0);
    EXPECT_EQ(a_.Read("BOTH.DAT"), "12") << "several sources onto one file are joined";
    EXPECT_EQ(Run("REN EMPTY\\*.M *.BAK").status, 0);
    EXPECT_TRUE(a_.Exists("EMPTY/ONE.BAK") && a_.Exists("EMPTY/TWO.BAK"));
    EXPECT_EQ(Run("DEL EMPTY\\ONE.BAK").status, 0);
    EXPECT_FALSE(a_.Exists("EMPTY/ONE.BAK"));
    EXPECT_EQ(Run("ERASE EMPTY\\TWO.BAK").status, 0);
    EXPECT_EQ(Run("RD EMPTY").status, 0);
    EXPECT_FALSE(a_.Exists("EMPTY"));
    EXPECT_EQ(Run("MD NEWDIR").status, 0);
    EXPECT_TRUE(std::filesystem::is_directory(a_.Path("NEWDIR")));
}

TEST_F(DoscmdTest, RedirectionAndPipes) {
    EXPECT_EQ(Run("ECHO one>OUT.TXT").status, 0);
    EXPECT_EQ(Run("ECHO two >> OUT.TXT").status, 0);
    EXPECT_EQ(a_.Read("OUT.TXT"), "one\r\ntwo \r\n") << "ECHO keeps the blank before the redirection, as DOS does";
    EXPECT_EQ(Run("SORT < LIST.TXT").out, "apple\r\nfig\r\npear\r\n");
    EXPECT_EQ(Run("TYPE LIST.TXT | SORT").out, "apple\r\nfig\r\npear\r\n");
    // With the last stage sent to a file, nothing may reach the captured output; the sorted lines
    // are checked in the file instead.
    EXPECT_EQ(Run("TYPE LIST.TXT | SORT > SORTED.TXT").out, "");
    EXPECT_EQ(a_.Read("SORTED.TXT"), "apple\r\nfig\r\npear\r\n");
    EXPECT_EQ(Run("ECHO gone > NUL").out, "");
    EXPECT_EQ(Run("TYPE < NOSUCH.TXT").status, 1);
}

// Programs are found on PATH whatever the case, with DOS's program extensions.
TEST_F(DoscmdTest, ProgramsOnPathInAnyCase) {
    // Output is compared whole here, not in part. TRUE and FALSE show that the program's own exit
    // status comes back as that of doscmd.
    struct Case {
        std::string line;
        int status;
        std::string out;
    } cases[] = {
        {"PRINTF ok", 0, "ok"},
        {"Printf.EXE ok", 0, "ok"},
        {"printf.com ok", 0, "ok"},
        {"TRUE", 0, ""},
        {"FALSE", 1, ""},
        {"ECHO x| CAT", 0, "x\r\n"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.line);
        EXPECT_EQ(r.status, c.status) << c.line << r.err;
        EXPECT_EQ(r.out, c.out) << c.line;
    }
}

// Arguments that name existing files or directories as DOS paths reach the program as host
// paths; everything else passes unchanged.
TEST_F(DoscmdTest, DosPathsAreHandedOverAsHostPaths) {
    // The short name is computed by the platform code, so the test does not depend on how an alias
    // is spelled.
    const std::string alias(platform::dos::AliasFor("My Song.m").view());
    const std::string b_current = "A:\\;B:\\DEEP";
    // Rows that leave out dirs run with no KOBRI_CURDIRS set. The brackets in the format show
    // where the argument begins and ends, so trailing blanks passed along would be noticed. For
    // a.txt the expected path carries the case of the name on disk.
    struct Case {
        std::string line;
        std::string out;
        std::string dirs = "";
    } cases[] = {
        {"PRINTF [%s] A.TXT", "[" + a_.Path("A.TXT") + "]"},
        {"PRINTF [%s] a.txt", "[" + a_.Path("A.TXT") + "]"},
        {"PRINTF [%s] " + alias, "[" + a_.Path("My Song.m") + "]"},
        {"PRINTF [%s] A:\\SUB\\ONE.M", "[" + a_.Path("SUB/ONE.M") + "]"},
        {"PRINTF [%s] SUB", "[" + a_.Path("SUB") + "]"},
        {"PRINTF [%s] B:NAME.TXT", "[" + b_.Path("DEEP/NAME.TXT") + "]", b_current},
        {"PRINTF [%s] B:\\DEEP\\NAME.TXT", "[" + b_.Path("DEEP/NAME.TXT") + "]"},
        {"PRINTF [%s] NOSUCH.TXT", "[NOSUCH.TXT]"},
        {"PRINTF [%s] /S", "[/S]"},
        {"PRINTF [%s] A.TXT      ", "[" + a_.Path("A.TXT") + "]"},
        {"PRINTF [%s] \xe6\x9b\xb2.TXT", "[" + a_.Path("\xe6\x9b\xb2.txt") + "]"},
        {"PRINTF/S", "/S"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.line, c.dirs);
        EXPECT_EQ(r.status, 0) << c.line << r.err;
        EXPECT_EQ(r.out, c.out) << c.line;
    }
}

TEST_F(DoscmdTest, ANameWithJapaneseCharactersIsTyped) {
    EXPECT_EQ(Run("TYPE \xe6\x9b\xb2.TXT").out, "song text");
}

// No shell ever sees the line: its special characters reach the program as they stand.
TEST_F(DoscmdTest, ArgumentsReachTheProgramByteForByte) {
    // The quote after "e f" closes the quoted part, which leaves g|h outside it.
    const Result r = Run("PRINTF [%s]\\n \"a;b$(id)'c`d\"\"e f\" g|h");
    // "|" outside quotes is a pipe into H, which is no program.
    EXPECT_EQ(r.status, 1);
    // Now the bar is inside the quotes and stays text, and the doubled quote yields a single one:
    // d""e becomes d"e. printf repeats its format for each argument, so three arguments give three
    // lines, with $HOME and * unexpanded.
    const Result s = Run("PRINTF [%s]\\n \"a;b$(id)'c`d\"\"e f|g\" $HOME *");
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out, "[a;b$(id)'c`d\"e f|g]\n[$HOME]\n[*]\n");
}

// The command line parser on its own, with Shift-JIS whose trail bytes are "|" and "\".
TEST(DoscmdCommandLine, PipesRedirectionsAndWords) {
    using namespace standin::doscmd;
    const auto parts = SplitPipeline("TYPE \x83\x7c.TXT|SORT >OUT.TXT <IN.TXT>>LOG");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].text, "TYPE \x83\x7c.TXT");
    // Two blanks remain: the one before >OUT.TXT and the one before <IN.TXT. The redirections
    // themselves are cut out of the text and kept in the order written.
    EXPECT_EQ(parts[1].text, "SORT  ");
    const std::vector<Redirection> expected = {{RedirectionKind::Output, "OUT.TXT"},
                                               {RedirectionKind::Input, "IN.TXT"},
                                               {RedirectionKind::Append, "LOG"}};
    EXPECT_EQ(parts[1].redirections, expected);
    // Empty quotes joined to a word add nothing to it, while a pair standing alone makes an empty
    // word. The byte 0x5c here belongs to the character begun by 0x95 and must not be taken for a
    // backslash.
    EXPECT_EQ(SplitWords("  A  \"B C\" \x95\x5c\"\" \"\"  "), (std::vector<std::string>{"A", "B C", "\x95\x5c", ""}));
    EXPECT_EQ(SplitCommandName("cd..").name, "CD");
    EXPECT_EQ(SplitCommandName("cd..").rest, "..");
    EXPECT_EQ(SplitCommandName("ECHO.").rest, ".");
    // The digit keeps this from being read as COPY with something after it, and the name comes
    // back empty. The dots in "cd.." do end the name.
    EXPECT_EQ(SplitCommandName("COPY2 X").name, "");
}

}  // namespace
}  // namespace kobri
