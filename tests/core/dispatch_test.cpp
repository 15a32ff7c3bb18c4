// Command dispatch: every row of the key, character and cell tables reaches its command,
// every other key and cell reaches nothing, and the commands dispatch performs itself do
// what they say on the in-process driver.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "browser/browser_commands.h"
#include "commands/entry_commands.h"
#include "companion/companion_commands.h"
#include "core/input.h"
#include "core/program_state.h"
#include "display/status_panel.h"
#include "driver/driver_commands.h"
#include "driver/polling.h"
#include "roof/core_commands.h"
#include "roof/dispatch.h"
#include "test_machine.h"

namespace kobri {
namespace {


// One expected command. The argument defaults to 0, so a table row names it just where it matters,
// as in {"ViewWith", 1}.
struct Expect {
    std::string name;
    int arg = 0;
};
// A null lookup becomes "nothing", which has no slash and so can't be mistaken for a rendered
// command. The null test has to come before name is read.
std::string Describe(const Command* c) {
    return c ? std::string(c->name) + "/" + std::to_string(c->arg) : std::string("nothing");
}
// Must produce the same "name/arg" text as the overload for Command, because the table tests
// compare the two strings.
std::string Describe(const Expect& e) { return e.name + "/" + std::to_string(e.arg); }

// Volume arguments as the tables write them: source * 2, + 1 for down.
constexpr int Up(int source) { return source * 2; }
// Sources 0 to 4 therefore use arguments 0 to 9: Up(3) is 6 and Down(3) is 7. Descriptor takes the
// pair apart again with / 2 and % 2, so the two must change together.
constexpr int Down(int source) { return source * 2 + 1; }

// Expected commands by scan code without shift. A scan code left out is a statement too: the test
// then wants no command for it. A code written twice would go unnoticed, since std::map keeps the
// first entry of an initializer list.
const std::map<int, Expect> PlainKeys = {
    {0x00, {"quit"}},           {0x0E, {"GoToParent"}},        {0x1C, {"OpenEntry"}},
    {0x36, {"NextPage"}},       {0x37, {"PreviousPage"}},      {0x3A, {"MoveUp"}},
    {0x3B, {"MoveLeft"}},       {0x3C, {"MoveRight"}},         {0x3D, {"MoveDown"}},
    {0x46, {"AdjustVolume", Up(1)}},   {0x47, {"AdjustVolume", Up(2)}},   {0x48, {"AdjustVolume", Up(3)}},
    {0x49, {"AdjustVolume", Up(4)}},   {0x4A, {"AdjustVolume", Down(1)}}, {0x4B, {"AdjustVolume", Down(2)}},
    {0x4C, {"AdjustVolume", Down(3)}}, {0x4D, {"AdjustVolume", Down(4)}}, {0x4E, {"RecordVolumeBalance"}},
    {0x4F, {"AdjustVolume", Up(0)}},   {0x50, {"AdjustVolume", Down(0)}}, {0x62, {"menu"}},
    {0x63, {"PlayOrResume"}},   {0x64, {"PauseOrStop"}},       {0x65, {"FadeOut"}},
    {0x66, {"FastForward"}},    {0x67, {"ListTitle"}},         {0x68, {"EditEntry"}},
    {0x69, {"ViewWith", 1}},    {0x6A, {"ChooseDrive"}},       {0x6B, {"quit"}},
    // By the character on the key's label.
    {0x01, {"TogglePart", 0}},  {0x02, {"TogglePart", 1}},     {0x03, {"TogglePart", 2}},
    {0x04, {"TogglePart", 3}},  {0x05, {"TogglePart", 4}},     {0x06, {"TogglePart", 5}},
    {0x07, {"TogglePart", 6}},  {0x08, {"TogglePart", 7}},     {0x09, {"TogglePart", 8}},
    {0x0A, {"TogglePart", 9}},  {0x0B, {"TogglePart", 10}},    {0x0C, {"ToggleAllParts"}},
    {0x0D, {"ToggleLikeSecond"}}, {0x2B, {"CopyEntry"}},       {0x1F, {"DeleteEntry"}},
    {0x12, {"EditEntry"}},      {0x25, {"ChooseDrive"}},       {0x10, {"stop and quit"}},
    {0x13, {"RenameEntry"}},    {0x2C, {"ViewWith", 1}},
};

// The shifted table stands alone and does not fall back to the plain one. 0x1C changes from
// OpenEntry to EditEntry, while 0x2B, which copies without shift, is absent here and must reach
// nothing.
const std::map<int, Expect> ShiftedKeys = {
    {0x1C, {"EditEntry"}},  {0x83, {"TogglePdrMode"}}, {0x84, {"TogglePps"}},    {0x86, {"Rewind"}},
    {0x89, {"ViewWith", 2}}, {0x8A, {"reload"}},       {0x8B, {"stop and quit"}},
};

TEST(DispatchTables, EveryKeyReachesItsCommandOrNothing) {
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would not
    // end. Walking the whole byte range in both shift states also catches keys that gained a
    // command by mistake.
    for (int scan = 0; scan <= 0xFF; ++scan) {
        for (bool shifted : {false, true}) {
            const auto& table = shifted ? ShiftedKeys : PlainKeys;
            const auto it = table.find(scan);
            const std::string want = it == table.end() ? "nothing" : Describe(it->second);
            EXPECT_EQ(Describe(FindKeyCommand(static_cast<uint8_t>(scan), shifted)), want)
                << "scan " << std::hex << scan << (shifted ? " shifted" : "");
        }
    }
}

// A run of columns on one row, or on a group of rows, that should reach one command. Both column
// bounds are inclusive; negative row values are resolved by RowMatches.
struct CellExpect {
    int row;  // 3, 5, or -1 list (any row), -2 list first row, -3 list last row, -4 key row
    int first, last;
    Expect command;
};

// Screen row of the first list line. With a last row index P of 10 the list covers rows 13 to 23
// and the key row is 24; with P of 5 it covers 13 to 18 and the key row is 19.
constexpr int ListTop = 13;

// Eleven cells two columns wide at a pitch of three: part 0 is at 47-48 and part 10 at 77-78. The
// column between two cells, such as 49, belongs to neither and must reach nothing.
std::vector<CellExpect> PartNames() {
    std::vector<CellExpect> v;
    for (int p = 0; p <= 10; ++p) v.push_back({5, 47 + 3 * p, 48 + 3 * p, {"TogglePart", p}});
    return v;
}

// The list row stops at column 78 and starts at 1, so column 0 reaches nothing and column 79
// counts on just the first and last list rows.
std::vector<CellExpect> PlainCells() {
    std::vector<CellExpect> v = {
        {3, 4, 4, {"AdjustVolume", Up(1)}},     {3, 9, 9, {"AdjustVolume", Down(1)}},
        {3, 13, 13, {"AdjustVolume", Up(2)}},   {3, 18, 18, {"AdjustVolume", Down(2)}},
        {3, 22, 22, {"AdjustVolume", Up(3)}},   {3, 27, 27, {"AdjustVolume", Down(3)}},
        {3, 31, 31, {"AdjustVolume", Up(4)}},   {3, 36, 36, {"AdjustVolume", Down(4)}},
        {3, 38, 39, {"RecordVolumeBalance"}},   {3, 44, 45, {"ToggleLikeSecond"}},
        {5, 4, 4, {"AdjustVolume", Up(0)}},     {5, 9, 9, {"AdjustVolume", Down(0)}},
        {5, 13, 13, {"Rewind"}},                {5, 19, 19, {"FastForward"}},
        {5, 22, 26, {"PlayOrResume"}},          {5, 28, 33, {"TogglePdrMode"}},
        {5, 37, 39, {"TogglePps"}},             {5, 44, 45, {"ToggleAllParts"}},
        {-2, 79, 79, {"PreviousPage"}},         {-3, 79, 79, {"NextPage"}},
        {-1, 1, 78, {"list open"}},
        {-4, 4, 10, {"menu"}},                  {-4, 11, 17, {"PlayOrResume"}},
        {-4, 18, 24, {"PauseOrStop"}},          {-4, 25, 31, {"FadeOut"}},
        {-4, 32, 38, {"FastForward"}},          {-4, 42, 48, {"ListTitle"}},
        {-4, 49, 55, {"EditEntry"}},            {-4, 56, 62, {"ViewWith", 1}},
        {-4, 63, 69, {"ChooseDrive"}},          {-4, 70, 76, {"quit"}},
    };
    // Part names answer the same way with and without shift, so both tables append the same cells.
    for (const CellExpect& c : PartNames()) v.push_back(c);
    return v;
}

// Row 3 has no entries, so a shifted click there must do nothing. The list spans the full width, 0
// to 79, which leaves no page marks while shift is held.
std::vector<CellExpect> ShiftedCells() {
    std::vector<CellExpect> v = {
        {5, 3, 11, {"Rewind"}},        {5, 12, 20, {"AdjustVolume", Down(0)}},
        {5, 23, 27, {"PauseOrStop"}},  {5, 38, 41, {"TogglePps"}},
        {-1, 0, 79, {"list select"}},
        {-4, 11, 17, {"TogglePdrMode"}}, {-4, 18, 24, {"TogglePps"}},
        {-4, 32, 38, {"Rewind"}},      {-4, 56, 62, {"ViewWith", 2}},
        {-4, 70, 76, {"stop and quit"}},
    };
    for (const CellExpect& c : PartNames()) v.push_back(c);
    return v;
}

// P is the index of the last list row, not a count, hence the inclusive bound. A list row can
// match more than one code: with P = 10, row 13 satisfies both -1 and -2, and the column ranges
// tell them apart.
bool RowMatches(int want, int y, int P) {
    switch (want) {
    case -1: return y >= ListTop && y <= ListTop + P;
    case -2: return y == ListTop;
    case -3: return y == ListTop + P;
    case -4: return y == ListTop + P + 1;
    default: return y == want;
    }
}

// On 25 rows (P = 10) and on 20 (P = 5): the list rows and the key row follow pageLastRow.
TEST(DispatchTables, EveryCellReachesItsCommandOrNothing) {
    // The shorter page also proves that the area below its key row is dead: with P = 5, rows 20 to
    // 24 must reach nothing.
    for (int P : {10, 5}) {
        // This is a global shared with the code under test, so it has to be set before the lookups
        // of this pass.
        pageLastRow = static_cast<uint8_t>(P);
        for (bool shifted : {false, true}) {
            const std::vector<CellExpect> table = shifted ? ShiftedCells() : PlainCells();
            for (int y = 0; y < 25; ++y)
                for (int x = 0; x < 80; ++x) {
                    std::string want = "nothing";
                    // Column 79 of the list is only ever the page marks.
                    for (const CellExpect& c : table)
                        if (RowMatches(c.row, y, P) && x >= c.first && x <= c.last) {
                            // The first matching entry wins, so if ranges are ever made to
                            // overlap, their order in the table decides the expected command.
                            want = Describe(c.command);
                            break;
                        }
                    EXPECT_EQ(Describe(FindClickCommand(static_cast<uint8_t>(x), static_cast<uint8_t>(y), shifted)),
                              want)
                        << "cell " << x << "," << y << (shifted ? " shifted" : "") << " P " << P;
                }
        }
    }
    // Put back the 25-row layout, because the tests below use fixed rows such as 17 and 24 that
    // hold just for a last row of 10. The checks above are EXPECTs, which don't leave the
    // function, so a mismatch still gets here.
    pageLastRow = 10;
}

// The descriptor a subsystem exports under the name a table row expects.
Command Descriptor(const Expect& e) {
    namespace c = command;
    // Commands with a fixed descriptor, looked up by the name used in the tables. The three that
    // take an argument are built by function calls below instead.
    const std::map<std::string, Command> plain = {
        {"quit", c::Quit}, {"menu", c::Menu}, {"stop and quit", c::StopAndQuit}, {"reload", c::Reload},
        {"PlayOrResume", c::PlayOrResume}, {"PauseOrStop", c::PauseOrStop}, {"FadeOut", c::FadeOut},
        {"Rewind", c::Rewind}, {"FastForward", c::FastForward}, {"ToggleAllParts", c::ToggleAllParts},
        {"ToggleLikeSecond", c::ToggleLikeSecond}, {"TogglePdrMode", c::TogglePdrMode}, {"TogglePps", c::TogglePps},
        {"GoToParent", c::GoToParent}, {"NextPage", c::NextPage}, {"PreviousPage", c::PreviousPage},
        {"MoveUp", c::MoveUp}, {"MoveLeft", c::MoveLeft}, {"MoveRight", c::MoveRight}, {"MoveDown", c::MoveDown},
        {"ChooseDrive", c::ChooseDrive}, {"list open", c::ListOpen}, {"list select", c::ListSelect},
        {"OpenEntry", c::OpenEntry}, {"EditEntry", c::EditEntry}, {"CopyEntry", c::CopyEntry},
        {"DeleteEntry", c::DeleteEntry}, {"RenameEntry", c::RenameEntry}, {"ListTitle", c::ListTitle},
        {"RecordVolumeBalance", c::RecordVolumeBalance},
    };
    // Undoes Up and Down: argument 7 gives source 3 and remainder 1, so Down. The cast relies on
    // VolumeSource using the same numbers as the tables.
    if (e.name == "AdjustVolume")
        return c::AdjustVolume(static_cast<VolumeSource>(e.arg / 2), e.arg % 2 ? VolumeStep::Down : VolumeStep::Up);
    if (e.name == "TogglePart") return c::TogglePart(e.arg);
    if (e.name == "ViewWith") return c::ViewWith(e.arg);
    const auto it = plain.find(e.name);
    // A name missing from the map is reported as a failure, and the empty Command returned
    // afterwards avoids reading through the end iterator.
    EXPECT_NE(it, plain.end()) << e.name;
    return it == plain.end() ? Command{} : it->second;
}

// Not the name alone: every row reaches the routine and argument of the descriptor its
// command's subsystem exports.
TEST(DispatchTables, EveryRowReachesItsSubsystemsDescriptor) {
    for (bool shifted : {false, true})
        for (const auto& [scan, expect] : shifted ? ShiftedKeys : PlainKeys) {
            const Command* found = FindKeyCommand(static_cast<uint8_t>(scan), shifted);
            // An ASSERT, because the pointer is dereferenced on the next line; a missing command
            // ends the test here.
            ASSERT_NE(found, nullptr) << std::hex << scan;
            EXPECT_TRUE(SameCommand(*found, Descriptor(expect))) << "scan " << std::hex << scan << " " << expect.name;
        }
    for (bool shifted : {false, true})
        for (const CellExpect& c : shifted ? ShiftedCells() : PlainCells()) {
            // Turns a row code into one real row for a last row of 10: -3 becomes 23, -4 becomes
            // 24, and -1 and -2 both become 13. Entries for the whole list are thus sampled on its
            // first row.
            const int y = c.row >= 0 ? c.row : c.row == -3 ? ListTop + 10 : c.row == -4 ? ListTop + 11 : ListTop;
            for (int x = c.first; x <= c.last; ++x) {
                const Command* found = FindClickCommand(static_cast<uint8_t>(x), static_cast<uint8_t>(y), shifted);
                ASSERT_NE(found, nullptr) << x << "," << y;
                EXPECT_TRUE(SameCommand(*found, Descriptor(c.command))) << x << "," << y << " " << c.command.name;
            }
        }
}

// Spells out boundary cases as literals, independent of the expectation tables, so an error made
// in both a table and the dispatcher can still show. The rows assume pageLastRow is 10.
TEST(DispatchTables, SpecialCases) {
    EXPECT_EQ(FindKeyCommand(0x2B, true), nullptr) << "SHIFT+C copies nothing";
    EXPECT_EQ(Describe(FindKeyCommand(0x2B, false)), "CopyEntry/0");
    EXPECT_EQ(FindKeyCommand(0x63, true), nullptr) << "right button held with f2";
    EXPECT_EQ(Describe(FindKeyCommand(0x83, true)), "TogglePdrMode/0");
    EXPECT_EQ(Describe(FindKeyCommand(0x1C, true)), "EditEntry/0") << "right button with RETURN edits";
    EXPECT_EQ(FindKeyCommand(0x18, false), nullptr) << "O";
    EXPECT_EQ(FindClickCommand(79, 17, false), nullptr) << "column 79 of a middle list row";
    EXPECT_EQ(FindClickCommand(0, 17, false), nullptr) << "plain click at column 0 of the list";
    EXPECT_EQ(Describe(FindClickCommand(0, 17, true)), "list select/0");
    EXPECT_EQ(FindClickCommand(30, 5, true), nullptr) << "shifted click on the PDR field";
    EXPECT_EQ(FindClickCommand(65, 24, true), nullptr) << "shifted click on the F9 field";
    EXPECT_EQ(Describe(FindClickCommand(77, 5, false)), "TogglePart/10") << "RY";
}

// Runs commands for real and judges them by the logged driver requests, the driver's work bytes
// and the flags in core_state.
class DispatchTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::SessionMachine(); }
    void SetUp() override {
        MachineTest::SetUp();
        TakeDriverWorkAddresses();
        // Comes last so that a test starts from an empty log and can check exact request counts.
        ClearRequests();
    }
    // Picks out the requests with ah = 1Eh in the order they were made, so a test can compare the
    // sequence without regard to others.
    std::vector<testing::DriverRequest> Toggles() {
        std::vector<testing::DriverRequest> v;
        for (const auto& r : requests)
            if (r.ah == 0x1E) v.push_back(r);
        return v;
    }
};

