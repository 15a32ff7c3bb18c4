// The machine's contract: addressing with the 20-bit wrap, page remapping without loss,
// open bus, vectors and native routines, the interrupt lock, and the step budget.
#include <gtest/gtest.h>

#include <array>

#include "test_machine.h"
#include "platform/address_map.h"

namespace kobri {
namespace {

using platform::Memory;

// The derived fixture only swaps in the bare options. The tests below count on the state this
// gives: vector 0x21 still 0:0, text cells reading 0, no text news pending and port 0x1234
// unclaimed.
class MachineTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().Bare(); }
};

TEST_F(MachineTest, SegmentOffsetAddressing) {
    struct Case {
        uint16_t segment, offset;
        // Segment times 16 plus offset, cut to 20 bits: 0x12340 + 0x5678 = 0x179B8, while 0xFFFF0
        // + 0x10 = 0x100000 loses its top bit and gives 0.
        uint32_t linear;
    };
    constexpr std::array<Case, 4> cases = {{
        {0x0000, 0x0000, 0x00000},
        {0xA000, 0x0002, 0xA0002},
        {0x1234, 0x5678, 0x179B8},
        {0xFFFF, 0x0010, 0x00000},  // wraps at 1 MB
    }};
    for (const auto& c : cases) EXPECT_EQ(Memory::Linear(c.segment, c.offset), c.linear);
    // The accessors must wrap just as Linear does, so a word written past 1 MB is read back at
    // 0000:0000.
    memory().WriteWord(0xFFFF, 0x0010, 0xBEEF);
    EXPECT_EQ(memory().ReadWord(0x0000, 0x0000), 0xBEEF);
}

TEST_F(MachineTest, WordsAreLittleEndianAndMayStraddlePages) {
    // Neighbouring pages can be backed by unrelated buffers, so the two bytes of a word must each
    // find their own page.
    memory().WriteWord(0x3FFF, 0xBEEF);  // last byte of page 0, first of page 1
    EXPECT_EQ(memory().ReadByte(0x3FFF), 0xEF);
    EXPECT_EQ(memory().ReadByte(0x4000), 0xBE);
}

TEST_F(MachineTest, RemappedPageKeepsWhatWasWrittenThroughIt) {
    std::array<uint8_t, Memory::PageBytes> a{}, b{};
    const uint32_t page = 0xC0000 / Memory::PageBytes;
    // The page is backed directly by the caller's array, which is why the test can look for the
    // written bytes in a and b themselves.
    memory().MapPage(page, a.data());
    memory().WriteByte(0xC0010, 0x11);
    memory().MapPage(page, b.data());
    memory().WriteByte(0xC0010, 0x22);
    EXPECT_EQ(a[0x10], 0x11);
    EXPECT_EQ(b[0x10], 0x22);
    // Mapping the first buffer back shows that a remap neither clears nor copies: 0x11 is still
    // there after 0x22 went to the other buffer.
    memory().MapPage(page, a.data());
    EXPECT_EQ(memory().ReadByte(0xC0010), 0x11);
}

// The program's text writes are shown (and news for the renderer) once it reaches the
// idle point; writes at interrupt time at once, beside a pass not yet shown.
TEST_F(MachineTest, TextWritesAreShownAtTheIdlePointAndAtInterruptTimeAtOnce) {
    const uint32_t attr = Memory::Linear(address_map::TextAttrSegment, 0);
    const uint32_t chars = Memory::Linear(address_map::TextCharSegment, 0);
    ASSERT_FALSE(memory().TakeTextDirty());
    // A write outside text memory must not count as text news, even after an idle point.
    memory().WriteByte(0x9FFFF, 1);
    machine().Idle();
    EXPECT_FALSE(memory().TakeTextDirty());
    memory().WriteByte(attr, 0xE1);
    EXPECT_FALSE(memory().TakeTextDirty());
    // Until the idle point there are two views: ReadByte gives the program its own write at once,
    // while ReadShownByte still gives the old cell.
    EXPECT_EQ(memory().ReadShownByte(attr), 0);
    EXPECT_EQ(memory().ReadByte(attr), 0xE1);
    machine().Idle();
    EXPECT_TRUE(memory().TakeTextDirty());
    EXPECT_TRUE(memory().TakePassPresented());
    EXPECT_EQ(memory().ReadShownByte(attr), 0xE1);
    // Taking the flag clears it, so one presentation is reported once.
    EXPECT_FALSE(memory().TakeTextDirty());

    memory().WriteByte(chars, 'A');  // a pass under way
    {
        // Writes count as interrupt time while this object lives; the braces end it before the
        // pass goes on.
        Memory::InterruptTime tick;
        memory().WriteByte(chars + 160, 'M');
        memory().WriteByte(chars + 2, 'B');  // a cell the pass writes again below
    }
    EXPECT_TRUE(memory().TakeTextDirty());
    // This flag tells a finished pass from interrupt-time writes, which raise only the dirty flag.
    EXPECT_FALSE(memory().TakePassPresented());
    // Showing the interrupt's cells must not drag the half-finished pass out with them.
    EXPECT_EQ(memory().ReadShownByte(chars), 0);
    EXPECT_EQ(memory().ReadShownByte(chars + 160), 'M');
    EXPECT_EQ(memory().ReadShownByte(chars + 2), 'B');
    memory().WriteByte(chars + 2, 'C');
    machine().Idle();
    EXPECT_TRUE(memory().TakeTextDirty());
    EXPECT_EQ(memory().ReadShownByte(chars), 'A');
    // Presenting the pass must keep the interrupt's cell, which the pass never touched; where both
    // wrote, the later write wins, here 'C' over 'B'.
    EXPECT_EQ(memory().ReadShownByte(chars + 160), 'M');
    EXPECT_EQ(memory().ReadShownByte(chars + 2), 'C');
}

