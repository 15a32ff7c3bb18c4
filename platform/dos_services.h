// MS-DOS's register-level services: the INT 21h routine, INT 28h (the idle point), the
// list of lists with its memory-control-block chain, the upper-memory link state, and the
// program's environment. The INT 21h routine is a thin switch on AH; the file-related
// functions go to the file operations of platform/dos_files.h, so both forms share one DOS.
//
// INT 21h functions (CF set and AX = error code on failure where DOS reports one):
//   0Eh  select disk DL (0 = A)                   AL = number of drives
//   19h  current drive                            AL (0 = A)
//   1Ah  set DTA to DS:DX
//   1Ch  drive data of DL (0 = default)           AL = sectors/cluster, FFh: no drive
//   25h  set vector AL to DS:DX
//   2Ah  date                                     CX year, DH month, DL day, AL weekday
//   2Fh  get DTA                                  ES:BX
//   30h  version                                  AL major, AH minor, BX = 0
//   35h  get vector AL                            ES:BX
//   3Bh  change directory DS:DX
//   3Ch  create DS:DX                             AX = handle
//   3Dh  open DS:DX, AL = mode                    AX = handle
//   3Eh  close BX
//   3Fh  read BX, CX bytes to DS:DX               AX = bytes read
//   40h  write BX, CX bytes from DS:DX            AX = bytes written (1, 2: the console)
//   41h  erase DS:DX
//   42h  seek BX, AL = whence, CX:DX              DX:AX = position
//   47h  current directory of DL into DS:SI (64 bytes)
//   4B00h load and execute DS:DX with the parameter block ES:BX (see dos_exec.cpp)
//   4Dh  the last child's exit code                AL, AH = 0 (normal end)
//   4Eh  find first DS:DX, CX = attributes        result in the DTA
//   4Fh  find next                                result in the DTA
//   52h  list of lists                            ES:BX; the first MCB's segment at ES:BX-2
//   56h  rename DS:DX to ES:DI
//   5802h get upper-memory link state (DOS 5+)    AL = 0 or 1
//   5803h set upper-memory link state BX (DOS 5+)
//
// The memory-control-block chain (each header 16 bytes: type "M"/"Z", owner, size):
//   0100h  DOS's own block                      owner 0008h
//   0200h  a resident program: "zuno" when the setting says so, else the shell
//   0300h  free
//   0FFFh  the program (ProgramSegment)
//   7FFFh  the resident driver (DriverSegment)
//   9000h  free; "Z" while upper memory is not linked, "M" while it is
//   9FFFh  DOS's block spanning the video and ROM area (linked state only)
//   D000h  upper memory, free, "Z"
// The "zuno" block sits in conventional memory, so it is found with either link state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/child_run.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/settings.h"

namespace kobri::platform {

// Runs a child and returns its exit code (or a negative number when it could not be
// started). The system's runner asks the host's services, which decide whether the child
// gets the terminal; tests put a recorder in its place.
using ChildRunner = std::function<int(const ChildRun&)>;

class DosServices {
public:
    DosServices() = default;
    DosServices(const DosServices&) = delete;
    DosServices& operator=(const DosServices&) = delete;

    // Places INT 21h and INT 28h, and builds the list of lists and the MCB chain.
    void Attach(Machine& machine, const Settings& settings);

    void Call(RegisterBlock& regs);  // INT 21h

    // --- the environment ------------------------------------------------------------
    // Host mode loads the process environment; tests set variables one by one.
    void LoadHostEnvironment();
    void SetVariable(std::string_view name, std::string_view value);
    void UnsetVariable(std::string_view name);
    // The stand-in command interpreter, as a host path: COMSPEC names it when the
    // environment has no COMSPEC at all.
    void set_interpreter_host_path(std::string path) { interpreter_host_path_ = std::move(path); }
    bool GetEnvironment(std::string_view name, Text<255>& value) const;
    // The editor when the host names none (or an empty one): what a user of these
    // systems finds everywhere.
    static constexpr std::string_view DefaultEditor = "vi";

    // The program's path: a host path shown through the drive table, or a DOS path set
    // by a test.
    // Setting it makes its directory reachable (a drive of its own when no drive holds it).
    void set_program_host_path(std::string path);
    void set_program_dos_path(std::string_view path) { program_dos_path_ = path; }
    Text<255> ProgramPath() const;

    bool umb_linked() const { return umb_linked_; }

    // --- load and execute -----------------------------------------------------------
    void set_child_runner(ChildRunner runner) { child_runner_ = std::move(runner); }

    // Deterministic tests: the date function 2Ah reports this day instead of the host's.
    void set_fixed_date(dos::Date date) { fixed_date_ = date; }

private:
    void ReachProgramDirectories();
    void BuildMemoryChain(bool zuno);
    void SetUmbLink(bool linked);
    // The functions of the switch that need more than a line.
    void DriveData(RegisterBlock& regs);
    void GetDate(RegisterBlock& regs);
    void GetVersion(RegisterBlock& regs);
    dos::DosError CreateFile(RegisterBlock& regs);
    dos::DosError OpenFile(RegisterBlock& regs);
    dos::DosError ReadFile(RegisterBlock& regs);
    dos::DosError WriteFile(RegisterBlock& regs);
    dos::DosError SeekFile(RegisterBlock& regs);
    dos::DosError GetCurrentDirectory(RegisterBlock& regs);
    dos::DosError FindFirst(RegisterBlock& regs);
    dos::DosError FindNext();
    dos::DosError UmbLink(RegisterBlock& regs);
    dos::DosError Execute(RegisterBlock& regs);
    std::vector<std::string> ChildEnvironment() const;
    dos::DosError WriteFindResult(const dos::FindData& data);
    // An ASCIIZ text in guest memory, bounded by 255 bytes and by the segment's end.
    Text<255> ReadString(uint16_t segment, uint16_t offset) const;

    Machine* machine_ = nullptr;
    uint8_t major_ = 6;
    uint8_t minor_ = 20;
    bool umb_linked_ = false;
    FarPointer dta_ = {};
    std::unordered_map<uint32_t, dos::FindData> searches_;  // by the DTA's linear address
    std::vector<std::pair<std::string, std::string>> environment_;
    std::string interpreter_host_path_;
    std::string program_host_path_;
    Text<255> program_dos_path_;
    std::vector<DriveMapping> drives_;
    ChildRunner child_runner_;
    uint8_t last_exit_code_ = 0;
    dos::Date fixed_date_ = {};
};

}  // namespace kobri::platform