TEST_F(DispatchTest, RyTogglesPartTenWithItsCompanion) {
    DispatchClick(77, 5);
    // Comparing whole vectors fixes the order as well: part 10 (0Ah) first, then 14 (0Eh), and no
    // third toggle.
    EXPECT_EQ(Toggles(), (std::vector<testing::DriverRequest>{{0x60, 0x1E, 0x0A, 0}, {0x60, 0x1E, 0x0E, 0}}));
    EXPECT_EQ(PartByte(10, 0x3B) & 1, 1);
    EXPECT_EQ(PartByte(14, 0x3B) & 1, 1);
}

// The volume rows carry source and direction in one argument: each key and cell must
// step the value it names, by one, the right way.
TEST_F(DispatchTest, VolumeKeysAndCellsStepTheirSource) {
    struct Case {
        uint8_t scan;  // or 0 for the cell
        uint8_t x, y;
        int source;  // 0 overall, 1-4 FM, SSG, PCM, RHY
        // Change expected in the stored value. The Up entries lower it and the Down entries raise
        // it, so from 100 an Up gives 99 and a Down 101.
        int step;
    };
    // Keep the size equal to the number of rows. If it were larger, the rest would be zero-filled
    // cases that click cell 0,0 and expect no change, which would pass without testing anything.
    constexpr std::array<Case, 20> cases = {{
        {0x46, 0, 0, 1, -1}, {0x47, 0, 0, 2, -1}, {0x48, 0, 0, 3, -1}, {0x49, 0, 0, 4, -1},
        {0x4A, 0, 0, 1, +1}, {0x4B, 0, 0, 2, +1}, {0x4C, 0, 0, 3, +1}, {0x4D, 0, 0, 4, +1},
        {0x4F, 0, 0, 0, -1}, {0x50, 0, 0, 0, +1},
        {0, 4, 3, 1, -1},    {0, 9, 3, 1, +1},    {0, 13, 3, 2, -1},   {0, 18, 3, 2, +1},
        {0, 22, 3, 3, -1},   {0, 27, 3, 3, +1},   {0, 31, 3, 4, -1},   {0, 36, 3, 4, +1},
        {0, 4, 5, 0, -1},    {0, 9, 5, 0, +1},
    }};
    // The overall volume is asked of the driver through function 08h; sources 1 to 4 are read from
    // work bytes 1Fh to 22h. Returning int makes failures print numbers rather than characters.
    auto value = [this](int source) -> int {
        return source == 0 ? testing::Pmd(0x08).al() : Work(static_cast<uint16_t>(0x1E + source));
    };
    // DispatchKey gets no shift argument, so the state must be set here; clicks choose theirs by
    // the function called.
    input_state.shift_held = false;
    for (const Case& c : cases) {
        // Bring all five values back to 100 before each case, so steps don't add up and a change
        // to the wrong source is visible.
        testing::Pmd(0x19, 100);
        for (int k = 1; k <= 4; ++k) {
            Work(static_cast<uint16_t>(0x1E + k)) = 100;
            Work(static_cast<uint16_t>(0x77 + k)) = 100;
        }
        if (c.scan) DispatchKey(c.scan);
        else DispatchClick(c.x, c.y);
        // Checks the other four sources too: scan 0x47 must leave source 2 at 99 and the rest at
        // 100.
        for (int source = 0; source <= 4; ++source)
            EXPECT_EQ(value(source), source == c.source ? 100 + c.step : 100)
                << "scan " << std::hex << int{c.scan} << std::dec << " cell " << int{c.x} << "," << int{c.y}
                << " source " << source;
    }
    // The shifted click on the measure counter lowers the overall volume.
    testing::Pmd(0x19, 100);
    // Column 15 lies in the shifted run 12 to 20 of row 5, which carries Down(0).
    DispatchShiftedClick(15, 5);
    EXPECT_EQ(testing::Pmd(0x08).al(), 101);
}

