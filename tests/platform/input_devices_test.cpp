// The input devices on their own: the keyboard BIOS's queue and shift state, the
// interrupt controllers' masks, in-service register and acknowledge, the bus mouse's
// latch, pieces and button hand-over.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/address_map.h"
#include "platform/pc98.h"
#include "test_machine.h"

namespace kobri {
namespace {

using platform::HostKey;
using platform::HostMouse;

class InputDevicesTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().StepBudget(100000); }
    uint8_t ShiftByte() { return system().machine().memory().ReadByte(0, address_map::ShiftStateOffset); }
    RegisterBlock Bios(uint8_t ah) {
        RegisterBlock r;
        r.ax = static_cast<uint16_t>(ah << 8 | 0xFF);
        system().machine().Intr(0x18, r);
        return r;
    }
};

TEST_F(InputDevicesTest, ShiftStateChangesOnlyWhenAReadStarts) {
    auto& kb = system().input();
    kb.OnShiftState(platform::ShiftBit);
    system().machine().Idle();
    EXPECT_EQ(ShiftByte(), 0) << "the idle interrupt never changes what the program sees";
    RegisterBlock r = Bios(0x05);
    EXPECT_EQ(r.bh(), 0);
    EXPECT_EQ(r.ax, 0x05FF) << "no key: AX unchanged";
    EXPECT_EQ(ShiftByte(), platform::ShiftBit);

    // A key brings the state it was pressed with; the release behind it waits for the
    // next read.
    kb.OnKey({0x2B, 'c', platform::CtrlBit});
    kb.OnShiftState(0);
    r = Bios(0x05);
    EXPECT_EQ(r.bh(), 1);
    EXPECT_EQ(r.ax, 0x2B63);
    EXPECT_EQ(ShiftByte(), platform::CtrlBit);
    Bios(0x05);
    EXPECT_EQ(ShiftByte(), 0);
}

// A terminal without release reports gives a key with the modifiers it was typed with
// and nothing later: they count for the read that takes the key, and the read after it
// puts back what is really held.
TEST_F(InputDevicesTest, AKeysModifiersLastForItsReadOnly) {
    struct Case {
        const char* what;
        uint8_t held;  // from a modifier change before the key (0: none)
        uint8_t key_state;
        uint8_t after;
    };
    const std::vector<Case> cases = {
        {"an upper-case letter", 0, platform::ShiftBit, 0},
        {"CTRL+A", 0, platform::CtrlBit, 0},
        {"SHIFT+f2", 0, platform::ShiftBit, 0},
        {"Alt+letter", 0, platform::GrphBit, 0},
        {"every modifier", 0, platform::ShiftBit | platform::CtrlBit | platform::GrphBit, 0},
        {"SHIFT really held (kitty)", platform::ShiftBit, platform::ShiftBit, platform::ShiftBit},
        {"CTRL held, the key with SHIFT too", platform::CtrlBit, platform::CtrlBit | platform::ShiftBit,
         platform::CtrlBit},
    };
    auto& kb = system().input();
    for (const Case& c : cases) {
        kb.OnShiftState(c.held);
        kb.OnKey({0x10, 'Q', c.key_state});
        RegisterBlock r = Bios(0x05);
        EXPECT_EQ(r.bh(), 1) << c.what;
        EXPECT_EQ(ShiftByte(), c.key_state) << c.what << ": the key's own pass";
        for (int pass = 0; pass < 3; ++pass) {
            r = Bios(0x05);
            EXPECT_EQ(r.bh(), 0) << c.what;
            EXPECT_EQ(ShiftByte(), c.after) << c.what << ": read " << pass << " after the key";
        }
        kb.OnShiftState(0);
        Bios(0x05);
    }
}

TEST_F(InputDevicesTest, DroppingTheBufferKeepsModifierChanges) {
    auto& kb = system().input();
    kb.OnKey({0x1C, 0x0D, 0});
    kb.OnShiftState(platform::GrphBit);
    kb.OnKey({0x1E, 'a', platform::GrphBit});
    for (uint8_t ah : {0x06, 0x03}) {
        Bios(ah);
        const RegisterBlock r = Bios(0x05);
        EXPECT_EQ(r.bh(), 0) << "AH=" << int{ah};
    }
    EXPECT_EQ(ShiftByte(), platform::GrphBit);
}

