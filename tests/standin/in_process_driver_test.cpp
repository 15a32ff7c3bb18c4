// The driver core inside a deterministic machine: the FM timer runs on the virtual clock
// at the Timer-B rate, and each tick calls the registered hook with interrupts disabled.
#include <gtest/gtest.h>

#include "platform/address_map.h"
#include "standin/driver_core/in_process_driver.h"
#include "standin/tunes/tune_writer.h"
#include "test_machine.h"

namespace kobri::standin {
namespace {

class InProcess : public kobri::testing::MachineTest {
protected:
    kobri::testing::MachineOptions Options() const override { return kobri::testing::MachineOptions().Bare(); }
};

TEST_F(InProcess, TicksAtTheTimerBRateAndCallsTheHookAtInterruptTime) {
    InProcessDriver driver(machine());
    TuneWriter w;
    w.Part(6).Tempo(100).Note(3, 0, 255).Note(3, 0, 255);
    const auto image = w.Build();
    ASSERT_TRUE(driver.core().LoadMusic(image, "T.M").ok);

    int calls = 0;
    bool disabled = true;
    const FarPointer hook{address_map::ProgramSegment, 0x0100};
    machine().PlaceRoutine(hook, [&](RegisterBlock&) {
        ++calls;
        disabled = disabled && machine().InterruptsDisabled();
    });
    RegisterBlock r;
    r.set_ah(0x13);
    r.ds = hook.segment;
    r.dx = hook.offset;
    machine().Intr(0x60, r);
    // The first tick still runs at the start tempo (Timer-B 200); t = 100 (Timer-B 213)
    // from the second on: 3 993 600 / 1152 / 43 = 80.6 ticks per second.
    machine().set_idle_step_us(100);
    while (calls < 1) machine().Idle();
    const uint64_t start = machine().NowUs();
    while (machine().NowUs() - start < 1'000'000) machine().Idle();
    EXPECT_NEAR(calls - 1, 80.6, 1.0);
    EXPECT_TRUE(disabled);
}

}  // namespace
}  // namespace kobri::standin