TEST_F(MachineTest, UnclaimedPortsReadOpenBus) {
    EXPECT_EQ(machine().ports().In(0x1234), 0xFF);
    machine().ports().Out(0x1234, 0);
    // Reads and writes are both counted, hence one In and one Out make 2.
    EXPECT_EQ(machine().ports().UnclaimedAccesses(), 2u);
}

TEST_F(MachineTest, IntrCallsTheRoutineTheVectorPointsAt) {
    const FarPointer at{address_map::RomSegment, 0x0100};
    int calls = 0;
    machine().PlaceRoutine(at, [&](RegisterBlock& r) {
        ++calls;
        // With AH = 0x41 this sets AL to 0x42, so AX comes back as 0x4142 and shows that registers
        // pass both ways.
        r.set_al(static_cast<uint8_t>(r.ah() + 1));
    });
    RegisterBlock r;
    r.ax = 0x4100;
    machine().Intr(0x21, r);  // vector still 0:0: a bare IRET
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(r.ax, 0x4100);
    machine().SetVector(0x21, at);
    // Vector n lies at linear 4 * n, offset word first and segment word next: 0x21 * 4 = 0x84,
    // then 0x86.
    EXPECT_EQ(memory().ReadWord(0x84), 0x0100);
    EXPECT_EQ(memory().ReadWord(0x86), address_map::RomSegment);
    machine().Intr(0x21, r);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.ax, 0x4142);
}

TEST_F(MachineTest, InterruptsWaitWhileDisabledAndArriveAtTheIdlePoint) {
    const FarPointer at{address_map::RomSegment, 0x0200};
    int calls = 0;
    bool disabled_inside = false;
    machine().PlaceRoutine(at, [&](RegisterBlock&) {
        ++calls;
        // The lock has to be sampled inside the routine, because it is released again by the time
        // Idle returns.
        disabled_inside = machine().InterruptsDisabled();
    });
    machine().SetVector(0x15, at);
    machine().RequestInterrupt(0x15);
    {
        platform::InterruptsOff cli(machine());
        machine().Idle();
        EXPECT_EQ(calls, 0);
    }
    // The request made before the lock was held back, not dropped, and is delivered once.
    machine().Idle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(disabled_inside);
    EXPECT_FALSE(machine().InterruptsDisabled());
}

TEST_F(MachineTest, VirtualClockAdvancesAtEachIdlePoint) {
    const uint64_t start = machine().NowUs();
    int ran = 0;
    const int id = machine().AddIdleTask([&] { ++ran; });
    machine().Idle();
    machine().Idle();
    // Time moves by exactly one step for each Idle, so the result does not depend on how fast the
    // host runs.
    EXPECT_EQ(machine().NowUs() - start, 2 * machine().idle_step_us());
    machine().RemoveIdleTask(id);
    machine().Idle();
    EXPECT_EQ(ran, 2);
}

// The driver's notices wake the idle point only for a watched byte that changed; with
// nothing watched, every notice counts.
TEST_F(MachineTest, DriverNoticesMatterOnlyForWatchedBytes) {
    EXPECT_TRUE(machine().DriverChangeMatters());
    // Gives the byte a known value before the watch starts, so that 0xFF below is a real change.
    memory().WriteByte(0x8000, 0x0326, 0x00);
    // Each entry is a linear address and a length in bytes; the second covers 0x036F and 0x0370,
    // so a change to the high byte alone counts.
    machine().SetDriverWatch({{platform::Memory::Linear(0x8000, 0x0326), 1}, {platform::Memory::Linear(0x8000, 0x036F), 2}});
    EXPECT_FALSE(machine().DriverChangeMatters());
    memory().WriteByte(0x8000, 0x032C, 0x11);  // the position in the measure: not watched
    EXPECT_FALSE(machine().DriverChangeMatters());
    memory().WriteByte(0x8000, 0x0370, 0x01);  // the measure's high byte
    EXPECT_TRUE(machine().DriverChangeMatters());
    EXPECT_FALSE(machine().DriverChangeMatters());  // seen once
    memory().WriteByte(0x8000, 0x0326, 0xFF);
    EXPECT_TRUE(machine().DriverChangeMatters());
    machine().SetDriverWatch({});
    EXPECT_TRUE(machine().DriverChangeMatters());
}

TEST(MachineBudget, ExhaustedBudgetReportsOnceAndRequestsQuit) {
    platform::Machine m(platform::MachineMode::Deterministic);
    int reports = 0;
    m.SetStepBudget(10, [&](const std::string&) { ++reports; });
    while (!m.HostQuitRequested()) m.Idle();
    // The loop ends after the tenth Idle; this eleventh is still counted but must not report
    // again.
    m.Idle();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(m.idle_points(), 11u);
}

}  // namespace
}  // namespace kobri
