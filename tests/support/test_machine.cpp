/*
 * Builds the emulated machine a test asks for, takes it down again, and gives tests short ways to
 * reach its driver, text screen, DOS and files. Boot works from MachineOptions in a fixed order:
 * drives and resident driver, then the machine or the whole system, then the in-process driver,
 * request recorders, configuration and program state. Global pointers to the current machine,
 * system and host services refer to objects the fixture owns, and ShutDown clears them. Most
 * helpers therefore need a Boot first, and those using driver_ need the in-process driver.
 */
#include "test_machine.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "config/browser_directory.h"
#include "config/configuration.h"
#include "core/ems_store.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/status_panel.h"
#include "driver/polling.h"
#include "platform/address_map.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "platform/driver_interface.h"
#include "platform/host/child_process.h"
#include "platform/host/driver_client.h"
#include "roof/set_up.h"
#include "standin/tunes/tune_writer.h"

namespace kobri::testing {

namespace {
// Where the request recorder sits: in the ROM segment, past every routine the machine places.
constexpr FarPointer PmdRecorder{address_map::RomSegment, 0x0160};
constexpr FarPointer PdrRecorder{address_map::RomSegment, 0x0164};

// Adds a non-fatal failure and returns to its caller, so it does not end the test by itself.
void FailOnHang(const std::string& message) { ADD_FAILURE() << message; }
}  // namespace

RegisterBlock Pmd(uint8_t ah, uint8_t al, uint16_t dx) {
    RegisterBlock r;
    r.set_ah(ah);
    r.set_al(al);
    r.dx = dx;
    platform::Intr(0x60, r);
    return r;
}

// Starts from ShutDown, so a test may boot more than once. A failed ASSERT leaves Boot alone, not
// the test that called it, and the machine is then only partly set up.
void MachineTest::Boot(const MachineOptions& options) {
    ShutDown();
    const auto mode = options.host_ ? platform::MachineMode::Host : platform::MachineMode::Deterministic;
    platform::Settings settings = options.settings_;
    if (options.host_drives_) {
        // Given mappings of A and C make way for the test's own directories; the other drives
        // stay.
        std::erase_if(settings.drives, [](const platform::DriveMapping& d) { return d.letter == 'A' || d.letter == 'C'; });
        settings.drives.insert(settings.drives.begin(), {{'A', a_.root()}, {'C', c_.root()}});
    }
    if (options.driver_ == MachineOptions::Driver::Resident) {
        pmd_.emplace();
        settings.machine_dir = pmd_->dir();
        ASSERT_EQ(Shell(pmd_->Pmd(options.pmd_arguments_)).status, 0) << "pmd " << options.pmd_arguments_;
    }
    // The copy is kept before `settings` is moved into the system, which is why later code reads
    // system_->settings().
    settings_ = settings;
    // A bare machine ends here: no console, DOS, recorder, configuration or program state is set
    // up.
    if (options.bare_) {
        bare_ = std::make_unique<platform::Machine>(mode);
        platform::SetCurrentMachine(bare_.get());
        if (!options.host_) bare_->SetStepBudget(options.step_budget_, FailOnHang);
        if (pmd_) resident_ = platform::AttachHostDriver(*bare_, settings);
        return;
    }
    system_ = std::make_unique<platform::Pc98System>(mode, std::move(settings));
    platform::SetCurrentSystem(system_.get());
    if (!options.host_) machine().SetStepBudget(options.step_budget_, FailOnHang);
    system_->console().KeepRawIn(&console_);
    dos().SetVariable("COMSPEC", "C:\\DOSCMD.EXE");
    dos().set_program_dos_path(options.program_);
    if (options.no_terminal_) {
        no_terminal_.emplace();
        platform::SetHostServices(&*no_terminal_);
    }

    switch (options.driver_) {
    case MachineOptions::Driver::None: break;
    case MachineOptions::Driver::InProcess:
        driver_ = std::make_unique<standin::InProcessDriver>(machine(), options.driver_options_);
        if (options.clock_stopped_) driver_->set_clock_running(false);
        break;
    case MachineOptions::Driver::Resident: resident_ = platform::AttachHostDriver(machine(), system_->settings()); break;
    }
    if (options.record_requests_) {
        ASSERT_TRUE(driver_) << "requests are recorded on their way to the in-process driver";
        // The request is noted before it is passed on, because the driver answers in the same
        // registers. LoadTune calls the driver core directly and so adds no entry through this
        // routine.
        machine().PlaceRoutine(PmdRecorder, [this](RegisterBlock& r) {
            requests.push_back({0x60, r.ah(), r.al(), r.dx});
            driver_core().Request(r);
        });
        machine().SetVector(0x60, PmdRecorder);
        if (options.driver_options_.pdr) {
            machine().PlaceRoutine(PdrRecorder, [this](RegisterBlock& r) {
                requests.push_back({0x64, r.ah(), r.al(), r.dx});
                driver_core().PdrRequest(r);
            });
            machine().SetVector(0x64, PdrRecorder);
        }
    }

    // The file goes where ProgramDirectory finds the program, so the DOS path has to be set by
    // now.
    if (options.config_) WriteConfig(*options.config_);
    ResetProgramState();  // after the machine: some records live in its memory
    if (options.driver_work_) TakeDriverWorkAddresses();
    if (options.file_table_) {
        EmsAllocate(2, core_state.screen_handle);
        EmsAllocate(4, core_state.file_table_handle);
        BuildFileTable();
        // The main loop's state: the mouse set up once and installed.
        InstallMouse();
        RemoveMouse();
        SetMouseBottom(LastTextRow());
        InstallMouse();
    }
}

// Goes from users to owners: the drivers go before the machine, the resident one detached first,
// and the console lets go of console_ while the system still exists. Global pointers are cleared
// before their objects are destroyed. Every step copes with what was never made, so this also
// works before the first Boot.
void MachineTest::ShutDown() {
    driver_.reset();
    if (resident_) resident_->Detach();
    resident_.reset();
    if (system_) system_->console().KeepRawIn(nullptr);
    platform::SetCurrentSystem(nullptr);
    platform::SetCurrentMachine(nullptr);
    system_.reset();
    bare_.reset();
    pmd_.reset();
    if (no_terminal_) platform::SetHostServices(nullptr);
    no_terminal_.reset();
    requests.clear();
    console_.clear();
    ResetProgramState();
}

void MachineTest::TearDown() { ShutDown(); }

void MachineTest::StartInProcessDriver(standin::DriverOptions options) {
    driver_ = std::make_unique<standin::InProcessDriver>(machine(), options);
}

// A reference into the driver's segment, so writing to it changes what the driver sees. It must
// not be kept once driver_ is replaced or reset.
uint8_t& MachineTest::Work(uint16_t field) { return driver_->segment()[layout::DriverWorkBase + field]; }

uint8_t& MachineTest::PartByte(int part, uint16_t field) {
    return driver_->segment()[layout::PartWorkOffset(part) + field];
}

// Each note lasts a whole measure of 96 clocks, and its second argument cycles through 0 to 11:
// measure 13, counted from 0, gets 1.
void MachineTest::LoadTune(int measures, std::string_view name, bool play) {
    standin::TuneWriter w;
    auto& a = w.Part(0).MeasureLength(96);
    for (int m = 0; m < measures; ++m) a.Note(4, m % 12, 96);
    const auto result = driver_core().LoadMusic(w.Build(), name, play);
    ASSERT_TRUE(result.ok) << result.message;
}

// Jumps to the measure by request, then runs the remaining ticks: SetTime(3, 10) asks for measure
// 3 and advances by 10.
void MachineTest::SetTime(uint16_t measure, uint8_t tick) {
    RegisterBlock r;
    r.set_ah(0x1C);
    r.dx = measure;
    platform::Intr(0x60, r);
    ASSERT_EQ(r.al(), 0) << "no measure " << measure;
    driver_->RunTicks(tick);
}

// Text cells are words, 80 to a row: column 5 of row 2 is cell 165, at offset 330.
uint16_t MachineTest::Cell(int column, int row) {
    return memory().ReadWord(address_map::TextCharSegment, static_cast<uint16_t>((row * 80 + column) * 2));
}

uint16_t MachineTest::Attr(int column, int row) {
    return memory().ReadWord(address_map::TextAttrSegment, static_cast<uint16_t>((row * 80 + column) * 2));
}

void MachineTest::SetCell(int column, int row, uint16_t cell, uint16_t attr) {
    memory().WriteWord(address_map::TextCharSegment, static_cast<uint16_t>((row * 80 + column) * 2), cell);
    memory().WriteWord(address_map::TextAttrSegment, static_cast<uint16_t>((row * 80 + column) * 2), attr);
}

void MachineTest::FillBlank(int rows) {
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 80; ++x) SetCell(x, y, 0x0020);
}

