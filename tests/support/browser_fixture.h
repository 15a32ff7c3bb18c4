// A deterministic PC-98 with real host drives for the browser and configuration tests:
// drive A is a fresh temporary tree (the current directory and the program's directory),
// drive C another; the file-table handle is allocated from the EMS manager and the table
// set up; what the program writes to standard output is kept in `console_`.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "config/browser_directory.h"
#include "core/ems_store.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/standard_output.h"
#include "display/status_panel.h"
#include "host_tree.h"
#include "platform/address_map.h"
#include "platform/child_run.h"
#include "platform/dos.h"
#include "platform/host/child_process.h"
#include "program_fixture.h"

namespace kobri::testing {

class BrowserTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        platform::Settings settings = platform::DefaultSettings();
        settings.drives = {{'A', a_.root()}, {'C', c_.root()}};
        Boot(settings, std::nullopt);
        ResetProgramState();  // after the boot: some records live in the new machine's memory
        dos().set_program_dos_path("A:\\KOBRI.EXE");
        system().console().KeepRawIn(&console_);
        EmsAllocate(2, core_state.screen_handle);
        EmsAllocate(4, core_state.file_table_handle);
        BuildFileTable();
        // The main loop's state: the mouse set up once and installed.
        InstallMouse();
        RemoveMouse();
        SetMouseBottom(LastTextRow());
        InstallMouse();
    }

    // Host input at idle points: each step runs `after` idle points after the one before.
    struct Step {
        int after;
        std::function<void()> act;
    };
    void Script(std::vector<Step> steps) {
        auto queue = std::make_shared<std::deque<Step>>(steps.begin(), steps.end());
        auto count = std::make_shared<int>(0);
        machine().AddIdleTask([queue, count] {
            if (queue->empty() || ++*count < queue->front().after) return;
            *count = 0;
            const auto act = queue->front().act;
            queue->pop_front();
            act();
        });
    }
    void Key(uint8_t scan) { system().input().OnKey({scan, 0, 0}); }
    void MouseAt(int column, int row, bool left = false, bool right = false) {
        system().input().OnMouse({column, row, left, right});
    }
    void TearDown() override {
        system().console().KeepRawIn(nullptr);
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

    // The browser in `directory` (a DOS path on drive A), freshly scanned, the cursor home.
    void GoTo(std::string_view directory) {
        platform::dos::SelectDisk(0);
        ASSERT_EQ(platform::dos::ChangeDirectory(directory), platform::dos::DosError::None);
        browserDirectory = directory;
        ScanDirectory();
        list_cursor = {};
    }
    // Every child the program runs is the real command interpreter of the build, its
    // command tail kept in `tails`.
    void RunTheRealInterpreter(std::vector<std::string>& tails) {
        dos().set_child_runner([this, &tails](const platform::ChildRun& run) {
            tails.push_back(run.tail);
            platform::ChildRun real = run;
            real.program = std::string(KOBRI_BUILD_DIR) + "/doscmd";
            return platform::host::RunChildProcess(real, false, machine());
        });
    }

    HostTree a_, c_;
    std::string console_;
};

}  // namespace kobri::testing
