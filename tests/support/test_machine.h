// The one way a test boots the machine and the program: `MachineTest`, booted from the
// `MachineOptions` a test chooses (a builder: each option returns the options).
//
//   MachineOptions()                         a deterministic PC-98 with DOS, no driver
//       .Bare()                              the machine alone: memory, ports, vectors, idle points
//       .Host()                              host mode: real time, the interrupt thread, the process's environment
//       .Rows(20) .Ems(6) .NoEms() .Zuno()   the machine's settings (or .Settings(s) whole)
//       .HostDrives()                        A: and C: onto the fixture's two temporary trees `a_`, `c_`
//       .Drive('C', root) .Drives({...})     one more drive (in place of one of its letter), or exactly these
//       .Config(text)                        KOBRI.CFG (mode 0644) in the program's directory
//       .InProcessDriver(options)            the stand-in driver in this process
//       .ClockStopped()                      its timer only moves by `Ticks`
//       .RecordRequests()                    every INT 60h (and 64h) request to it kept in `requests`
//       .ResidentDriver("--pdr")             the real `pmd` in a machine directory of the test's own, attached (with Host())
//       .NoTerminal()                        the host says there is no terminal
//       .ProgramAt("A:\\KOBRI.EXE")          the program's own DOS path (default C:\KOBRI\KOBRI.EXE; "" for none)
//       .FileTable()                         the browser's EMS handles, its file table and the mouse, as the main loop has them
//       .DriverWorkTaken()                   the driver's work addresses taken, as start-up leaves them
//       .StepBudget(n)                       idle points before a test that hangs fails
//
// Every boot resets the program's records (after the machine: some live in its memory) and
// keeps every byte the program writes to its standard output in `console()`.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "built_programs.h"
#include "host_tree.h"
#include "platform/host_driver.h"
#include "platform/host_services.h"
#include "platform/machine.h"
#include "platform/pc98.h"
#include "platform/pc98_system.h"
#include "platform/settings.h"
#include "standin/driver_core/in_process_driver.h"

namespace kobri::testing {

class MachineOptions {
public:
    enum class Driver { None, InProcess, Resident };

    MachineOptions& Bare() { bare_ = true; return *this; }
    MachineOptions& Host() { host_ = true; return *this; }
    MachineOptions& Settings(platform::Settings s) { settings_ = std::move(s); return *this; }
    MachineOptions& Rows(int rows) { settings_.text_rows = static_cast<uint8_t>(rows); return *this; }
    MachineOptions& Ems(int free_pages) { settings_.ems_free_pages = static_cast<uint16_t>(free_pages); return *this; }
    MachineOptions& NoEms() { settings_.ems_present = false; return *this; }
    MachineOptions& Zuno() { settings_.zuno_resident = true; return *this; }
    MachineOptions& HostDrives() { host_drives_ = true; return *this; }  // in place of C:\ on the host's root
    // Exactly these drives.
    MachineOptions& Drives(std::vector<platform::DriveMapping> drives) {
        settings_.drives = std::move(drives);
        return *this;
    }
    // A drive onto `root`, in place of the one of that letter (C: is the host's root by default).
    MachineOptions& Drive(char letter, std::string root) {
        std::erase_if(settings_.drives, [letter](const platform::DriveMapping& d) { return d.letter == letter; });
        settings_.drives.push_back({letter, std::move(root)});
        return *this;
    }
    MachineOptions& Config(std::string text) { config_ = std::move(text); return *this; }
    MachineOptions& InProcessDriver(standin::DriverOptions options = {}) {
        driver_ = Driver::InProcess;
        driver_options_ = options;
        return *this;
    }
    MachineOptions& ClockStopped() { clock_stopped_ = true; return *this; }
    MachineOptions& RecordRequests() { record_requests_ = true; return *this; }
    MachineOptions& ResidentDriver(std::string pmd_arguments = "") {
        driver_ = Driver::Resident;
        pmd_arguments_ = std::move(pmd_arguments);
        return *this;
    }
    MachineOptions& NoTerminal() { no_terminal_ = true; return *this; }
    MachineOptions& ProgramAt(std::string dos_path) { program_ = std::move(dos_path); return *this; }
    MachineOptions& FileTable() { file_table_ = true; return *this; }
    MachineOptions& DriverWorkTaken() { driver_work_ = true; return *this; }
    MachineOptions& StepBudget(uint64_t idle_points) { step_budget_ = idle_points; return *this; }

private:
    friend class MachineTest;
    bool bare_ = false;
    bool host_ = false;
    platform::Settings settings_ = platform::DefaultSettings();
    bool host_drives_ = false;
    std::optional<std::string> config_;
    Driver driver_ = Driver::None;
    standin::DriverOptions driver_options_;
    bool clock_stopped_ = false;
    bool record_requests_ = false;
    std::string pmd_arguments_;
    bool no_terminal_ = false;
    std::string program_ = "C:\\KOBRI\\KOBRI.EXE";
    bool file_table_ = false;
    bool driver_work_ = false;
    uint64_t step_budget_ = 200000;
};

// The presets most folders boot.
// The browser's machine: A: (the current and the program's directory) and C: on host
// trees, the file table built and the mouse installed, no driver.
inline MachineOptions BrowserMachine() { return MachineOptions().HostDrives().ProgramAt("A:\\KOBRI.EXE").FileTable(); }
// A session with the driver: its clock stopped, every request recorded.
inline MachineOptions SessionMachine(standin::DriverOptions options = {}) {
    return MachineOptions().InProcessDriver(options).ClockStopped().RecordRequests().StepBudget(400000);
}

// The companion data's machine: the browser's drives, the in-process driver with its clock
// stopped so that a test sets the measure and the position itself (`SetTime`), the
// driver's work addresses taken.
inline MachineOptions CompanionMachine() {
    return MachineOptions().HostDrives().ProgramAt("A:\\KOBRI.EXE").InProcessDriver().ClockStopped().DriverWorkTaken();
}

// One request to the driver (INT 60h) or to PDR (INT 64h), as the fixture recorded it.
struct DriverRequest {
    int interrupt = 0x60;
    uint8_t ah = 0;
    uint8_t al = 0;
    uint16_t dx = 0;
    friend bool operator==(const DriverRequest&, const DriverRequest&) = default;
};

// A request to PMD by number, as another program (the loader) would make it.
RegisterBlock Pmd(uint8_t ah, uint8_t al = 0, uint16_t dx = 0);

class MachineTest : public ::testing::Test {
protected:
    // What SetUp boots; a fixture overrides it, a test boots again with `Boot`.
    virtual MachineOptions Options() const { return {}; }
    void SetUp() override { Boot(Options()); }
    void TearDown() override;

public:
    // Boots a fresh machine with these options (the one before is shut down first).
    void Boot(const MachineOptions& options);