// After a command the buffer init (06h) drops the keys typed while it ran, not the ones that
// arrived in the same terminal read as the key it read last: those count as typed one after
// another. The interface init (03h) drops them all.
TEST_F(InputDevicesTest, TheFlushAfterACommandKeepsKeysThatArrivedWithItsKey) {
    auto& kb = system().input();
    auto read = [&] {
        const RegisterBlock r = Bios(0x05);
        return r.bh() == 1 ? static_cast<int>(r.ah()) : -1;
    };
    // Right Right Return in one read, then q in a read of its own while the first ran.
    for (uint8_t scan : {0x3C, 0x3C, 0x1C}) kb.OnKey({scan, 0, 0, 7});
    kb.OnKey({0x10, 'q', 0, 8});
    EXPECT_EQ(read(), 0x3C);
    Bios(0x06);
    EXPECT_EQ(read(), 0x3C);
    Bios(0x06);
    EXPECT_EQ(read(), 0x1C);
    Bios(0x06);
    EXPECT_EQ(read(), -1) << "q came in a later read: typed while a command ran";

    // Keys of no known read (0) are each a read of their own; 03h drops every key.
    kb.OnKey({0x3C, 0, 0, 0});
    kb.OnKey({0x3C, 0, 0, 0});
    EXPECT_EQ(read(), 0x3C);
    Bios(0x06);
    EXPECT_EQ(read(), -1);
    kb.OnKey({0x3C, 0, 0, 9});
    kb.OnKey({0x3C, 0, 0, 9});
    EXPECT_EQ(read(), 0x3C);
    Bios(0x03);
    EXPECT_EQ(read(), -1);
}

TEST_F(InputDevicesTest, ReleaseAllClearsHeldKeysButNotLocks) {
    auto& kb = system().input();
    kb.OnShiftState(platform::ShiftBit | platform::CapsBit | platform::CtrlBit);
    kb.OnReleaseAll();
    Bios(0x05);
    EXPECT_EQ(ShiftByte(), platform::CapsBit);
}

TEST_F(InputDevicesTest, AfterAHostQuitAnEmptyQueueReadsAsEsc) {
    system().machine().RequestHostQuit();
    const RegisterBlock r = Bios(0x05);
    EXPECT_EQ(r.bh(), 1);
    EXPECT_EQ(r.ah(), 0x00);
}

TEST_F(InputDevicesTest, InterruptControllersMasksEndOfInterruptAndInService) {
    auto& m = system().machine();
    int calls = 0;
    m.PlaceRoutine({0x2000, 0}, [&](RegisterBlock&) { ++calls; });
    m.SetVector(0x15, {0x2000, 0});
    auto& pic = system().input().pic();
    EXPECT_EQ(platform::In(0x0A), 0xFF);
    pic.Raise(true, 5);
    m.DeliverPendingInterrupts();
    EXPECT_EQ(calls, 0) << "masked: held in the request register";
    platform::Out(0x08, 0x0A);
    EXPECT_EQ(platform::In(0x08), 0x20) << "IRR shows the request";

    platform::Out(0x0A, 0xDF);
    m.DeliverPendingInterrupts();
    EXPECT_EQ(calls, 1);
    platform::Out(0x08, 0x0B);
    EXPECT_EQ(platform::In(0x08), 0x20) << "slave line 5 in service";
    platform::Out(0x00, 0x0B);
    EXPECT_EQ(platform::In(0x00), 0x80) << "and the master's cascade line";

    pic.Raise(true, 5);
    m.DeliverPendingInterrupts();
    EXPECT_EQ(calls, 1) << "no second delivery while in service";
    platform::Out(0x08, 0x20);
    EXPECT_EQ(platform::In(0x08), 0x00);
    platform::Out(0x00, 0x20);
    EXPECT_EQ(platform::In(0x00), 0x00);
    m.DeliverPendingInterrupts();
    EXPECT_EQ(calls, 2) << "the held request after the end of interrupt";
}

TEST_F(InputDevicesTest, ARequestMaskedBeforeItsDeliveryIsNotTaken) {
    auto& m = system().machine();
    int calls = 0;
    m.PlaceRoutine({0x2000, 0}, [&](RegisterBlock&) { ++calls; });
    m.SetVector(0x15, {0x2000, 0});
    platform::Out(0x0A, 0xDF);
    system().input().pic().Raise(true, 5);
    platform::Out(0x0A, 0xFF);
    m.DeliverPendingInterrupts();
    EXPECT_EQ(calls, 0);
    platform::Out(0x08, 0x0B);
    EXPECT_EQ(platform::In(0x08), 0x00) << "nothing left in service";
    platform::Out(0x0A, 0xDF);
    m.DeliverPendingInterrupts();
    EXPECT_EQ(calls, 1);
}