// Keeps the low byte of each cell, which is readable for ASCII but not for double-width
// characters.
std::string MachineTest::ScreenText(int column, int row, int cells) {
    std::string s;
    for (int x = column; x < column + cells; ++x) s.push_back(static_cast<char>(Cell(x, row) & 0xFF));
    return s;
}

void MachineTest::Script(std::vector<ScriptStep> steps) {
    // Shared, because the idle task outlives this call. `after` counts idle points since the
    // previous step: with 3, two pass and the third acts. At most one step runs per call of the
    // task.
    auto queue = std::make_shared<std::deque<ScriptStep>>(steps.begin(), steps.end());
    auto count = std::make_shared<int>(0);
    machine().AddIdleTask([queue, count] {
        if (queue->empty() || ++*count < queue->front().after) return;
        *count = 0;
        // The step is copied and removed before it runs, so an action that itself reaches idle
        // points does not start again.
        const auto act = queue->front().act;
        queue->pop_front();
        act();
    });
}

void MachineTest::InstallZunoDos(bool zuno_resident) {
    constexpr uint16_t lists = 0x0080, first_mcb = 0x0100;
    // Function 52h below returns 0080:0010, so the word before it names the first memory block at
    // segment 0x0100. That block is 0x0F paragraphs long after its one-paragraph header, which
    // puts the next at 0x0110, marked 'Z' as the last. The four letters open the first block's
    // contents.
    memory().WriteWord(lists, 0x000E, first_mcb);  // the word at ES:BX - 2
    memory().WriteByte(first_mcb, 0, 'M');
    memory().WriteWord(first_mcb, 1, 0x0008);
    memory().WriteWord(first_mcb, 3, 0x000F);
    const char* contents = zuno_resident ? "zuno" : "none";
    for (uint16_t i = 0; i < 4; ++i) memory().WriteByte(first_mcb, static_cast<uint16_t>(0x10 + i), contents[i]);
    memory().WriteByte(first_mcb + 0x10, 0, 'Z');
    const FarPointer entry{address_map::RomSegment, 0x0021};
    machine().PlaceRoutine(entry, [this](RegisterBlock& r) {
        switch (r.ah()) {
        case 0x30: r.ax = 0x1406; break;  // DOS 6.20
        case 0x52: r.es = 0x0080; r.bx = 0x0010; break;
        case 0x58:
            // Subfunction 2 reads the upper memory link state and 3 sets it, keeping bit 0 of BX.
            if (r.al() == 0x02) r.set_al(umb_linked_);
            else if (r.al() == 0x03) umb_linked_ = static_cast<uint8_t>(r.bx & 1);
            break;
        default: system_->dos().Call(r); break;  // the rest from the real DOS
        }
    });
    machine().SetVector(0x21, entry);
}

