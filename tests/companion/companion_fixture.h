// A deterministic PC-98 for the companion data: two real host drives (A is the current
// and the program's directory, C another), the in-process driver with its clock stopped
// so that a test sets the measure and the position itself, and the program's records
// reset and the driver's work addresses taken, as start-up leaves them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/program_state.h"
#include "driver/polling.h"
#include "host_tree.h"
#include "platform/address_map.h"
#include "platform/pc98.h"
#include "program_fixture.h"
#include "platform/driver_interface.h"
#include "standin/tunes/tune_writer.h"

namespace kobri::testing {

class CompanionTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        platform::Settings settings = platform::DefaultSettings();
        settings.drives = {{'A', a_.root()}, {'C', c_.root()}};
        Boot(settings, standin::DriverOptions{});
        driver().set_clock_running(false);
        ResetProgramState();
        dos().set_program_dos_path("A:\\KOBRI.EXE");
        memory().WriteByte(0, address_map::LastTextRowOffset, 24);
        TakeDriverWorkAddresses();
    }

    // A tune of `measures` measures of 96 clocks, loaded under `name`.
    void LoadTune(std::string_view name, int measures = 64, bool play = true) {
        standin::TuneWriter w;
        auto& a = w.Part(0).MeasureLength(96);
        for (int m = 0; m < measures; ++m) a.Note(4, m % 12, 96);
        const auto result = driver_core().LoadMusic(w.Build(), name, play);
        ASSERT_TRUE(result.ok) << result.message;
    }
    // The driver's counters moved the way the sequencer moves them: a jump to the measure
    // (from the top when it lies behind), then `tick` clocks of it.
    void SetTime(uint16_t measure, uint8_t tick) {
        RegisterBlock r;
        r.set_ah(0x1C);
        r.dx = measure;
        platform::Intr(0x60, r);
        ASSERT_EQ(r.al(), 0) << "no measure " << measure;
        driver().RunTicks(tick);
    }
    uint8_t& Work(uint16_t field) { return driver().segment()[layout::DriverWorkBase + field]; }

    uint16_t Cell(int column, int row) {
        return memory().ReadWord(address_map::TextCharSegment, static_cast<uint16_t>((row * 80 + column) * 2));
    }
    // The single-byte characters of `count` cells from (column, row).
    std::string RowText(int column, int row, int count) {
        std::string s;
        for (int x = column; x < column + count; ++x) s.push_back(static_cast<char>(Cell(x, row) & 0xFF));
        return s;
    }

    HostTree a_, c_;
};

}  // namespace kobri::testing
