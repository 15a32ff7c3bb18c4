// A deterministic PC-98 with its display devices for the display tests: the system, the
// captured standard output, and readers for the two text planes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "display/standard_output.h"
#include "platform/pc98.h"
#include "platform/pc98_system.h"

namespace kobri::testing {

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override { Boot(platform::DefaultSettings()); }
    void TearDown() override {
        CaptureStandardOutput(nullptr);
        platform::SetCurrentMachine(nullptr);
        system_.reset();
    }
    // Starts again on a machine with these settings (rows, zuno).
    void Boot(const platform::Settings& settings) {
        CaptureStandardOutput(nullptr);
        platform::SetCurrentMachine(nullptr);
        system_.reset();
        system_ = std::make_unique<platform::Pc98System>(platform::MachineMode::Deterministic, settings);
        platform::SetCurrentMachine(&system_->machine());
        system_->machine().SetStepBudget(200000, [](const std::string& m) { ADD_FAILURE() << m; });
        console_.clear();
        CaptureStandardOutput(&console_);
    }
    platform::Pc98System& system() { return *system_; }
    platform::Machine& machine() { return system_->machine(); }
    const std::string& console() const { return console_; }
    void ClearConsole() { console_.clear(); }

    uint16_t Cell(int column, int row) const {
        return system_->machine().memory().ReadWord(0xA000, static_cast<uint16_t>((row * 80 + column) * 2));
    }
    uint16_t Attr(int column, int row) const {
        return system_->machine().memory().ReadWord(0xA200, static_cast<uint16_t>((row * 80 + column) * 2));
    }
    void SetCell(int column, int row, uint16_t cell, uint16_t attr = 0x04E1) {
        system_->machine().memory().WriteWord(0xA000, static_cast<uint16_t>((row * 80 + column) * 2), cell);
        system_->machine().memory().WriteWord(0xA200, static_cast<uint16_t>((row * 80 + column) * 2), attr);
    }
    // Every cell of the screen blank and white.
    void FillBlank(int rows = 25) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < 80; ++x) SetCell(x, y, 0x0020);
    }

private:
    std::unique_ptr<platform::Pc98System> system_;
    std::string console_;
};

}  // namespace kobri::testing
