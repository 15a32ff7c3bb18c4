// MS-DOS's file system on host files: the drive table, the current drive and directories,
// directory listings with their DOS names, find-first/find-next, and file handles.
//
// A drive is a host directory (Settings::drives). A DOS path is resolved one component at
// a time through the listing of the directory it stands in, so a DOS name is never turned
// back into a host name except when a file is created or renamed; ".." never leads above
// a drive's root, and a symbolic link that leaves its drive's root is not followed.
// Listings are cached by the directory's identity and change time, so the 21 searches
// of one directory scan read the directory once. A listing makes the aliases of one key
// (Listing below) only when an entry of it is looked at: a directory of 100,000 names
// costs its reading and sorting, and the names its first screens show.
//
// Only regular files and directories are listed; host names beginning with "." are
// hidden (attribute 02h). "." and ".." stand first in every directory but a root, the
// other entries follow in order of their DOS names.
//
// Every DOS file operation is declared once, here; the program reaches the current
// instance through Files() (one per process: the system sets it up; the stand-ins and
// tests make their own).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <sys/types.h>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/settings.h"

namespace kobri::platform::dos {

struct DirEntry {
    Text<12> name;          // DOS name; until its key's aliases are made (`named`), the key
    std::array<uint8_t, 11> fields = {};  // the name as the wildcard match sees it (unnamed: 8-10 only)
    std::string host_name;  // as the host directory holds it ("." and ".." for those)
    uint8_t attribute = 0;  // directory and hidden bits; the read-only bit comes with the details
    bool symlink = false;
    bool named = true;
    uint32_t key_begin = 0, key_end = 0;  // the entries of its key, this one among them
};

// What a listing does not read, because it costs one host call per entry: size, time,
// date and the read-only bit, read when asked for (FindDetails).
struct EntryDetails {
    uint8_t attribute = 0;
    uint32_t size = 0;
    uint16_t time = 0;
    uint16_t date = 0;
};

// A directory's entries in DOS-name order. The names that stand as they are, and the
// keys of aliases (all but the hash), are made when the directory is read; the aliases
// of one key only when an entry of it is first looked at (a search that reaches it and
// cannot tell by the extension alone, a lookup of a name of that key), since a large
// directory shows a few hundred of its names and aliases of different keys never clash.
struct Listing {
    uint64_t id = 0;
    std::string host_dir;
    std::vector<DirEntry> entries;
    // Entry `i` once its key's names are made (the key's entries then in name order).
    const DirEntry& Named(size_t i);
    // The entry of DOS name `name`, of host name `host_name`; nullptr when none.
    const DirEntry* Find(std::string_view name);
    const DirEntry* FindHost(std::string_view host_name);
    // Aliases made so far (benchmarks, tests).
    uint64_t aliases_made = 0;
};



class DosFiles {
public:
    // `host_cwd` decides the current drive and directory: the drive whose root holds it,
    // the first drive's root when none does. A drive onto a missing directory or onto a
    // file is left out: it does not exist.
    DosFiles(std::vector<DriveMapping> drives, std::string_view host_cwd);
    ~DosFiles();
    // Why `host_cwd` did not become the current directory though a drive holds it (its
    // DOS path would be too long), for the user; empty otherwise.
    const std::string& start_up_notice() const { return start_up_notice_; }
    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    // Find-first in the directory named by `pattern`'s path part (the current directory when
    // it has none) with its last component as the wildcard pattern, under the DOS search
    // rules: 8.3, "*" and "?", case-insensitive; ordinary files always match the attribute
    // filter, directories, hidden and system entries only when `attributes` asks for them.
    // The search fills the name and the directory and hidden bits; the size, time, date and
    // the read-only bit cost one host call per entry and come from FindDetails, for the entry
    // found last. (A directory scan lists thousands of names and needs none of them.)
    DosError FindFirst(std::string_view pattern, uint8_t attributes, FindData& data);
    DosError FindNext(FindData& data);
    DosError FindDetails(FindData& data);

    // Drives: 0 = A for the current drive and select disk, 1 = A for drive data (0 = default).
    uint8_t CurrentDrive() const { return current_drive_; }
    // INT 21h 0Eh: makes `drive` (0 = A) the default when it exists; returns the number of
    // logical drives.
    uint8_t SelectDisk(uint8_t drive);
    // INT 21h 1Ch: false (AL = FFh) when the drive does not exist.
    bool DriveExists(uint8_t drive) const;
    // INT 21h 47h: the current directory of `drive` (0 = default, 1 = A) without drive and
    // leading backslash ("MUSIC\PMD", empty for a root).
    DosError GetCurrentDirectory(uint8_t drive, Text<255>& path) const;
    // INT 21h 3Bh. A path that would lead above the drive's root, or does not exist, fails.
    DosError ChangeDirectory(std::string_view path);