TEST_F(DispatchTest, QuitCommands) {
    struct Case {
        uint8_t scan;
        bool shifted;
        // Whether the command also sends the driver a single request with ah = 01h before
        // quitting.
        bool stops;
    };
    for (const Case& c : {Case{0x00, false, false}, Case{0x6B, false, false}, Case{0x10, false, true},
                          Case{0x8B, true, true}}) {
        // Without this reset, the quit flag left by the previous case would satisfy the check for
        // the next one.
        core_state = {};
        ClearRequests();
        input_state.shift_held = c.shifted;
        DispatchKey(c.scan);
        EXPECT_TRUE(core_state.quit_request) << int{c.scan};
        // The size is tested first so that requests[0] is not read from an empty log.
        EXPECT_EQ(requests.size() == 1 && requests[0].ah == 0x01, c.stops) << int{c.scan};
    }
    core_state = {};
    ClearRequests();
    DispatchShiftedClick(72, 24);
    EXPECT_TRUE(core_state.quit_request);
    // Must stop the test on failure, since the next line indexes the log.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].ah, 0x01);
    core_state = {};
    DispatchClick(72, 24);
    EXPECT_TRUE(core_state.quit_request);
}

TEST_F(DispatchTest, MenuRequestFromF1AndItsField) {
    input_state.shift_held = false;
    DispatchKey(0x62);
    EXPECT_TRUE(core_state.menu_request);
    // Cleared so that the second check proves the click and not the key press before it.
    core_state = {};
    DispatchClick(7, 24);
    EXPECT_TRUE(core_state.menu_request);
    // The log is not cleared between the two, so this covers both the key and the cell: the menu
    // request is a flag and sends nothing to the driver.
    EXPECT_TRUE(requests.empty());
}

TEST_F(DispatchTest, ShiftedCopyAndShiftedF2DoNothingWithoutPdr) {
    input_state.shift_held = true;
    DispatchKey(0x2B);
    DispatchKey(0x63);
    // Unlike the two keys above, this one does have a shifted command, TogglePdrMode; here it is
    // the command itself that must leave the driver and ChangeFlags alone.
    DispatchKey(0x83);  // PDR is not resident here
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(ChangeFlags, 0);
}

}  // namespace
}  // namespace kobri
