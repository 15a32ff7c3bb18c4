/*
 * Gives each test a newly booted system between two resets of the program's state. Boot can run
 * again within a test, replacing the system and driver that SetUp made.
 */
#include "program_fixture.h"

#include "core/program_state.h"

namespace kobri::testing {

void ProgramTest::SetUp() {
    ResetProgramState();
    Boot();
}

void ProgramTest::TearDown() {
    driver_.reset();
    platform::SetCurrentSystem(nullptr);
    system_.reset();
    ResetProgramState();
}

void ProgramTest::Boot(platform::Settings settings, std::optional<standin::DriverOptions> driver) {
    // The driver was built on the old system's machine, so it goes first; the current-system
    // pointer is cleared before its target is freed.
    driver_.reset();
    platform::SetCurrentSystem(nullptr);
    system_.reset();
    system_ = std::make_unique<platform::Pc98System>(platform::MachineMode::Deterministic, std::move(settings));
    platform::SetCurrentSystem(system_.get());
    system_->dos().SetVariable("COMSPEC", "C:\\DOSCMD.EXE");
    system_->dos().set_program_dos_path("C:\\KOBRI\\KOBRI.EXE");
    system_->machine().SetStepBudget(200000, [](const std::string& message) { ADD_FAILURE() << message; });
    if (driver) driver_ = std::make_unique<standin::InProcessDriver>(system_->machine(), *driver);
}

}  // namespace kobri::testing
