// A deterministic PC-98 for the program's own operations: a Pc98System booted with the
// settings the test chooses, optionally the in-process driver, the program's state reset,
// and every byte the program wrote to its console kept.
//
// The DOS environment starts with COMSPEC set and the program at "C:\KOBRI\KOBRI.EXE";
// a test changes either through `dos()`.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/pc98_system.h"
#include "platform/settings.h"
#include "standin/driver_core/in_process_driver.h"

namespace kobri::testing {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // Boots a fresh system; a driver option set gives the in-process driver.
    void Boot(platform::Settings settings = platform::DefaultSettings(),
              std::optional<standin::DriverOptions> driver = standin::DriverOptions{});

    platform::Pc98System& system() { return *system_; }
    platform::Machine& machine() { return system_->machine(); }
    platform::Memory& memory() { return system_->machine().memory(); }
    platform::DosServices& dos() { return system_->dos(); }
    platform::EmsManager* ems() { return system_->ems(); }
    bool has_driver() const { return driver_ != nullptr; }
    standin::InProcessDriver& driver() { return *driver_; }
    standin::DriverCore& driver_core() { return driver_->core(); }

    // The program's console output as it wrote it (Shift-JIS, escapes and all).
    const std::string& console_bytes() const { return system_->console().raw(); }
    void ClearConsole() { system_->console().ClearRaw(); }
    // What the console gave the host (UTF-8).
    const std::string& host_output() const { return system_->host_output(); }


private:
    std::unique_ptr<platform::Pc98System> system_;
    std::unique_ptr<standin::InProcessDriver> driver_;
};

}  // namespace kobri::testing
