// doscmd, the command interpreter, as the built program on real host trees made by each
// test: every internal command's main path and its refusals, redirection and pipes,
// programs on PATH in any case, DOS paths handed over as host paths, and arguments that
// reach the program byte for byte because nothing runs through a shell.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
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

struct Result {
    int status = -1;
    int signal = 0;  // the signal that ended doscmd, if one did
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
    Result Run(const std::string& line, const std::string& dirs = "", rlim_t size_limit = RLIM_INFINITY) {
        int out[2], err[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        posix_spawn_file_actions_addchdir_np(&actions, a_.root().c_str());
        std::vector<std::string> env = {"KOBRI_DRIVES=A=" + a_.root() + ";B=" + b_.root(), "PATH=/usr/bin:/bin",
                                        "LC_ALL=C"};
        if (!dirs.empty()) env.push_back("KOBRI_CURDIRS=" + dirs);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = std::string(KOBRI_BUILD_DIR) + "/doscmd", tail = "/C " + line;
        char* argv[] = {program.data(), tail.data(), nullptr};
        pid_t pid = 0;
        // A file-size limit is inherited: set around the spawn only.
        rlimit old_limit {};
        getrlimit(RLIMIT_FSIZE, &old_limit);
        if (size_limit != RLIM_INFINITY) {
            rlimit limit{size_limit, old_limit.rlim_max};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        if (size_limit != RLIM_INFINITY) setrlimit(RLIMIT_FSIZE, &old_limit);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        Result r;
        r.out = ReadAll(out[0]);
        r.err = ReadAll(err[0]);
        close(out[0]);
        close(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return r;
    }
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

// Every file and link under a tree, byte for byte (a link as where it points).
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = std::filesystem::relative(e.path(), root).string();
        if (e.is_symlink()) files[relative] = "-> " + std::filesystem::read_symlink(e.path()).string();
        else if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            files[relative] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else if (e.is_directory()) {
            files[relative + "/"] = "";
        }
    }
    return files;
}

// Two names whose aliases read the same ("Track 00198.m" and "Track 00284.m": TRAC~PM2.M)
// in two directories: a copy by the alias, whichever form the destination takes, lands on
// the source's own host name in the other directory, never on the other tune, and the
// other tune keeps its alias.
TEST_F(DoscmdTest, ACopyByAliasNeverLandsOnAnotherFile) {
    const std::string first = "Track 00198.m", second = "Track 00284.m";
    const std::string alias(platform::dos::AliasFor(first).view());
    ASSERT_EQ(alias, std::string(platform::dos::AliasFor(second).view())) << "the fixture needs a clash";
    const std::string padded = alias + std::string(12 - alias.size(), ' ');
    struct Case {
        std::string line;
    } cases[] = {
        {"COPY " + padded + " A:\\ALBUM2\\" + padded},  // as kobri forms it from "A:\ALBUM2\"
        {"COPY " + alias + " A:\\ALBUM2\\"},
        {"COPY " + alias + " A:\\ALBUM2"},
        {"COPY A:\\ALBUM1\\" + alias + " ..\\ALBUM2\\" + alias},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(a_.Path("ALBUM1"));
        std::filesystem::remove_all(a_.Path("ALBUM2"));
        a_.File("ALBUM1/" + first, "the tune of 198");
        a_.File("ALBUM2/" + second, "the tune of 284");
        for (int round = 0; round < 2; ++round) {
            a_.File("ALBUM1/" + first, "the tune of 198, take " + std::to_string(round));
            const Result r = Run(c.line, "A:\\ALBUM1");
            EXPECT_EQ(r.status, 0) << c.line << r.err;
            EXPECT_TRUE(Has(r.out, "1" + std::string(message::FilesCopied))) << c.line;
            EXPECT_EQ(a_.Read("ALBUM2/" + second), "the tune of 284") << c.line;
            EXPECT_EQ(a_.Read("ALBUM2/" + first), "the tune of 198, take " + std::to_string(round)) << c.line;
        }
        // The file that was there first keeps the alias; the copy has one of its own.
        EXPECT_EQ(Run("TYPE A:\\ALBUM2\\" + alias).out, "the tune of 284") << c.line;
        const Result listed = Run("DIR /B A:\\ALBUM2");
        EXPECT_TRUE(Has(listed.out, alias + "\r\n")) << listed.out;
        EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2) << listed.out;
    }
}

// A copy that names a source as its destination is refused before anything is written:
// every file of the tree stays byte for byte, and no file counts as copied.
TEST_F(DoscmdTest, ACopyOntoOneOfItsSourcesWritesNothing) {
    a_.File("ALL.M", "all of it");
    a_.File("ONE.M", "one");
    a_.File("TWO.M", "two");
    const std::string cases[] = {
        "COPY *.M ALL.M",             // ALL.M among the sources, joined onto it
        "COPY SUB SUB\\TWO.M",        // a directory's files onto one of them
        "COPY SUB\\*.M SUB\\ONE.M",
        "COPY SUB\\*.* SUB",          // each onto itself
        "COPY *.M *.M",
        "COPY ONE.M .\\ONE.M",
    };
    for (const std::string& line : cases) {
        const auto before = Snapshot(a_.root());
        const Result r = Run(line);
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_TRUE(Has(r.err, message::CopyOntoItself)) << line << r.err;
        EXPECT_TRUE(Has(r.out, "        0" + std::string(message::FilesCopied))) << line << r.out;
        EXPECT_EQ(Snapshot(a_.root()), before) << line;
    }
}

// A copy that cannot be written whole (a file-size limit on doscmd, RLIMIT_FSIZE: its
// writes past 4 KB fail as on a full disk) leaves an existing destination as it was and
// makes no new one, leaves no temporary, says why, and doscmd is not killed by SIGXFSZ.
TEST_F(DoscmdTest, ACopyThatFailsPartWayLeavesTheOldFile) {
    a_.File("BIG.M", std::string(64 * 1024, 'b'));
    a_.File("SMALL.M", std::string(100, 's'));
    a_.File("OLD.M", "the old contents");
    chmod(a_.Path("OLD.M").c_str(), 0640);
    struct Case {
        std::string line;
    } cases[] = {{"COPY BIG.M OLD.M"}, {"COPY BIG.M NEW.M"}, {"COPY *.M SUB\\JOINED.M"}, {"COPY *.M SUB"},
                 {"COPY BIG.M SUB\\ONE.M"}};
    for (const Case& c : cases) {
        const auto before = Snapshot(a_.root());
        const Result r = Run(c.line, "", 4096);
        EXPECT_EQ(r.signal, 0) << c.line << ": ended by a signal";
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_TRUE(Has(r.err, message::FileTooLarge)) << c.line << ": " << r.err << r.out;
        EXPECT_TRUE(Has(r.err, message::CopyAbandoned)) << c.line;
        // BIG.M comes first of *.M: nothing is copied before it fails.
        EXPECT_EQ(Snapshot(a_.root()), before) << c.line;
    }
    struct stat st {};
    ASSERT_EQ(stat(a_.Path("OLD.M").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Whole, the copy takes the old file's place with its permissions.
    EXPECT_EQ(Run("COPY SMALL.M OLD.M").status, 0);
    EXPECT_EQ(a_.Read("OLD.M"), std::string(100, 's'));
    ASSERT_EQ(stat(a_.Path("OLD.M").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Output redirected onto a file that cannot take it (a file-size limit: its writes fail
// as on a full disk) is said and the command fails, never a silent success; what fits
// elsewhere still goes.
TEST_F(DoscmdTest, RedirectedOutputThatCannotBeWrittenIsSaid) {
    a_.File("LONG.TXT", std::string(8192, 'x'));
    struct Case {
        std::string line;
        rlim_t limit;
        int status;
    } cases[] = {
        {"ECHO hello > OUT.TXT", 0, 1},
        {"ECHO hello >> OUT.TXT", 0, 1},
        {"TYPE LONG.TXT > OUT.TXT", 4096, 1},
        {"DIR > OUT.TXT", 16, 1},
        {"ECHO hello > NUL", 0, 0},
        {"ECHO hello > OUT.TXT", RLIM_INFINITY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Result r = Run(c.line, "", c.limit);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, c.status) << r.err << r.out;
        EXPECT_EQ(Has(r.err, message::FileTooLarge), c.status != 0) << r.err;
        unlink(a_.Path("OUT.TXT").c_str());
    }
}

// doscmd ended by a signal while it copies: the destination holds its old text or the
// new text whole, and the new file it was writing is gone.
TEST_F(DoscmdTest, ACopyEndedBySignalLeavesTheOldFileOrTheNewOneWhole) {
    const std::string big(64 * 1024 * 1024, 'n');
    a_.File("BIG.M", big);
    a_.File("OLD.M", "the old contents");
    auto temporaries = [this] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(a_.root()))
            n += e.path().filename().string().starts_with(".doscmd-copy-");
        return n;
    };
    std::vector<std::string> env = {"KOBRI_DRIVES=A=" + a_.root(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = std::string(KOBRI_BUILD_DIR) + "/doscmd", tail = "/C COPY BIG.M OLD.M";
    char* argv[] = {program.data(), tail.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, a_.root().c_str());
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // As soon as the copy has begun to write (a new file there, or the old one changed),
    // or is done.
    auto begun = [&] {
        std::error_code ec;
        return temporaries() > 0 || std::filesystem::file_size(a_.Path("OLD.M"), ec) != 16;
    };
    for (int i = 0; i < 20000 && !begun() && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(50);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string now = a_.Read("OLD.M");
    EXPECT_TRUE(now == "the old contents" || now == big) << now.size() << " bytes";
    EXPECT_EQ(temporaries(), 0);
}

// ">" and ">>" never write through a link out of every drive, nor make a file where a
// dangling link stands; the devices are devices in every directory and never files.
TEST_F(DoscmdTest, RedirectionsStayInTheDrivesAndDevicesAreNoFiles) {
    testing::HostTree outside;
    outside.File("VICTIM.TXT", "not yours");
    std::filesystem::create_symlink(outside.Path("VICTIM.TXT"), a_.Path("OUT.TXT"));
    std::filesystem::create_symlink(outside.Path("MADE.TXT"), a_.Path("GONE.TXT"));
    std::filesystem::create_symlink(a_.Path("NOWHERE.TXT"), a_.Path("DANGLE.TXT"));
    struct Case {
        std::string line;
        int status;
        std::string out;  // all of standard output
        std::string_view err;
    } cases[] = {
        {"ECHO x > OUT.TXT", 1, "", message::CannotCreateFile},
        {"ECHO x >> OUT.TXT", 1, "", message::CannotCreateFile},
        {"ECHO x>out.txt", 1, "", message::CannotCreateFile},
        {"ECHO x > GONE.TXT", 1, "", message::CannotCreateFile},
        {"ECHO x >> GONE.TXT", 1, "", message::CannotCreateFile},
        {"ECHO x > DANGLE.TXT", 1, "", message::CannotCreateFile},
        {"TYPE < OUT.TXT", 1, "", message::FileNotFound},
        {"ECHO x > NUL", 0, "", ""},
        {"ECHO x > SUB\\NUL", 0, "", ""},
        {"ECHO x > NUL.TXT", 0, "", ""},
        {"ECHO x > nul:", 0, "", ""},
        {"ECHO x > CON", 0, "x \r\n", ""},
        {"ECHO x >> SUB\\CON.M", 0, "x \r\n", ""},
        {"TYPE LIST.TXT > CON", 0, "pear\r\napple\r\nfig\r\n", ""},
        {"ECHO x > PRN", 1, "", message::DeviceUnavailable},
        {"ECHO x > AUX", 1, "", message::DeviceUnavailable},
        {"ECHO x > COM1", 1, "", message::DeviceUnavailable},
        {"ECHO x > com4.txt", 1, "", message::DeviceUnavailable},
        {"COPY A.TXT OUT.TXT", 1, "        0" + std::string(message::FilesCopied) + "\r\n", message::AccessDenied},
        {"COPY A.TXT GONE.TXT", 1, "        0" + std::string(message::FilesCopied) + "\r\n", message::AccessDenied},
        {"COPY A.TXT NUL", 0, "        1" + std::string(message::FilesCopied) + "\r\n", ""},
        {"COPY LIST.TXT CON", 0, "pear\r\napple\r\nfig\r\n        1" + std::string(message::FilesCopied) + "\r\n", ""},
        {"COPY A.TXT PRN", 1, "", message::DeviceUnavailable},
        {"COPY A.TXT SUB\\AUX.M", 1, "", message::DeviceUnavailable},
        {"COPY NUL X.TXT", 1, "", message::DeviceUnavailable},
        {"REN A.TXT CON", 1, "", message::DuplicateName},
        {"MD NUL", 1, "", message::CannotMakeDirectory},
    };
    for (const Case& c : cases) {
        const auto inside = Snapshot(a_.root());
        const auto there = Snapshot(outside.root());
        const Result r = Run(c.line);
        EXPECT_EQ(r.status, c.status) << c.line << r.err;
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_TRUE(Has(r.err, c.err)) << c.line << ": " << r.err;
        EXPECT_EQ(Snapshot(a_.root()), inside) << c.line;
        EXPECT_EQ(Snapshot(outside.root()), there) << c.line;
    }
    // A host file of a device's name is shown under an alias, and reached by it.
    a_.File("con.m", "a tune named con");
    const Result listed = Run("DIR /B *.M");
    EXPECT_FALSE(Has(listed.out, "CON.M")) << listed.out;
    const std::string alias(platform::dos::AliasFor("con.m").view());
    EXPECT_TRUE(Has(listed.out, alias)) << listed.out;
    EXPECT_EQ(Run("TYPE " + alias).out, "a tune named con");
}

// A file whose own output is added to it is read only as far as it held when it was
// opened: the command ends, and the file holds its text twice, not the disk full of it.
TEST_F(DoscmdTest, AFileTypedOntoItselfIsReadAsItStood) {
    const std::string text = a_.Read("LIST.TXT");
    EXPECT_EQ(Run("TYPE LIST.TXT >> LIST.TXT").status, 0);
    EXPECT_EQ(a_.Read("LIST.TXT"), text + text);
    EXPECT_EQ(Run("COPY LIST.TXT CON >> LIST.TXT").status, 0);
    EXPECT_EQ(a_.Read("LIST.TXT"), text + text + text + text + "        1" + std::string(message::FilesCopied) + "\r\n");
}

// A DOS path of an existing file or directory reaches a program as a host path, so a
// name beginning with "-" is never read as an option; a word that names nothing passes
// as it stands.
TEST_F(DoscmdTest, NamesBeginningWithADashReachProgramsAsPaths) {
    a_.File("--STOP.M", "tune");
    a_.File("-V9LOG.MML", "mml");
    a_.File("-S", "session");
    a_.Dir("-R");
    struct Case {
        std::string line, out;
    } cases[] = {
        {"PRINTF [%s] --STOP.M", "[" + a_.Path("--STOP.M") + "]"},
        {"PRINTF [%s] --stop.m", "[" + a_.Path("--STOP.M") + "]"},
        {"PRINTF [%s] -V9LOG.MML", "[" + a_.Path("-V9LOG.MML") + "]"},
        {"PRINTF [%s] -S", "[" + a_.Path("-S") + "]"},
        {"PRINTF [%s] -R", "[" + a_.Path("-R") + "]"},
        {"PRINTF [%s] A:\\--STOP.M", "[" + a_.Path("--STOP.M") + "]"},
        {"PRINTF [%s] --NOSUCH", "[--NOSUCH]"},
        {"PRINTF [%s] -X", "[-X]"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.line);
        EXPECT_EQ(r.status, 0) << c.line << r.err;
        EXPECT_EQ(r.out, c.out) << c.line;
    }
}

// The command line parser on its own, with Shift-JIS whose trail bytes are "|" and "\\".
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