    DosError Open(std::string_view path, OpenMode mode, uint16_t& handle, Links links = Links::Follow);
    DosError Create(std::string_view path, uint16_t& handle, Links links = Links::Follow);  // truncates an existing file
    // Handle 0 is the console's line input, 1 and 2 its output, on the system the program
    // runs on; with none (a stand-in), the host's standard handles.
    DosError Read(uint16_t handle, void* buffer, uint16_t bytes, uint16_t& read);
    // Write of no bytes: the file ends at the handle's position, as DOS's INT 21h 40h with
    // CX = 0 does.
    DosError Write(uint16_t handle, const void* buffer, uint16_t bytes, uint16_t& written);
    DosError Seek(uint16_t handle, int32_t offset, int whence, uint32_t& position);
    DosError Close(uint16_t handle);
    DosError Erase(std::string_view path);
    DosError Rename(std::string_view from, std::string_view to);
    // The three below are what DOS 3's create-new (5Bh), create-temporary (5Ah) and commit
    // (68h) do, as run-time operations only: the program never calls them by register, so the INT 21h
    // switch (dos_services.h) does not take them.
    // Creates a file that does not exist yet; an existing name (a link included) is refused.
    DosError CreateNew(std::string_view path, uint16_t& handle);
    // Creates a file of a new, unique name ("TMPxxxxx.VOL") in `directory` (a path ending in
    // "\" or ":", or empty for the current directory), readable by the user alone; `path`
    // receives its full name.
    DosError CreateTemporary(std::string_view directory, Text<255>& path, uint16_t& handle);
    // The file's data on the disk.
    DosError Commit(uint16_t handle);
    // Puts `from` in the place of `to` in one step, so a reader sees the old file or the
    // new one and never a mixture: `to` may exist (a read-only file or a directory is
    // refused, and so is a link: it is never replaced; see FinalPath). `from` takes the
    // permissions `to` had (or a new file's). The directory's entry is on the disk after.
    DosError ReplaceFile(std::string_view from, std::string_view to);
    // The path of the file `path` names: when its last component is a link within its
    // drive, the DOS path of the file the link names; otherwise `path` itself (a name that
    // does not exist yet included). A link whose file has no DOS path is AccessDenied.
    DosError FinalPath(std::string_view path, Text<255>& final_path);
    // Whether an open file may hold commands the program runs (FileTrust).
    DosError CheckTrust(uint16_t handle, FileTrust& trust) const;
    // The same for a directory (a path ending in "\" or not): others who may write into it
    // can put files and links there under any name, sticky bit or not.
    DosError CheckDirectoryTrust(std::string_view directory, FileTrust& trust);
    // Makes a host directory that no drive reaches a drive of its own, on the highest free
    // letter (Z: unless it is taken); the letter, or 0 when the directory was reachable
    // already, is no directory, or no letter is free. Ends at the drive's root: nothing
    // above it becomes reachable.
    char AddDriveFor(const std::string& host_dir);

    // Where a copy of the file `source` lands when it is written to `to` (no wildcard):
    // the host path of the file `to` names (through a link within its drive, the file the
    // link names), or of the new file `to` makes, and whether it exists. When `to` names
    // the file by the source's own DOS name and that name is an alias, the copy keeps
    // the source's host name in `to`'s directory: it lands on the file of that host name
    // or makes it, never on another file whose alias reads the same. A directory, a
    // read-only file or a device is AccessDenied.
    DosError CopyDestination(std::string_view source, std::string_view to, std::string& host_path, bool& exists);
    // A host descriptor on the file a DOS path names, for the interpreter's redirections:
    // `flags` as open(2) takes them (O_CREAT makes a new name, never through a link). A
    // link standing under a new name, a directory or a device is AccessDenied.
    DosError OpenDescriptor(std::string_view path, int flags, int& fd);

    // A host absolute path as a DOS path through the drive table ("/srv/music/a.m" with
    // A=/srv/music gives "A:\A.M", aliases included). False when no drive reaches it.
    // `too_long`, when given, says whether a drive held the path but its DOS form would
    // pass 255 bytes.
    bool HostPathToDos(std::string_view host_path, Text<255>& dos_path, bool* too_long = nullptr);
    // The host path a DOS path names (an existing entry, or a new name in an existing
    // directory). For the command interpreter, which hands host paths to programs.
    bool DosPathToHost(std::string_view dos_path, std::string& host_path);

    // The listing of a host directory, from the cache when it is still current.
    std::shared_ptr<Listing> ListHostDirectory(const std::string& host_dir, bool is_root);

    // How many times a directory was read from the host (tests of the cache).
    uint64_t directory_reads() const { return directory_reads_; }

private:
    struct Drive {
        char letter = 'C';
        std::string host_root;
        std::vector<Text<12>> cwd;  // DOS components below the root
    };
    struct Resolved {
        uint8_t drive = 0;
        std::vector<Text<12>> components;  // normalised, below the root
    };
    struct CacheSlot;

    const Drive* DriveAt(uint8_t drive) const;
    DosError Normalise(std::string_view path, Resolved& out) const;
    // Walks `count` components of `r` from the root; `host` receives the host directory.
    DosError WalkDirectories(const Resolved& r, size_t count, std::string& host);
    // The entry named by the last component, in its resolved parent directory.
    DosError FindEntry(const Resolved& r, std::string& parent_host, DirEntry& entry);
    void Forget(const std::string& host_dir);
    static bool ReadDetails(const std::string& host, EntryDetails& details);
    DosError OpenHost(const std::string& host, int flags, uint16_t& handle, mode_t mode = 0666);
    // The host directory and the host name a new DOS name gets in it.
    DosError NewEntryHost(std::string_view path, std::string& parent, std::string& host_name);

    std::vector<Drive> drives_;
    uint8_t current_drive_ = 0;
    std::string start_up_notice_;
    std::vector<int> handles_;  // host descriptor per DOS handle, -1 when free
    std::vector<std::unique_ptr<CacheSlot>> cache_;
    std::vector<std::shared_ptr<Listing>> recent_;  // what running searches walk
    uint64_t next_listing_id_ = 1;
    uint64_t use_clock_ = 0;  // orders the cache slots by last use
    uint64_t directory_reads_ = 0;
};

// The process's instance. Not owned.
void SetCurrentDosFiles(DosFiles* files);
DosFiles* CurrentDosFiles();
// The process's instance, the one the program's file operations go to
// (`dos::Files().Open(...)`). Aborts when none is set: a broken invariant.
DosFiles& Files();

}  // namespace kobri::platform::dos