    platform::Pc98System& system() { return *system_; }
    platform::Machine& machine() { return system_ ? system_->machine() : *bare_; }
    platform::Memory& memory() { return machine().memory(); }
    platform::DosServices& dos() { return system_->dos(); }
    platform::EmsManager* ems() { return system_->ems(); }
    platform::HostInputSink& host() { return system_->input(); }

    // The in-process driver (InProcessDriver) and its core.
    bool has_driver() const { return driver_ != nullptr; }
    standin::InProcessDriver& driver() { return *driver_; }
    standin::DriverCore& driver_core() { return driver_->core(); }
    // The real driver (ResidentDriver): the program's connection, and the programs' shell.
    platform::HostDriver& resident() { return *resident_; }
    const platform::Settings& settings() const { return settings_; }
    ResidentPmd& pmd() { return *pmd_; }

    // The in-process driver started now, on the machine as it stands.
    void StartInProcessDriver(standin::DriverOptions options = {});
    // The driver's `DriverWork` and `PartWork` bytes, as the driver sees them.
    uint8_t& Work(uint16_t field);
    uint8_t& PartByte(int part, uint16_t field);
    // A tune of `measures` measures of 96 clocks on part A, loaded under `name`.
    void LoadTune(int measures, std::string_view name = "SONG.M", bool play = true);
    void Ticks(int n) { driver_->RunTicks(n); }
    // The driver's counters moved the way the sequencer moves them: a jump to the measure
    // (from the top when it lies behind), then `tick` clocks of it.
    void SetTime(uint16_t measure, uint8_t tick);
    std::vector<DriverRequest> requests;  // RecordRequests: since the last ClearRequests
    void ClearRequests() { requests.clear(); }

    // Every byte the program wrote to its standard output (Shift-JIS, escapes and all).
    const std::string& console() const { return console_; }
    void ClearConsole() { console_.clear(); }
    // What the console gave the host's normal screen (UTF-8).
    const std::string& host_output() const { return system_->host_output(); }

    // The text planes: a cell's code and attribute words; the single-byte characters of
    // `cells` cells from (column, row).
    uint16_t Cell(int column, int row);
    uint16_t Attr(int column, int row);
    void SetCell(int column, int row, uint16_t cell, uint16_t attr = 0x04E1);
    void FillBlank(int rows = 25);  // every cell blank and white
    std::string ScreenText(int column, int row, int cells);

    // Host input, as the terminal back end gives it.
    void Key(uint8_t scan, uint8_t character = 0, uint8_t shift = 0) { host().OnKey({scan, character, shift}); }
    void MouseAt(int column, int row, bool left = false, bool right = false) {
        host().OnMouse({column, row, left, right});
    }
    // Host input at idle points: each step runs `after` idle points after the one before.
    struct ScriptStep {
        int after;
        std::function<void()> act;
    };
    void Script(std::vector<ScriptStep> steps);
    // Runs idle points until `done` or `limit` of them have passed.
    template <typename Done>
    bool IdleUntil(Done done, int limit = 2000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            machine().Idle();
        }
        return done();
    }

    // A DOS that answers what the "zuno" check asks (30h, 52h, 5802h/5803h) over a
    // memory-control-block chain of two blocks, the first holding "zuno" when asked to.
    void InstallZunoDos(bool zuno_resident);
    // The browser in `directory` (a DOS path on drive A), freshly scanned, the cursor home.
    void GoTo(std::string_view directory);
    // Every child the program runs is the real command interpreter of the build, its
    // command tail kept in `tails`.
    void RunTheRealInterpreter(std::vector<std::string>& tails);
    // The command interpreter an executable A:\DOSCMD (a file of `a_`), and the program's
    // environment set up from what the test has set in DOS's.
    void InterpreterOnDriveA();
    // KOBRI.CFG in the program's directory (which must lie in a temporary tree), with its mode.
    void WriteConfig(std::string_view text, mode_t mode = 0644);
    std::string ProgramDirectory();  // its host path

    HostTree a_, c_;

private:
    void ShutDown();

    // The host of a machine with no terminal.
    class NoTerminalHost final : public platform::HostServices {
    public:
        bool TerminalPresent() const override { return false; }
    };

    std::unique_ptr<platform::Machine> bare_;
    std::unique_ptr<platform::Pc98System> system_;
    std::unique_ptr<standin::InProcessDriver> driver_;
    std::optional<ResidentPmd> pmd_;
    std::unique_ptr<platform::HostDriver> resident_;
    std::optional<NoTerminalHost> no_terminal_;
    platform::Settings settings_;  // as booted
    uint8_t umb_linked_ = 0;       // the zuno DOS's upper-memory link
    std::string console_;
};

}  // namespace kobri::testing