// A failed change of directory returns before the browser's own directory, list and cursor are
// touched.
void MachineTest::GoTo(std::string_view directory) {
    platform::dos::Files().SelectDisk(0);
    ASSERT_EQ(platform::dos::Files().ChangeDirectory(directory), platform::dos::DosError::None);
    browserDirectory = directory;
    ScanDirectory();
    list_cursor = {};
}

// `tails` is held by reference and must outlive every child the machine runs. Each command tail is
// recorded before the built interpreter takes the program's place.
void MachineTest::RunTheRealInterpreter(std::vector<std::string>& tails) {
    dos().set_child_runner([this, &tails](const platform::ChildRun& run) {
        tails.push_back(run.tail);
        platform::ChildRun real = run;
        real.program = Built("doscmd");
        return platform::host::RunChildProcess(real, false, machine());
    });
}

void MachineTest::InterpreterOnDriveA() {
    a_.File("DOSCMD");
    chmod(a_.Path("DOSCMD").c_str(), 0755);
    SetUpEnvironment();
    core_state.command_interpreter = std::string_view("A:\\DOSCMD");
}

std::string MachineTest::ProgramDirectory() {
    std::string host;
    const std::string program(system_->dos().ProgramPath().view());
    const size_t slash = program.rfind('\\');
    system_->files().DosPathToHost(program.substr(0, slash == 2 ? 3 : slash), host);
    // A program in the root keeps its backslash: "C:\X.EXE" has it at index 2 and gives "C:\",
    // since "C:" alone would mean the drive's current directory.
    return host;
}

void MachineTest::WriteConfig(std::string_view text, mode_t mode) {
    const std::string directory = ProgramDirectory();
    const std::string temporary = std::filesystem::temp_directory_path().string() + "/";
    // Refuses to write outside the temporary directory, so a wrong mapping cannot overwrite a
    // user's configuration. The slash at the end of the prefix keeps "/tmpfoo" from passing as
    // "/tmp".
    ASSERT_EQ(directory.compare(0, temporary.size(), temporary), 0) << "the program's directory " << directory << " is no test's own";
    const std::string path = directory + "/KOBRI.CFG";
    std::filesystem::create_directories(directory);
    std::ofstream(path, std::ios::binary) << text;
    // Comes after the stream has closed, so a mode without write permission does not get in the
    // way of the writing itself.
    chmod(path.c_str(), mode);
}

}  // namespace kobri::testing
