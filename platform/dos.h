// MS-DOS as the program's run time sees it: the types of its operations, text files, the
// environment, load-and-execute and the date. The file operations (the calls a DOS C run
// time makes for the program: find-first/next, directories, drives, files) are declared
// once, as DosFiles's (dos_files.h), reached through `Files()`; the register-level
// functions the program names (30h, 35h/25h, 52h, 5802h/5803h, 1Ch, 0Eh, 47h, ...) are
// reached through INT 21h with a RegisterBlock. Both are served by the one DOS of the
// current system.
//
// Every name and path here is a DOS text: Shift-JIS bytes, upper case 8.3 components,
// "\" as separator, an optional "X:" drive in front. Host files are reached through the
// drive table and found through their directory listings (see dos_names.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text.h"

namespace kobri::platform::dos {

// Attribute bits of a directory entry and of a search.
inline constexpr uint8_t AttrReadOnly = 0x01;
inline constexpr uint8_t AttrHidden = 0x02;
inline constexpr uint8_t AttrSystem = 0x04;
inline constexpr uint8_t AttrVolume = 0x08;
inline constexpr uint8_t AttrDirectory = 0x10;
inline constexpr uint8_t AttrArchive = 0x20;

// DOS error codes the operations return (AX after a failed call).
enum class DosError : uint16_t {
    None = 0,
    InvalidFunction = 1,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    InvalidDrive = 15,
    NotSameDevice = 17,
    NoMoreFiles = 18,
};

// The search state of one find-first/find-next pair (the DTA's contents) and the entry
// found last.
struct FindData {
    uint8_t attribute = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
    Text<12> name;  // "NAME.EXT" as DOS gives it: upper case, no padding

    // The search itself: which listing, where in it, and what is sought. Opaque.
    uint64_t listing = 0;
    uint32_t next = 0;
    uint8_t search_attribute = 0;
    Text<12> pattern;
};

// Files. Handles are small numbers as DOS gives them; 0-4 are the standard ones.
enum class OpenMode : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
// Refuse: a name that is a link (even one within its drive) is AccessDenied, for files
// the program writes in a directory others may have put a link into.
enum class Links : uint8_t { Follow, Refuse };

// Whether an open file may hold commands the program runs: owned by the user running
// the program or by root, and writable by no one else.
enum class FileTrust : uint8_t { Trusted, WritableByOthers, ForeignOwner };

// A DOS text file read line by line: CR LF (or a bare LF from a host editor) ends a line,
// a 1Ah byte ends the text, at most 255 characters of a line are kept. TextWriter writes
// what it reads.
class TextReader {
public:
    TextReader() = default;
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    DosError Open(std::string_view path);
    // For a file a user may have written in a UTF-8 editor: right after Open, takes the
    // text as UTF-8 when it begins with a UTF-8 byte-order mark (which is skipped), or
    // when its first 4 KB are valid UTF-8 with characters beyond ASCII and either not
    // valid Shift-JIS or made only of characters Shift-JIS has; every line is then
    // converted to Shift-JIS. True when it does.
    bool AcceptUtf8();
    // The text ends after `bytes` bytes of the file (wherever a line stands then) or
    // after `lines` lines, whichever comes first.
    void LimitTo(uint32_t bytes, uint32_t lines) {
        limit_ = bytes;
        line_limit_ = lines;
    }
    // Whether the text ended at that limit rather than at the file's own end.
    bool limit_reached() const { return limit_reached_; }
    // False only when the text had already ended; a last line without its CR LF is still
    // a line. Characters past the 255th of a line are dropped.
    bool ReadLine(Text<255>& line);
    // True when no text is left (the end of the file, or a 1Ah byte, is next), as
    // Pascal's Eof after a line read.
    bool AtEnd();
    void Close();
    bool is_open() const { return open_; }
    uint16_t handle() const { return handle_; }

private:
    bool Fill();
    uint16_t handle_ = 0;
    bool open_ = false;
    bool ended_ = false;
    bool utf8_ = false;
    uint32_t limit_ = UINT32_MAX;
    uint32_t taken_ = 0;  // bytes of the file read so far
    uint32_t line_limit_ = UINT32_MAX;
    uint32_t lines_ = 0;  // lines read so far
    bool limit_reached_ = false;
    uint8_t buffer_[512] = {};
    uint16_t length_ = 0;
    uint16_t position_ = 0;
};

// A DOS text file written line by line, each line ended with CR LF, buffered and written
// out when the buffer fills and at Close (and by the destructor).
//
// The first failure sticks: every later call returns it and writes nothing more, and Close
// returns it too, so a caller may write every line and check only Close. A write the disk
// cannot take in full is a failure (AccessDenied).
class TextWriter {
public:
    TextWriter() = default;
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    // A new, empty file (an existing one is truncated).
    DosError Create(std::string_view path, Links links = Links::Follow);
    // An existing file, written on at its end; a 1Ah byte that ends it is written over.
    // A missing file is FileNotFound.
    DosError Append(std::string_view path, Links links = Links::Follow);
    // The text as it is, and a line: the text and CR LF.
    DosError Write(std::string_view text);
    DosError WriteLine(std::string_view line);
    // What is buffered written out.
    DosError Flush();
    DosError Close();
    // Close, and when anything failed (a full disk), the file cut back to what it held
    // before this writer's text, its closing 1Ah byte again included: all or nothing.
    DosError CloseWhole();
    bool is_open() const { return open_; }

private:
    DosError Begin(DosError opened);
    uint32_t start_ = 0;        // where this writer's text begins
    bool over_end_mark_ = false;  // that text was written over a closing 1Ah byte
    uint16_t handle_ = 0;
    bool open_ = false;
    DosError error_ = DosError::None;
    char buffer_[512] = {};
    uint16_t length_ = 0;
};

// The environment the program was started with ("PMD", "PMDKARA" and "PMDVOL" holding
// host paths show them as DOS paths; COMSPEC is the stand-in interpreter when the host
// has none). False when the variable is absent.
bool GetEnvironment(std::string_view name, Text<255>& value);

// The program's own path as DOS shows it ("C:\HOME\ME\KOBRI\KOBRI.EXE").
Text<255> ProgramPath();

// INT 21h 4B00h, as a run time makes it: runs `program` (a DOS path, or a host path
// beginning with "/") with the command tail `tail` (its text, without the count byte and
// the CR) and waits for it to end. The tail is never cut: its CR ends it, so a tail
// longer than the count byte can hold reaches the child whole. AccessDenied for a tail
// that does not fit the run time's record at all; FileNotFound for a program that is not
// there. INT 21h 4Dh gives the child's exit code afterwards.
DosError Execute(std::string_view program, std::string_view tail);
uint8_t ChildExitCode();

struct Date {
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
};
Date GetDate();

}  // namespace kobri::platform::dos