// Reads the counters the way the program's handler does; returns dx, dy and port A.
struct Reading {
    int dx, dy;
    uint8_t a;
};
Reading ReadMouse() {
    platform::Out(0x7FDD, 0x00);
    const uint8_t a = platform::In(0x7FD9);
    platform::Out(0x7FDD, 0x20);
    const uint8_t b = platform::In(0x7FD9);
    platform::Out(0x7FDD, 0x40);
    const uint8_t c = platform::In(0x7FD9);
    platform::Out(0x7FDD, 0x60);
    const uint8_t d = platform::In(0x7FD9);
    platform::Out(0x7FDF, 0x0F);
    return {static_cast<int8_t>((b & 0xF) << 4 | (a & 0xF)), static_cast<int8_t>((d & 0xF) << 4 | (c & 0xF)), a};
}

TEST_F(InputDevicesTest, MotionComesInPiecesTowardsTheCellAndIsCountedOnce) {
    auto& mouse = system().input();
    mouse.OnMouse({0, 0, false, false});  // from 320,200 to 4,8
    std::array<int, 4> xs{}, ys{};
    for (int i = 0; i < 4; ++i) {
        const Reading r = ReadMouse();
        xs[static_cast<size_t>(i)] = r.dx;
        ys[static_cast<size_t>(i)] = r.dy;
    }
    EXPECT_EQ(xs, (std::array<int, 4>{-127, -127, -62, 0}));
    EXPECT_EQ(ys, (std::array<int, 4>{-127, -65, 0, 0}));
    // Reading a nibble again without a new latch gives the same counts.
    platform::Out(0x7FDD, 0x80);
    platform::Out(0x7FDD, 0x00);
    EXPECT_EQ(platform::In(0x7FD9) & 0x0F, 0);
}

TEST_F(InputDevicesTest, AButtonChangeWaitsForItsMotionAndForAPassToSeeIt) {
    auto& mouse = system().input();
    mouse.OnMouse({41, 12, true, false});   // 12 dots right, then press
    mouse.OnMouse({41, 12, false, false});  // and release at once
    system().machine().Idle();
    Reading r = ReadMouse();
    EXPECT_EQ(r.dx, 12);
    EXPECT_EQ(r.a & 0x80, 0x80) << "the press comes after its motion";
    r = ReadMouse();
    EXPECT_EQ(r.a & 0x80, 0x00) << "pressed";
    r = ReadMouse();
    EXPECT_EQ(r.a & 0x80, 0x00) << "held: the program has had no pass since";
    system().machine().Idle();
    r = ReadMouse();
    EXPECT_EQ(r.a & 0x80, 0x80) << "released after an idle point";
}

TEST_F(InputDevicesTest, RecursWhileEnabledInDeterministicMode) {
    auto& m = system().machine();
    int calls = 0;
    m.PlaceRoutine({0x2000, 0}, [&](RegisterBlock&) {
        ++calls;
        platform::Out(0x08, 0x20);
        platform::Out(0x00, 0x20);
    });
    m.SetVector(0x15, {0x2000, 0});
    platform::Out(0x0A, 0xDF);
    for (int i = 0; i < 100; ++i) m.Idle();
    EXPECT_EQ(calls, 0) << "interrupts off at the interface";
    platform::Out(0x7FDF, 0x08);
    for (int i = 0; i < 100; ++i) m.Idle();
    EXPECT_NEAR(calls, 100 * 1000 / 8333, 1);
}

// On the host, a main-loop pass (the DOS idle interrupt) with nothing to report asks the
// mouse for no service; a wait loop's idle point (the pointer handshake) and anything to
// report do. Read in the slave controller's request register, the interrupt thread not
// running.
class BusMouseHost : public testing::MachineTest {};

TEST_F(BusMouseHost, AServiceOnlyWhenSomethingIsToReportOrTheProgramWaits) {
    platform::Settings settings = platform::DefaultSettings();
    settings.machine_dir = "/nonexistent/kobri-machine";  // no driver to attach to
    Boot(testing::MachineOptions().Host().Settings(settings));
    auto& m = machine();
    auto requested = [&] {
        platform::Out(0x08, 0x0A);  // read the request register
        return (platform::In(0x08) & 0x20) != 0;
    };
    auto clear = [&] {  // what the handler's service and end of interrupt would do
        platform::Out(0x7FDD, 0x80);
        platform::Out(0x7FDD, 0x00);
        m.DeliverPendingInterrupts();
        platform::Out(0x08, 0x20);
    };
    platform::Out(0x0A, 0xDF);
    platform::Out(0x7FDF, 0x08);  // enabled: one service at once
    clear();
    for (int i = 0; i < 3; ++i) {
        m.Wake();
        m.DosIdle();
    }
    EXPECT_FALSE(requested());
    m.Wake();
    m.Idle();
    EXPECT_TRUE(requested());
    clear();
    system().input().OnMouse({.column = 10, .row = 5});
    m.Wake();
    m.DosIdle();
    EXPECT_TRUE(requested());
}

}  // namespace
}  // namespace kobri
