// The screen set-up and the fixed panel on 25 and 20 rows, as golden dumps and as the
// cells that matter: title, borders, page-turn marks, the function-key row and its two
// label lines, the graphics switch.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "display/play_state.h"
#include "display/status_panel.h"
#include "display/text_screen.h"
#include "test_machine.h"
#include "driver/playback.h"
#include "driver/polling.h"
#include "screen_dump.h"

namespace kobri {
namespace {

class PanelTest : public testing::MachineTest {
protected:
    // A fresh machine of that many rows, the program's state reset, nothing drawn yet.
    void Prepare(uint8_t rows, bool zuno = false) {
        Boot(testing::MachineOptions().Rows(rows));
        InstallZunoDos(zuno);
    }
    void Start(uint8_t rows, bool zuno = false) {
        Prepare(rows, zuno);
        SetUpScreen();
        DrawStatusPanel();
        DrawFunctionKeyLabels(false);
    }
};

TEST_F(PanelTest, Golden25Rows) {
    Start(25);
    testing::ExpectGolden("panel-25", testing::DumpScreen(25));
}

TEST_F(PanelTest, Golden20Rows) {
    Start(20);
    testing::ExpectGolden("panel-20", testing::DumpScreen(20));
}

// The first pass after start-up draws every field over the fixed panel.
TEST_F(PanelTest, GoldenFirstPass25Rows) {
    Start(25);
    StartInProcessDriver({.pdr = true});
    driverMirror = {};
    driverMirror.playing = true;
    driverMirror.measure = 123;
    driverMirror.overallVolume = 10;
    driverMirror.sourceVolume = {0, 5, 250, 17};
    driverMirror.partMasked[3] = true;
    driverMirror.partMasked[9] = true;
    pdrDouble = true;
    ppsOn = false;
    UpdatePlayState(0xFFFF);
    testing::ExpectGolden("first-pass-25", testing::DumpScreen(25));
    driverMirror = {};
    pdrDouble = false;
}

TEST_F(PanelTest, GeometryFollowsTheBiosLastRow) {
    struct Case {
        uint8_t rows, page_last_row, key_row;
    };
    for (const Case& c : std::array<Case, 2>{{{25, 10, 24}, {20, 5, 19}}}) {
        Start(c.rows);
        EXPECT_EQ(pageLastRow, c.page_last_row);
        EXPECT_EQ(lastColumn, 4);
        // The list rows hold frame line 5; the marks sit on its first and last row.
        for (int y = 13; y <= 13 + c.page_last_row; ++y) {
            EXPECT_EQ(Cell(0, y), 0x96) << y;
            EXPECT_EQ(Cell(79, y), 0x96) << y;
            EXPECT_EQ(Attr(79, y), (y == 13 || y == 13 + c.page_last_row) ? 0x04A5 : 0x04A1) << y;
            EXPECT_EQ(Attr(40, y), 0x04E1) << y;
        }
        EXPECT_EQ(Cell(0, c.key_row), 0x9E);
        EXPECT_EQ(Cell(79, c.key_row), 0x9F);
        EXPECT_EQ(ScreenText(4, c.key_row, 6), " Menu ");
    }
}

TEST_F(PanelTest, TitleFillsTheGapOfTheTopBorder) {
    Start(25);
    EXPECT_EQ(frameTexts.title_line.size(), 54u);
    EXPECT_EQ(ScreenText(12, 0, 18), " << KOBRI ver 2.02");
    EXPECT_EQ(ScreenText(62, 0, 4), " >> ");
    EXPECT_EQ(Attr(12, 0), 0x04C1);  // yellow
    EXPECT_EQ(Cell(0, 0), 0x9C);
    for (int x = 1; x <= 11; ++x) EXPECT_EQ(Cell(x, 0), 0x95) << x;
    for (int x = 66; x <= 78; ++x) EXPECT_EQ(Cell(x, 0), 0x95) << x;
    EXPECT_EQ(Cell(79, 0), 0x9D);
    BuildFrameLines();  // building twice gives the same texts
    EXPECT_EQ(frameTexts.title_line.size(), 54u);
    for (const auto& line : frameTexts.frame_lines) EXPECT_EQ(line.size(), 80u);
}

TEST_F(PanelTest, FunctionKeyRow) {
    Start(25);
    EXPECT_EQ(Attr(3, 24), 0x04A1);
    EXPECT_EQ(Cell(3, 24), 0x20);
    EXPECT_EQ(Attr(76, 24), 0x04A1);
    EXPECT_EQ(Cell(76, 24), 0x20);
    for (int x = 4; x <= 75; ++x) {
        bool in_field = false;
        for (uint8_t f : FunctionKeyFieldColumns) in_field |= x >= f && x < f + 6;
        EXPECT_EQ(Attr(x, 24), in_field ? 0x04E9 : 0x04E1) << x;
    }
}

TEST_F(PanelTest, ShiftedLabels) {
    Start(25);
    DrawFunctionKeyLabels(true);
    const std::array<const char*, 10> shifted = {"      ", " PDRsd", " PPS  ", "      ", " Rew  ",
                                                 "      ", "      ", "      ", "  Cfg ", " Quit "};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(ScreenText(FunctionKeyFieldColumns[k], 24, 6), shifted[k]) << "F" << k + 1;
    EXPECT_EQ(Attr(4, 24), 0x04E9);  // only characters change
    DrawFunctionKeyLabels(false);
    EXPECT_EQ(ScreenText(63, 24, 6), " Logdk");
}

TEST_F(PanelTest, GlyphFieldsOfRows3And5) {
    Start(25);
    // FM label 7626h as cells, marks around the digits, the two buttons.
    EXPECT_EQ(Cell(2, 3), 0x2656);
    EXPECT_EQ(Cell(3, 3), 0x26D6);
    EXPECT_EQ(Cell(4, 3), 0x2456);
    EXPECT_EQ(ScreenText(5, 3, 4), "-000");
    EXPECT_EQ(Cell(9, 3), 0x2556);
    EXPECT_EQ(Cell(36, 3), 0x2556);
    EXPECT_EQ(Cell(38, 3), 0x5956);
    EXPECT_EQ(Cell(44, 3), 0x5C56);
    EXPECT_EQ(Cell(44, 5), 0x5D56);
    EXPECT_EQ(ScreenText(14, 5, 5), "00000");
    EXPECT_EQ(Cell(19, 5), 0x2556);
    EXPECT_EQ(ScreenText(35, 5, 1), "/");
    EXPECT_EQ(ScreenText(46, 5, 33), " F1 F2 F3 F4 F5 F6 P1 P2 P3 PC RY");
    EXPECT_EQ(Attr(50, 1), 0x0441);  // meter bars: red row 1, green rows 2-3, white faces
    EXPECT_EQ(Attr(50, 2), 0x0481);
    EXPECT_EQ(Attr(50, 4), 0x04E1);
}

TEST_F(PanelTest, SetUpWritesTheConsoleEscapes) {
    Start(25);
    EXPECT_EQ(console(), std::string("\x1b" "2" "\x1b" "0" "\x1b[>1h\x1b[>5h\x1b[2J\r\n"));
    EXPECT_TRUE(system().text_gdc().DisplayOn());
}

// Columns 0-78 of every row of the screen are blanked; column 79 and the rows below the
// last are left alone.
TEST_F(PanelTest, SetUpScreenBlanksColumns0To78OfEveryRow) {
    for (uint8_t rows : {25, 20}) {
        Prepare(rows);
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 80; ++x) SetCell(x, y, 'x', 0x0441);
        // The console's own ESC[2J would blank every cell first; this looks at the set-up's
        // ClearArea alone, so the console is out of the way.
        system().console().set_machine(nullptr);
        SetUpScreen();
        system().console().set_machine(&machine());
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 80; ++x) {
                const bool blanked = x <= 78 && y < rows;
                EXPECT_EQ(Cell(x, y), blanked ? 0x0020 : 'x') << int(rows) << " rows: " << x << "," << y;
                EXPECT_EQ(Attr(x, y), blanked ? 0x04E1 : 0x0441) << int(rows) << " rows: " << x << "," << y;
            }
    }
}

