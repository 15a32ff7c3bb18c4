/*
 * Builds a fresh machine and driver for each test and puts recording handlers between the
 * interrupt vectors and the driver. A call such as Pmd raises the interrupt on the current
 * machine, the handler logs the registers in `requests`, and the driver then answers in the same
 * call. SetUp must have run first, since the helpers reach through system_ and driver_.
 */
#include "session_fixture.h"

#include "core/program_state.h"
#include "platform/address_map.h"
#include "platform/settings.h"
#include "platform/driver_interface.h"
#include "standin/tunes/tune_writer.h"

namespace kobri::testing {

namespace {
constexpr FarPointer PmdRecorder{address_map::RomSegment, 0x0160};
constexpr FarPointer PdrRecorder{address_map::RomSegment, 0x0164};
}  // namespace

RegisterBlock Pmd(uint8_t ah, uint8_t al, uint16_t dx) {
    RegisterBlock r;
    r.set_ah(ah);
    r.set_al(al);
    r.dx = dx;
    platform::Intr(0x60, r);
    return r;
}

void SessionTest::SetUp() {
    system_ = std::make_unique<platform::Pc98System>(platform::MachineMode::Deterministic, platform::DefaultSettings());
    platform::SetCurrentMachine(&machine());
    machine().SetStepBudget(400000, [](const std::string& message) { ADD_FAILURE() << message; });
    driver_ = std::make_unique<standin::InProcessDriver>(machine(), Options());
    driver_->set_clock_running(false);
    machine().PlaceRoutine(PmdRecorder, [this](RegisterBlock& r) {
        // Logged before the driver runs, so the entry keeps the values as requested even if the
        // call changes the registers.
        requests.push_back({0x60, r.ah(), r.al(), r.dx});
        driver().Request(r);
    });
    machine().SetVector(0x60, PmdRecorder);
    if (Options().pdr) {
        machine().PlaceRoutine(PdrRecorder, [this](RegisterBlock& r) {
            requests.push_back({0x64, r.ah(), r.al(), r.dx});
            driver().PdrRequest(r);
        });
        machine().SetVector(0x64, PdrRecorder);
    }
    memory().WriteByte(0, address_map::LastTextRowOffset, 24);
    ResetProgramState();
}

void SessionTest::TearDown() {
    // The driver was built on the machine that system_ owns, so it goes first and the system last.
    driver_.reset();
    platform::SetCurrentMachine(nullptr);
    system_.reset();
}

uint8_t& SessionTest::Work(uint16_t field) {
    return driver_->segment()[layout::DriverWorkBase + field];
}

uint8_t& SessionTest::PartByte(int part, uint16_t field) {
    return driver_->segment()[layout::PartWorkOffset(part) + field];
}

void SessionTest::LoadTune(int measures, std::string_view name, bool play) {
    standin::TuneWriter w;
    auto& a = w.Part(0).MeasureLength(96);
    // Each note's 96 clocks fill one measure. The second argument wraps after twelve: 14 measures
    // give 0 to 11, then 0 and 1.
    for (int m = 0; m < measures; ++m) a.Note(4, m % 12, 96);
    const auto image = w.Build();
    const auto result = driver().LoadMusic(image, name, play);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(result.ok) << result.message;
}

void SessionTest::Key(uint8_t scan, uint8_t character, uint8_t shift) { host().OnKey({scan, character, shift}); }

void SessionTest::MouseAt(int column, int row, bool left, bool right) {
    host().OnMouse({column, row, left, right});
}

}  // namespace kobri::testing
