// MS-DOS on host files: names and aliases, the DOS search rules, directory order, drives
// and directories, files and text files, on real host directories made by each test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host_tree.h"
#include "platform/cp932.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"

namespace kobri {
namespace {

using namespace platform::dos;
using testing::HostTree;

// Every DOS name a search returns, in order.
std::vector<std::string> Search(DosFiles& files, std::string_view pattern, uint8_t attributes) {
    std::vector<std::string> names;
    FindData data;
    for (DosError e = files.FindFirst(pattern, attributes, data); e == DosError::None; e = files.FindNext(data))
        names.push_back(data.name.str());
    return names;
}

class DosFilesTest : public ::testing::Test {
protected:
    DosFilesTest() : files_({{'A', tree_.root()}, {'C', "/"}}, tree_.root()) { SetCurrentDosFiles(&files_); }
    HostTree tree_;
    DosFiles files_;
};

TEST(DosNames, PlainNamesAndAliases) {
    struct Case {
        const char* host;
        bool plain;
        const char* dos;  // the DOS name of a plain host name
    };
    // 曲 is 8Bh C8h; 表 has the trail byte 5Ch; ソ the trail byte 5Ch.
    const std::array<Case, 18> cases = {{
        {"song.m", true, "SONG.M"},
        {"SONG.M", true, "SONG.M"},
        {"ABCDEFGH.TXT", true, "ABCDEFGH.TXT"},
        {"abcdefghi.m", false, nullptr},      // nine characters of name
        {"a.mmml", false, nullptr},           // four of extension
        {"my song.m", false, nullptr},        // a blank
        {"a+b.m", false, nullptr},            // a command-line character
        {"a&b.m", false, nullptr},
        {"a[1].m", false, nullptr},
        {"x.y.z", false, nullptr},            // two points
        {"\xe6\x9b\xb2.m", true, "\x8b\xc8.M"},  // 曲.m
        {"\xe8\xa1\xa8.m", false, nullptr},   // 表.m: trail byte 5Ch
        {"\xe3\x82\xbd.m", false, nullptr},   // ソ.m: trail byte 5Ch
        {"\xf0\x9f\x8e\xb5.m", false, nullptr},  // an emoji has no Shift-JIS form
        {"caf\xc3\xa9.m", false, nullptr},    // nor é
        {".hidden", false, nullptr},
        {"tab\t.m", false, nullptr},          // a control byte
        {"ok_~1.m", true, "OK_~1.M"},
    }};
    for (const Case& c : cases) {
        bool exact = false;
        const Text<12> name = CandidateDosName(c.host, &exact);
        if (c.plain) {
            EXPECT_EQ(name.view(), c.dos) << c.host;
        } else {
            EXPECT_NE(name.view().find('~'), std::string_view::npos) << c.host << " -> " << name.str();
            std::string sjis;
            ASSERT_TRUE(platform::Utf8ToSjis(name.view(), sjis));
            EXPECT_TRUE(IsPlainDosName(name.view())) << name.str();
        }
    }
    EXPECT_EQ(CandidateDosName("my song.m").view().substr(0, 5), "MY_S~");
    EXPECT_EQ(CandidateDosName("my song.m").view().substr(8), ".M");
    EXPECT_EQ(CandidateDosName("my song.m"), AliasFor("my song.m"));  // deterministic
}

// An alias keeps what it can of the name before "~" and the hash, so a user knows it;
// the extension only when it stands whole.
TEST(DosNames, AliasesKeepWhatFitsOfTheName) {
    struct Case {
        const char* host;
        const char* before_tilde;  // the alias up to and with its "~"
        const char* extension;     // from the point on, "" for none
    };
    const std::array<Case, 12> cases = {{
        {"\xe3\x81\x95\xe3\x81\x8f\xe3\x82\x89\xe3\x81\x95\xe3\x81\x8f\xe3\x82\x89.m", "\x82\xb3\x82\xad~", ".M"},  // さくらさくら.m
        {"a b.m", "A_B~", ".M"},
        {"a&b.m", "A_B~", ".M"},
        {"a  &  b.m", "A_B~", ".M"},               // one "_" for a run
        {"abcdefghi.m", "ABCD~", ".M"},
        {"song.mml~", "SONG~", ""},                 // no MML file
        {"a.mmml", "A~", ""},
        {"tune.\xe6\x9b\xb2", "TUNE~", ".\x8b\xc8"},  // tune.曲
        {"\xe8\xa1\xa8\xe7\xa4\xba.m", "_\x8e\xa6~", ".M"},       // 表示.m: 表 has a 5Ch trail
        {"\xf0\x9f\x8e\xb5 x.m", "_X~", ".M"},    // an emoji has no Shift-JIS form
        {"a\xe6\x9b\xb2\xe6\x9b\xb2.m", "A\x8b\xc8~", ".M"},       // a曲曲: no character cut
        {".hidden", "_HID~", ""},
    }};
    for (const Case& c : cases) {
        const Text<12> alias = AliasFor(c.host);
        const std::string_view v = alias.view();
        const size_t tilde = v.find('~');
        ASSERT_NE(tilde, std::string_view::npos) << c.host;
        EXPECT_EQ(v.substr(0, tilde + 1), c.before_tilde) << c.host << " -> " << alias.str();
        const size_t point = v.find('.');
        EXPECT_EQ(point == std::string_view::npos ? std::string_view() : v.substr(point), c.extension) << c.host;
        EXPECT_EQ(point == std::string_view::npos ? v.size() : point, 8u) << c.host << ": the hash fills eight bytes";
        EXPECT_TRUE(IsPlainDosName(v)) << alias.str();
        EXPECT_EQ(AliasFor(c.host), alias) << "deterministic";
    }
    EXPECT_NE(AliasFor("a b.m"), AliasFor("a&b.m")) << "told apart by the hash";
}

TEST(DosNames, AnAsciiNamesDraftIsItsAliasesKeyAndFields) {
    // Names in ASCII are drafted without a conversion: the same key and wildcard fields
    // as the alias the general rules make.
    for (const char* host : {"a b.m", "a  &  b.m", "abcdefghi.m", "song.mml~", "a.mmml", ".hidden", "tune12345.mml",
                             "ab~cd~efg.txt", "abc~defgh.m", "x.m&", "x.a b", "name.", "...", "a..b", "con.m", "Track 001.MML",
                             "ab;cd[1].txt", "\\x\\.m", "__.___x"}) {
        const DosNameDraft draft = DraftDosName(host);
        ASSERT_FALSE(draft.plain) << host;
        const DosNameDraft general = AliasDraft(host);
        EXPECT_EQ(draft.key, general.key) << host;
        EXPECT_EQ(draft.fields, general.fields) << host;
        EXPECT_EQ(draft.key.view(), DosNameKey(AliasFor(host).view())) << host;
    }
}

TEST(DosNames, CaseCollisionsKeepTheExactName) {
    const auto names = AssignDosNames({"song.m", "SONG.M", "Song.M"});
    EXPECT_EQ(names[1].view(), "SONG.M");
    EXPECT_NE(names[0].view(), "SONG.M");
    EXPECT_NE(names[2].view(), "SONG.M");
    EXPECT_NE(names[0].view(), names[2].view());
    // Without an exact form every clashing name is aliased, and none takes the plain name.
    const auto lower = AssignDosNames({"song.m", "Song.m"});
    EXPECT_NE(lower[0].view(), "SONG.M");
    EXPECT_NE(lower[1].view(), "SONG.M");
    EXPECT_NE(lower[0].view(), lower[1].view());
}

TEST(DosNames, WildcardsFollowTheDosFields) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // ヂ is 83h 61h, ア 83h 41h: a trail byte in the range of a-z is no letter.
    const std::array<Case, 19> cases = {{
        {"\x83\x61*.M", "\x83\x41.M", false},
        {"\x83\x41*.M", "\x83\x61.M", false},
        {"\x83\x61*.m", "\x83\x61.M", true},
        {"*.\x83\x61", "X.\x83\x41", false},
        {"?\x83\x61.M", "A\x83\x61.M", true},
        {"*", "MUSIC", true},
        {"*", "SONG.M", false},  // "*" is "????????.   ": no extension
        {"*", ".", true},
        {"*", "..", true},
        {"*.*", "SONG.M", true},
        {"*.*", "MUSIC", true},
        {"*.M", "SONG.M", true},
        {"*.M", "SONG.MML", false},
        {"*.m", "SONG.M", true},  // case-insensitive
        {"S?NG.M", "SONG.M", true},
        {"SO?.M", "SO.M", true},  // "?" matches the padding
        {"SO?.M", "SONGS.M", false},
        {"S*X.M", "SONG.M", true},  // what follows "*" in its field is ignored
        {"*.M", "..", false},
    }};
    for (const Case& c : cases) EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(DosFilesTest, DirectoryOrderAndWhatIsListed) {
    tree_.Dir("sub/inner");
    tree_.File("sub/b.m");
    tree_.File("sub/A.M");
    tree_.File("sub/.dot.m");
    tree_.File("sub/noext");
    tree_.Fifo("sub/pipe.m");
    ASSERT_EQ(files_.ChangeDirectory("A:\\SUB"), DosError::None);
    EXPECT_EQ(Search(files_, "*.*", 0x10), (std::vector<std::string>{".", "..", "A.M", "B.M", "INNER", "NOEXT"}));
    EXPECT_EQ(Search(files_, "*", 0x10), (std::vector<std::string>{".", "..", "INNER", "NOEXT"}));
    EXPECT_EQ(Search(files_, "*.M", 0), (std::vector<std::string>{"A.M", "B.M"}));  // no FIFO, no dot file
    const auto hidden = Search(files_, "*.M", 0x02);
    EXPECT_EQ(hidden.size(), 3u);  // the dot file shows under its alias when asked for
    // The root has neither "." nor "..".
    EXPECT_EQ(Search(files_, "A:\\*.*", 0x10), (std::vector<std::string>{"SUB"}));
}

TEST_F(DosFilesTest, AliasesAreStableWhenOtherFilesComeAndGo) {
    tree_.File("a long name.m");
    tree_.File("\xe8\xa1\xa8.m");  // 表.m
    const auto before = Search(files_, "*.M", 0);
    ASSERT_EQ(before.size(), 2u);
    for (int i = 0; i < 20; ++i) tree_.File("other file " + std::to_string(i) + ".m");
    files_.ChangeDirectory("\\");
    const auto after = Search(files_, "*.M", 0);
    for (const auto& name : before) EXPECT_NE(std::find(after.begin(), after.end(), name), after.end()) << name;
    // Another program (a fresh instance) agrees.
    DosFiles other({{'A', tree_.root()}}, tree_.root());
    EXPECT_EQ(Search(other, "*.M", 0), after);
    // The alias opens the file.
    uint16_t handle = 0;
    EXPECT_EQ(files_.Open(before[0], OpenMode::Read, handle), DosError::None);
    files_.Close(handle);
}

TEST_F(DosFilesTest, CaseCollisionsInOneDirectory) {
    tree_.File("song.m", "lower");
    tree_.File("SONG.M", "upper");
    const auto names = Search(files_, "*.M", 0);
    ASSERT_EQ(names.size(), 2u);
    uint16_t handle = 0;
    ASSERT_EQ(files_.Open("SONG.M", OpenMode::Read, handle), DosError::None);
    char buffer[8] = {};
    uint16_t read = 0;
    files_.Read(handle, buffer, sizeof buffer, read);
    EXPECT_EQ(std::string(buffer, read), "upper");
    files_.Close(handle);
}

TEST_F(DosFilesTest, DirectoriesNeverLeadAboveTheRoot) {
    tree_.Dir("music/pmd");
    EXPECT_EQ(files_.ChangeDirectory("A:\\MUSIC\\PMD"), DosError::None);
    Text<255> path;
    files_.GetCurrentDirectory(1, path);
    EXPECT_EQ(path.view(), "MUSIC\\PMD");
    EXPECT_EQ(files_.ChangeDirectory(".."), DosError::None);
    files_.GetCurrentDirectory(0, path);
    EXPECT_EQ(path.view(), "MUSIC");
    EXPECT_EQ(files_.ChangeDirectory("..\\..\\.."), DosError::PathNotFound);
    EXPECT_EQ(files_.ChangeDirectory("\\music\\pmd"), DosError::None);  // upper-cased
    EXPECT_EQ(files_.ChangeDirectory("NOWHERE"), DosError::PathNotFound);
    files_.GetCurrentDirectory(0, path);
    EXPECT_EQ(path.view(), "MUSIC\\PMD");  // a failed change leaves it
}

TEST_F(DosFilesTest, SymbolicLinksOutOfTheDriveAreNotFollowed) {
    HostTree outside;
    outside.File("secret.m");
    ASSERT_EQ(symlink(outside.root().c_str(), tree_.Path("escape").c_str()), 0);
    tree_.Dir("inner");
    ASSERT_EQ(symlink(tree_.Path("inner").c_str(), tree_.Path("within").c_str()), 0);
    DosFiles a_only({{'A', tree_.root()}}, tree_.root());
    EXPECT_EQ(Search(a_only, "*", 0x10), (std::vector<std::string>{"INNER", "WITHIN"}));
    EXPECT_EQ(a_only.ChangeDirectory("ESCAPE"), DosError::PathNotFound);
}

TEST_F(DosFilesTest, DrivesAndTheirData) {
    EXPECT_EQ(files_.CurrentDrive(), 0);
    EXPECT_TRUE(files_.DriveExists(1));   // A
    EXPECT_FALSE(files_.DriveExists(2));  // B
    EXPECT_TRUE(files_.DriveExists(3));   // C
    EXPECT_TRUE(files_.DriveExists(0));   // the default
    files_.SelectDisk(1);                 // B does not exist
    EXPECT_EQ(files_.CurrentDrive(), 0);
    files_.SelectDisk(2);
    EXPECT_EQ(files_.CurrentDrive(), 2);
    Text<255> dos;
    ASSERT_TRUE(files_.HostPathToDos(tree_.Path("x.m"), dos));
    EXPECT_EQ(dos.view(), "A:\\X.M");
    tree_.File("my dir/a tune.m");
    ASSERT_TRUE(files_.HostPathToDos(tree_.Path("my dir/a tune.m"), dos));
    EXPECT_EQ(dos.view().substr(0, 8), "A:\\MY_D~");
    EXPECT_FALSE(files_.HostPathToDos("relative/path", dos));
}

// A current directory whose DOS path would pass 255 bytes cannot be the start-up
// directory: the drive's root is, and the program says why. One just short of it is taken.
TEST(DosDrives, ACurrentDirectoryTooDeepForDosIsSaid) {
    HostTree tree;
    struct DepthCase {
        int levels;  // of "DIRNAME1", nine bytes each with its backslash, after "A:\"
        bool taken;
    };
    for (const DepthCase c : {DepthCase{28, true}, DepthCase{29, false}, DepthCase{40, false}}) {
        std::string relative = "deep" + std::to_string(c.levels);
        tree.Dir(relative);
        std::string path = relative;
        for (int i = 0; i < c.levels; ++i) path += "/DIRNAME1";
        tree.Dir(path);
        DosFiles files({{'A', tree.Path(relative)}}, tree.Path(path));
        Text<255> cwd;
        ASSERT_EQ(files.GetCurrentDirectory(0, cwd), DosError::None);
        EXPECT_EQ(cwd.empty(), !c.taken) << c.levels << ": " << std::string(cwd.view());
        if (c.taken) {
            EXPECT_EQ(files.start_up_notice(), "") << c.levels;
        } else {
            EXPECT_NE(files.start_up_notice().find("255"), std::string::npos) << files.start_up_notice();
            EXPECT_NE(files.start_up_notice().find("A:\\"), std::string::npos) << files.start_up_notice();
        }
    }
}

// A drive onto a missing directory or onto a file does not exist.
TEST(DosDrives, ADriveOntoNoDirectoryIsAbsent) {
    HostTree tree;
    tree.Dir("music");
    tree.File("a-file");
    DosFiles files({{'A', tree.Path("music")}, {'B', tree.Path("missing")}, {'D', tree.Path("a-file")}},
                   tree.Path("music"));
    EXPECT_TRUE(files.DriveExists(1));
    EXPECT_FALSE(files.DriveExists(2)) << "onto a missing directory";
    EXPECT_FALSE(files.DriveExists(4)) << "onto a file";
    FindData data;
    EXPECT_NE(files.FindFirst("B:\\*.*", 0, data), DosError::None);
    EXPECT_NE(files.FindFirst("D:\\*.*", 0, data), DosError::None);
}

// A directory no drive reaches gets a drive of its own, on the highest free letter, with
// nothing above it reachable; a reachable one gets none.
TEST(DosDrives, ADirectoryOnNoDriveGetsOneOfItsOwn) {
    HostTree tree;
    tree.Dir("music");
    tree.File("opt/kobri/KOBRI.CFG");
    tree.File("opt/secret");
    DosFiles files({{'A', tree.Path("music")}, {'Z', tree.Path("music")}}, tree.Path("music"));
    SetCurrentDosFiles(&files);
    EXPECT_EQ(files.AddDriveFor(tree.Path("music")), 0) << "reachable already";
    EXPECT_EQ(files.AddDriveFor(tree.Path("nowhere")), 0) << "no directory";
    ASSERT_EQ(files.AddDriveFor(tree.Path("opt/kobri")), 'Y') << "Z: is taken";
    EXPECT_EQ(files.AddDriveFor(tree.Path("opt/kobri")), 0) << "once is enough";
    EXPECT_TRUE(files.DriveExists('Y' - 'A' + 1));
    Text<255> dos;
    ASSERT_TRUE(files.HostPathToDos(tree.Path("opt/kobri/KOBRI.CFG"), dos));
    EXPECT_EQ(dos.view(), "Y:\\KOBRI.CFG");
    FindData data;
    EXPECT_EQ(files.FindFirst("Y:\\KOBRI.CFG", 0, data), DosError::None);
    EXPECT_NE(files.FindFirst("Y:\\..\\SECRET", 0, data), DosError::None) << "nothing above its root";
    EXPECT_FALSE(files.HostPathToDos(tree.Path("opt/secret"), dos));
    EXPECT_FALSE(files.DriveExists('X' - 'A' + 1));
    SetCurrentDosFiles(nullptr);
}

// An editor's backup is no file of the kind its name began with.
TEST_F(DosFilesTest, ABackupIsNotListedUnderItsOriginalsExtension) {
    tree_.File("song.mml");
    tree_.File("song.mml~");
    tree_.File("song.m.bak");
    EXPECT_EQ(Search(files_, "*.MML", 0), (std::vector<std::string>{"SONG.MML"}));
    EXPECT_EQ(Search(files_, "*.M", 0), (std::vector<std::string>{}));
}

TEST_F(DosFilesTest, FilesCreateWriteReadRenameErase) {
    uint16_t handle = 0;
    ASSERT_EQ(files_.Create("NEW.TXT", handle), DosError::None);
    uint16_t written = 0;
    files_.Write(handle, "abc", 3, written);
    EXPECT_EQ(written, 3);
    files_.Close(handle);
    EXPECT_EQ(tree_.Read("NEW.TXT"), "abc");
    EXPECT_EQ(Search(files_, "*.TXT", 0), std::vector<std::string>{"NEW.TXT"});  // the cache saw it
    EXPECT_EQ(files_.Rename("NEW.TXT", "OLD.TXT"), DosError::None);
    EXPECT_TRUE(tree_.Exists("OLD.TXT"));
    tree_.File("TAKEN.TXT");
    EXPECT_EQ(files_.Rename("OLD.TXT", "TAKEN.TXT"), DosError::AccessDenied);
    EXPECT_EQ(files_.Rename("OLD.TXT", "C:\\OLD.TXT"), DosError::NotSameDevice);
    EXPECT_EQ(files_.Create("BAD+NAME.TXT", handle), DosError::AccessDenied);
    EXPECT_EQ(files_.Erase("OLD.TXT"), DosError::None);
    EXPECT_EQ(files_.Erase("OLD.TXT"), DosError::FileNotFound);
    tree_.File("ro.txt");
    chmod(tree_.Path("ro.txt").c_str(), 0444);
    EXPECT_EQ(files_.Erase("RO.TXT"), DosError::AccessDenied);
    tree_.Fifo("pipe.m");
    EXPECT_NE(files_.Open("PIPE.M", OpenMode::Read, handle), DosError::None);  // and it did not block
}

TEST_F(DosFilesTest, DetailsOfTheEntryFoundLast) {
    tree_.File("ro.txt", "12345");
    chmod(tree_.Path("ro.txt").c_str(), 0444);
    const timespec when[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};  // November 2023
    utimensat(AT_FDCWD, tree_.Path("ro.txt").c_str(), when, 0);
    FindData data;
    ASSERT_EQ(files_.FindFirst("RO.TXT", 0, data), DosError::None);
    EXPECT_EQ(data.attribute & AttrReadOnly, 0);  // the search itself does not look
    ASSERT_EQ(files_.FindDetails(data), DosError::None);
    EXPECT_EQ(data.size, 5u);
    EXPECT_NE(data.attribute & AttrReadOnly, 0);
    EXPECT_EQ(data.date >> 9, 2023 - 1980);
    EXPECT_EQ((data.date >> 5) & 15, 11);
}

TEST_F(DosFilesTest, TheListingCacheServesRepeatedSearches) {
    for (int i = 0; i < 10; ++i) tree_.File("f" + std::to_string(i) + ".m");
    // Age the directory past the window in which its time is not trusted.
    timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    utimensat(AT_FDCWD, tree_.root().c_str(), old, 0);
    Search(files_, "*.M", 0);
    const uint64_t reads = files_.directory_reads();
    for (int i = 0; i < 21; ++i) Search(files_, "*.M", 0);
    EXPECT_EQ(files_.directory_reads(), reads);
    tree_.File("late.m");  // a change makes the next search read again
    EXPECT_EQ(Search(files_, "*.M", 0).size(), 11u);
}

// A listing makes an alias only where it is looked at, yet every name comes out as the
// whole directory's assignment has it: clashing aliases (the older keeps it), case
// collisions, a plain name equal to another's alias, names with no extension. Searches
// that the extension alone answers make none; a lookup by name makes only its key's.
TEST_F(DosFilesTest, AliasesMadeWhereLookedAtAreTheWholeDirectorysAliases) {
    std::vector<std::string> hosts = {"song.m", "SONG.M", "readme", "my song.mml~", "Track 00198.m", "Track 00284.m",
                                      "plain.txt", "long name one.txt", "long name two.txt"};
    ASSERT_EQ(AliasFor("Track 00198.m"), AliasFor("Track 00284.m"));  // they clash
    hosts.push_back(AliasFor("a stranger's name.m").str());  // a plain name that is another's alias...
    hosts.push_back("a stranger's name.m");                   // ...which then takes a salted one
    for (int i = 0; i < 40; ++i) hosts.push_back("many files " + std::to_string(i) + ".mml");
    for (const std::string& h : hosts) tree_.File(h);
    timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    utimensat(AT_FDCWD, tree_.root().c_str(), old, 0);

    // What the whole directory's assignment gives (the host's order of birth for clashes).
    std::vector<std::string> listed;
    for (const auto& entry : std::filesystem::directory_iterator(tree_.root())) listed.push_back(entry.path().filename());
    const std::vector<Text<12>> whole = AssignDosNames(listed, [&](size_t i) -> int64_t {
        struct statx sx {};
        if (::statx(AT_FDCWD, tree_.Path(listed[i]).c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &sx) != 0)
            return INT64_MAX;
        const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
        return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
    });
    std::vector<std::string> expected;
    for (const Text<12>& n : whole) expected.push_back(n.str());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(std::adjacent_find(expected.begin(), expected.end()), expected.end()) << "unique";

    // A search the extension answers names nothing; a lookup of a plain name nothing; a
    // search that reaches a key's aliases names that key's alone.
    DosFiles lazy({{'A', tree_.root()}}, tree_.root());
    const std::shared_ptr<Listing> listing = lazy.ListHostDirectory(tree_.root(), true);
    ASSERT_TRUE(listing);
    EXPECT_TRUE(Search(lazy, "*.DOC", 0).empty());
    EXPECT_EQ(Search(lazy, "PLAIN.TXT", 0), std::vector<std::string>{"PLAIN.TXT"});
    EXPECT_EQ(listing->aliases_made, 0u);
    EXPECT_EQ(Search(lazy, "*.TXT", 0).size(), 3u);
    EXPECT_EQ(listing->aliases_made, 2u) << "the two long names, one key";
    EXPECT_EQ(lazy.directory_reads(), 1u);

    // Each DOS name finds its own host file when looked up first, and full searches give
    // the whole directory's names in order.
    DosFiles fresh({{'A', tree_.root()}}, tree_.root());
    for (size_t i = 0; i < listed.size(); ++i) {
        FindData data;
        ASSERT_EQ(fresh.FindFirst(whole[i].view(), 0, data), DosError::None) << whole[i].view();
        EXPECT_EQ(data.name, whole[i]);
        Text<255> dos;
        ASSERT_TRUE(fresh.HostPathToDos(tree_.Path(listed[i]), dos)) << listed[i];
        EXPECT_EQ(dos.view().substr(3), whole[i].view()) << listed[i];
    }
    EXPECT_EQ(Search(fresh, "*.*", 0), expected);
    EXPECT_EQ(Search(lazy, "*.*", 0), expected);
    const auto at = std::find(listed.begin(), listed.end(), "a stranger's name.m") - listed.begin();
    EXPECT_NE(whole[static_cast<size_t>(at)], AliasFor("a stranger's name.m")) << "salted beside the plain name";
}

TEST_F(DosFilesTest, TextFilesLineByLine) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::string long_line(300, 'x');
    const std::array<Case, 6> cases = {{
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},               // LF-only lines and a last line without one
        {"a\r\n\x1a" "b\r\n", {"a"}},       // 1Ah ends the text
        {"a\rb\r\n", {"a\rb"}},             // a lone CR is a character
        {"", {}},
        {long_line + "\r\nz", {std::string(255, 'x'), "z"}},
    }};
    for (const Case& c : cases) {
        tree_.File("t.txt", c.bytes);
        TextReader reader;
        ASSERT_EQ(reader.Open("T.TXT"), DosError::None);
        std::vector<std::string> lines;
        Text<255> line;
        while (reader.ReadLine(line)) lines.push_back(line.str());
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(reader.AtEnd());
    }
}

}  // namespace
}  // namespace kobri