// The machine steps of SetUpScreen in order: the keyboard interface, the glyphs between
// the display switched off and on, then (only with "zuno") the 200-line graphics switch:
// INT 18h 42h with CH = 80h, then 08h to port 68h, command 4Bh to A2h, parameter 01h to A0h.
TEST_F(PanelTest, SetUpScreenOrder) {
    struct Call {
        uint8_t ah, ch;
        size_t ports_before;
    };
    for (bool zuno : {false, true}) {
        Prepare(25, zuno);
        std::vector<platform::PortAccess> trace;
        std::vector<Call> calls;
        const FarPointer original = machine().GetVector(0x18);
        machine().PlaceRoutine(FarPointer{0x2000, 0x0000}, [&, original](RegisterBlock& r) {
            calls.push_back({r.ah(), r.ch(), trace.size()});
            machine().CallFar(original, r);
        });
        machine().SetVector(0x18, FarPointer{0x2000, 0x0000});
        machine().ports().SetTrace(&trace);
        SetUpScreen();
        machine().ports().SetTrace(nullptr);

        const size_t glyph_calls = 3 * 66;
        ASSERT_EQ(calls.size(), 3 + glyph_calls + (zuno ? 1 : 0)) << zuno;
        EXPECT_EQ(calls[0].ah, 0x03);
        EXPECT_EQ(calls[1].ah, 0x0D);
        EXPECT_EQ(calls[2 + glyph_calls].ah, 0x0C);
        const auto graphics_port = [](const platform::PortAccess& a) {
            return a.out && (a.port == 0xA0 || a.port == 0xA2 || (a.port == 0x68 && a.value == 0x08));
        };
        if (!zuno) {
            for (const auto& a : trace) EXPECT_FALSE(graphics_port(a)) << std::hex << a.port;
            continue;
        }
        EXPECT_EQ(calls.back().ah, 0x42);
        EXPECT_EQ(calls.back().ch, 0x80);
        const std::vector<platform::PortAccess> after(trace.begin() + static_cast<long>(calls.back().ports_before),
                                                      trace.end());
        const std::vector<platform::PortAccess> expected = {{true, 0x68, 0x08}, {true, 0xA2, 0x4B}, {true, 0xA0, 0x01}};
        EXPECT_EQ(after, expected);
    }
}

