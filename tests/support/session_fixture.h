// A session: a deterministic PC-98 with the in-process driver and the program's records reset,
// for tests of the input, dispatch, polling and playback. It records every request made to
// the driver (INT 60h) and to PDR (INT 64h), and feeds host input like the terminal back
// end does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "platform/pc98.h"
#include "platform/pc98_system.h"
#include "standin/driver_core/in_process_driver.h"

namespace kobri::testing {

struct DriverRequest {
    int interrupt = 0x60;
    uint8_t ah = 0;
    uint8_t al = 0;
    uint16_t dx = 0;
    friend bool operator==(const DriverRequest&, const DriverRequest&) = default;
};

// A request to PMD by number, as another program (the loader) would make it.
RegisterBlock Pmd(uint8_t ah, uint8_t al = 0, uint16_t dx = 0);

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Override to start the driver differently (PDR, version).
    virtual standin::DriverOptions Options() const { return {}; }

    platform::Pc98System& system() { return *system_; }
    platform::Machine& machine() { return system_->machine(); }
    platform::Memory& memory() { return machine().memory(); }
    standin::DriverCore& driver() { return driver_->core(); }
    platform::HostInputSink& host() { return system_->input(); }

    // The driver's `DriverWork` and `PartWork` bytes, as the driver sees them.
    uint8_t& Work(uint16_t field);
    uint8_t& PartByte(int part, uint16_t field);

    std::vector<DriverRequest> requests;  // since the last ClearRequests
    void ClearRequests() { requests.clear(); }

    // A tune of `measures` measures of 96 clocks on part A, loaded under `name`; the
    // driver's clock stands still until `Ticks`.
    void LoadTune(int measures, std::string_view name = "SONG.M", bool play = true);
    void Ticks(int n) { driver_->RunTicks(n); }

    // Host input, as the terminal back end gives it.
    void Key(uint8_t scan, uint8_t character = 0, uint8_t shift = 0);
    void MouseAt(int column, int row, bool left = false, bool right = false);

    // Runs idle points until `done` or `limit` of them have passed.
    template <typename Done>
    bool IdleUntil(Done done, int limit = 2000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            machine().Idle();
        }
        return done();
    }

private:
    std::unique_ptr<platform::Pc98System> system_;
    std::unique_ptr<standin::InProcessDriver> driver_;
};

}  // namespace kobri::testing
