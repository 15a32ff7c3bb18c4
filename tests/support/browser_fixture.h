// A deterministic PC-98 with real host drives for the browser and configuration tests:
// drive A is a fresh temporary tree (the current directory and the program's directory),
// drive C another; the file-table handle is allocated from the EMS manager and the table
// set up; what the program writes to standard output is kept in `console_`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/file_table.h"
#include "browser/private/pending.h"
#include "core/ems_store.h"
#include "core/program_state.h"
#include "display/standard_output.h"
#include "display/status_panel.h"
#include "host_tree.h"
#include "platform/address_map.h"
#include "program_fixture.h"

namespace kobri::testing {

class BrowserTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        platform::Settings settings = platform::DefaultSettings();
        settings.drives = {{'A', a_.root()}, {'C', c_.root()}};
        Boot(settings, std::nullopt);
        dos().set_program_dos_path("A:\\KOBRI.EXE");
        pending::input_source = nullptr;
        CaptureStandardOutput(&console_);
        EmsAllocate(2, core_state.screen_handle);
        EmsAllocate(4, core_state.file_table_handle);
        BuildFileTable();
    }
    void TearDown() override {
        pending::input_source = nullptr;
        CaptureStandardOutput(nullptr);
        ProgramTest::TearDown();
    }

    // The characters of `cells` single-byte cells from (x, y).
    std::string ScreenText(int x, int y, int cells) {
        std::string s;
        for (int i = 0; i < cells; ++i)
            s.push_back(static_cast<char>(memory().ReadByte(address_map::TextCharSegment, static_cast<uint16_t>((y * 80 + x + i) * 2))));
        return s;
    }
    uint16_t Attribute(int x, int y) {
        return memory().ReadWord(address_map::TextAttrSegment, static_cast<uint16_t>((y * 80 + x) * 2));
    }

    HostTree a_, c_;
    std::string console_;
};

}  // namespace kobri::testing