TEST_F(PanelTest, RestoreGraphicsAreaPortWrites) {
    Prepare(25, true);
    std::vector<platform::PortAccess> trace;
    machine().ports().SetTrace(&trace);
    RestoreGraphicsArea();
    machine().ports().SetTrace(nullptr);
    const std::vector<platform::PortAccess> expected = {{true, 0x68, 0x08}, {true, 0xA2, 0x4B}, {true, 0xA0, 0x00}};
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(system().graphics_gdc().display_area(), 0xC0);
}

TEST_F(PanelTest, GraphicsSwitchOnlyWithZuno) {
    Start(25, false);
    EXPECT_EQ(system().graphics_gdc().command(), 0);
    EXPECT_EQ(system().graphics_gdc().display_area(), 0xC0);

    Start(25, true);
    EXPECT_EQ(system().graphics_gdc().command(), 0x4B);
    EXPECT_EQ(system().graphics_gdc().parameter(0), 0x01);
    EXPECT_EQ(system().graphics_gdc().display_area(), 0x80);
    EXPECT_FALSE(system().char_generator().FlipFlop(4));
    RestoreGraphicsArea();
    EXPECT_EQ(system().graphics_gdc().parameter(0), 0x00);
    EXPECT_EQ(system().graphics_gdc().display_area(), 0xC0);
}

}  // namespace
}  // namespace kobri
