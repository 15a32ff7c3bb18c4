// A deterministic machine with real host drives for the browser and configuration tests:
// drive A is a fresh temporary tree (the current directory and the program's directory),
// drive C another; the program state is reset and the file table set up.
#pragma once

#include <string>
#include <vector>

#include "browser/file_table.h"
#include "browser/private/pending.h"
#include "core/program_state.h"
#include "display/standard_output.h"
#include "display/status_panel.h"
#include "host_tree.h"
#include "machine_fixture.h"
#include "platform/address_map.h"
#include "platform/dos_files.h"

namespace kobri::testing {

class BrowserTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ResetProgramState();
        pageLastRow = 10;
        pending::change_flags = 0;
        pending::input_source = nullptr;
        pending::command_line_arguments.clear();
        pending::environment.clear();
        pending::program_path = std::string_view("A:\\KOBRI.EXE");
        files_ = std::make_unique<platform::dos::DosFiles>(
            std::vector<platform::DriveMapping>{{'A', a_.root()}, {'C', c_.root()}}, a_.root());
        platform::dos::SetCurrentDosFiles(files_.get());
        files_->SetConsoleSink([this](std::string_view text) { console_ += text; });
        BuildFileTable();
    }
    void TearDown() override {
        pending::input_source = nullptr;
        platform::dos::SetCurrentDosFiles(nullptr);
        files_.reset();
        MachineTest::TearDown();
    }

    // The text of 12 cells of the character plane from (x, y), single-byte cells only.
    std::string ScreenText(int x, int y, int cells) {
        std::string s;
        for (int i = 0; i < cells; ++i) s.push_back(static_cast<char>(memory().ReadByte(address_map::TextCharSegment, static_cast<uint16_t>((y * 80 + x + i) * 2))));
        return s;
    }
    uint16_t Attribute(int x, int y) {
        return memory().ReadWord(address_map::TextAttrSegment, static_cast<uint16_t>((y * 80 + x) * 2));
    }

    HostTree a_, c_;
    std::unique_ptr<platform::dos::DosFiles> files_;
    std::string console_;
};

}  // namespace kobri::testing
