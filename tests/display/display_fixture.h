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
        platform::SetCurrentSystem(nullptr);
        system_.reset();
    }
    // Starts again on a machine with these settings (rows, zuno).
    void Boot(const platform::Settings& settings) {
        platform::SetCurrentSystem(nullptr);
        system_.reset();
        system_ = std::make_unique<platform::Pc98System>(platform::MachineMode::Deterministic, settings);
        platform::SetCurrentSystem(system_.get());  // its machine too; its console takes the standard output
        system_->machine().SetStepBudget(200000, [](const std::string& m) { ADD_FAILURE() << m; });
        console_.clear();
        system_->console().KeepRawIn(&console_);
    }
    // A DOS that answers what the "zuno" check asks (30h, 52h, 5802h/5803h) over a
    // memory-control-block chain of two blocks, the first holding "zuno" when asked to.
    void InstallZunoDos(bool zuno_resident) {
        auto& memory = system_->machine().memory();
        constexpr uint16_t lists = 0x0080, first_mcb = 0x0100;
        memory.WriteWord(lists, 0x000E, first_mcb);  // the word at ES:BX - 2
        memory.WriteByte(first_mcb, 0, 'M');
        memory.WriteWord(first_mcb, 1, 0x0008);
        memory.WriteWord(first_mcb, 3, 0x000F);
        const char* contents = zuno_resident ? "zuno" : "none";
        for (uint16_t i = 0; i < 4; ++i) memory.WriteByte(first_mcb, static_cast<uint16_t>(0x10 + i), contents[i]);
        memory.WriteByte(first_mcb + 0x10, 0, 'Z');
        const FarPointer entry{0xF000, 0x0021};
        system_->machine().PlaceRoutine(entry, [this](RegisterBlock& r) {
            switch (r.ah()) {
            case 0x30: r.ax = 0x1406; break;  // DOS 6.20
            case 0x52: r.es = 0x0080; r.bx = 0x0010; break;
            case 0x58:
                if (r.al() == 0x02) r.set_al(umb_linked_);
                else if (r.al() == 0x03) umb_linked_ = static_cast<uint8_t>(r.bx & 1);
                break;
            default: system_->dos().Call(r); break;  // the rest from the real DOS
            }
        });
        system_->machine().SetVector(0x21, entry);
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
    uint8_t umb_linked_ = 0;
};

}  // namespace kobri::testing
