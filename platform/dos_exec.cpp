// Load and execute (INT 21h 4B00h): the DOS side of running a child program.
//
// DS:DX names the program: a DOS path through the drive table, or a host path beginning
// with "/". ES:BX is the parameter block:
//   +00h  word   environment segment (0: the parent's; the child always gets the parent's)
//   +02h  dword  command tail: a count byte, the text, CR
//   +06h  dword  first FCB   (not used)
//   +0Ah  dword  second FCB  (not used)
// The tail's CR ends it, not its count byte: a byte cannot count a long command line with
// its redirection, and a tail cut at 126 or 255 bytes would lose the redirection, so the
// output meant for the error file would land on the screen.
//
// The child is a host program. It gets the tail as one argument, in host text; it starts
// in the host directory of the DOS current directory; its environment is the program's,
// with COMSPEC naming the stand-in interpreter when the host has none, KOBRI_DRIVES the
// drive table as this machine has it, and KOBRI_CURDIRS the current drive and the
// current directory of every drive, so a DOS path means in the child what it means here.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/address_map.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/dos_services.h"
#include "platform/pc98.h"
#include "platform/sjis.h"
#include "platform/sjis_utf8.h"

namespace kobri::platform {

namespace {

using dos::DosError;

constexpr uint8_t TailEnd = 0x0D;
// How far a tail is looked through for its CR (from any address a program gives).
constexpr uint32_t MaxTailBytes = 0x1000;

std::string DrivesText(const std::vector<DriveMapping>& drives) {
    std::string text;
    for (const DriveMapping& d : drives) {
        if (!text.empty()) text += ';';
        text += d.letter;
        text += '=';
        text += d.host_root;
    }
    return text;
}

// "X:\PATH" of every drive, the current drive first.
std::string DirectoriesText(const std::vector<DriveMapping>& drives) {
    std::string text;
    auto add = [&](uint8_t drive) {
        Text<255> path;
        if (dos::Files().GetCurrentDirectory(static_cast<uint8_t>(drive + 1), path) != DosError::None) return;
        if (!text.empty()) text += ';';
        text += static_cast<char>('A' + drive);
        text += ":\\";
        text += SjisToUtf8String(path.view());
    };
    const uint8_t current = dos::Files().CurrentDrive();
    add(current);
    for (const DriveMapping& d : drives)
        if (d.letter - 'A' != current) add(static_cast<uint8_t>(d.letter - 'A'));
    return text;
}

bool IsProgramFile(const std::string& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(host.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::string> DosServices::ChildEnvironment() const {
    std::vector<std::string> env;
    bool has_comspec = false;
    for (const auto& [name, value] : environment_) {
        if (name == "KOBRI_DRIVES" || name == DosDirectoriesVariable) continue;
        if (name == "COMSPEC") has_comspec = true;
        env.push_back(name + "=" + value);
    }
    if (!has_comspec && !interpreter_host_path_.empty()) env.push_back("COMSPEC=" + interpreter_host_path_);
    env.push_back("KOBRI_DRIVES=" + DrivesText(drives_));
    env.push_back(std::string(DosDirectoriesVariable) + "=" + DirectoriesText(drives_));
    return env;
}

DosError DosServices::Execute(RegisterBlock& r) {
    dos::DosFiles* files = dos::CurrentDosFiles();
    if (!files || !child_runner_) return DosError::FileNotFound;
    Memory& m = machine_->memory();

    ChildRun run;
    const Text<255> name = ReadString(r.ds, r.dx);
    if (!name.empty() && name[0] == '/') run.program = SjisToUtf8String(name.view());
    else if (!files->DosPathToHost(name.view(), run.program)) return DosError::FileNotFound;
    if (!IsProgramFile(run.program)) return DosError::FileNotFound;

    // The tail runs to its CR; without one within reach, the count byte says how long it is.
    const uint16_t tail_offset = m.ReadWord(r.es, static_cast<uint16_t>(r.bx + 2));
    const uint16_t tail_segment = m.ReadWord(r.es, static_cast<uint16_t>(r.bx + 4));
    const uint32_t text = Memory::Linear(tail_segment, tail_offset) + 1;
    std::string tail;
    bool ended = false;
    for (uint32_t i = 0; i < MaxTailBytes && !ended; ++i) {
        const uint8_t b = m.ReadByte(text + i);
        if (b == TailEnd) ended = true;
        else tail.push_back(static_cast<char>(b));
    }
    if (!ended) tail.resize(std::min<size_t>(tail.size(), m.ReadByte(tail_segment, tail_offset)));
    run.tail = SjisToUtf8String(tail);

    // The child starts where DOS stands: the current directory of the current drive.
    Text<255> current;
    std::string where = "?:\\";
    where[0] = static_cast<char>('A' + dos::Files().CurrentDrive());
    if (dos::Files().GetCurrentDirectory(0, current) == DosError::None) where += current.view();
    if (!files->DosPathToHost(where, run.directory)) files->DosPathToHost(where.substr(0, 3), run.directory);

    // "KOBRI.ERR" in the program directory.
    const Text<255> program = ProgramPath();
    const std::string_view path = program.view();
    const size_t cut = shift_jis::AfterLast(path);
    // Never in a directory others may write to: a link of theirs could stand under the name.
    dos::FileTrust trust = dos::FileTrust::ForeignOwner;
    if (cut > 0 && files->CheckDirectoryTrust(path.substr(0, cut), trust) == DosError::None &&
        trust == dos::FileTrust::Trusted)
        files->DosPathToHost(std::string(path.substr(0, cut)) + "KOBRI.ERR", run.error_file);

    run.environment = ChildEnvironment();
    const int code = child_runner_(run);
    if (code < 0) return DosError::FileNotFound;  // it could not be started
    last_exit_code_ = static_cast<uint8_t>(code);
    return DosError::None;
}

// --- the run-time form ---------------------------------------------------------------------

namespace dos {

DosError Execute(std::string_view program, std::string_view tail) {
    using namespace address_map;
    Memory& m = Pc().memory();
    if (program.size() > ExecBlockOffset - ExecNameOffset - 1) return DosError::FileNotFound;
    if (tail.size() + 2 > static_cast<size_t>(ExecTailEnd - ExecTailOffset)) return DosError::AccessDenied;
    for (size_t i = 0; i <= program.size(); ++i)
        m.WriteByte(ProgramSegment, static_cast<uint16_t>(ExecNameOffset + i),
                    i < program.size() ? static_cast<uint8_t>(program[i]) : 0);
    m.WriteByte(ProgramSegment, ExecTailOffset, static_cast<uint8_t>(std::min<size_t>(tail.size(), 0xFF)));
    for (size_t i = 0; i < tail.size(); ++i)
        m.WriteByte(ProgramSegment, static_cast<uint16_t>(ExecTailOffset + 1 + i), static_cast<uint8_t>(tail[i]));
    m.WriteByte(ProgramSegment, static_cast<uint16_t>(ExecTailOffset + 1 + tail.size()), TailEnd);
    m.WriteWord(ProgramSegment, ExecBlockOffset, 0);
    m.WriteWord(ProgramSegment, ExecBlockOffset + 2, ExecTailOffset);
    m.WriteWord(ProgramSegment, ExecBlockOffset + 4, ProgramSegment);
    for (uint16_t i = 6; i < 14; ++i) m.WriteByte(ProgramSegment, static_cast<uint16_t>(ExecBlockOffset + i), 0);

    RegisterBlock r;
    r.ax = 0x4B00;
    r.ds = ProgramSegment;
    r.dx = ExecNameOffset;
    r.es = ProgramSegment;
    r.bx = ExecBlockOffset;
    Pc().Intr(0x21, r);
    return r.carry() ? static_cast<DosError>(r.ax) : DosError::None;
}

uint8_t ChildExitCode() {
    RegisterBlock r;
    r.set_ah(0x4D);
    Pc().Intr(0x21, r);
    return r.al();
}

}  // namespace dos

}  // namespace kobri::platform
