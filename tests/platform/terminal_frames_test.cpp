// The terminal back end on a real pseudo-terminal, its output followed as it arrives: what
// the program draws reaches the terminal when it stops to wait (the idle point), whatever
// time its drawing takes; what interrupt-time code draws meanwhile reaches it at once,
// without the pass's half.
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <memory>

#include <gtest/gtest.h>

#include "platform/address_map.h"
#include "platform/console.h"
#include "platform/host/terminal_back_end.h"
#include "platform/host_input.h"
#include "platform/machine.h"
#include "terminal_modes.h"

namespace {

using namespace kobri::platform;
using namespace std::chrono_literals;

struct NoDevices : HostInputSink {
    void OnKey(const HostKey&) override {}
    void OnShiftState(uint8_t) override {}
    void OnMouse(const HostMouse&) override {}
    void OnReleaseAll() override {}
};

class TerminalFrames : public ::testing::Test {
protected:
    void SetUp() override {
        winsize ws{25, 80, 0, 0};
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
        back_end_ = std::make_unique<host::TerminalBackEnd>(machine_, console_, devices_, nullptr, 25, slave_, slave_);
        ASSERT_TRUE(back_end_->Start());
        reader_ = std::thread([this] {
            char buffer[65536];
            while (!stop_) {
                pollfd p{master_, POLLIN, 0};
                if (poll(&p, 1, 5) <= 0) continue;
                const ssize_t n = read(master_, buffer, sizeof buffer);
                if (n <= 0) continue;
                std::lock_guard lock(mutex_);
                modes_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
            }
        });
        console_.Write("\x1b[>1h\x1b[2J");  // the program takes the screen
        Present();
        ASSERT_TRUE(WaitForRow(0, [](const std::string& r) { return r.find_first_not_of(' ') == std::string::npos; }));
    }
    void TearDown() override {
        back_end_->Stop();
        stop_ = true;
        reader_.join();
        close(master_);
        close(slave_);
    }
    // An idle point that waits (for a deadline a moment ahead), as a pass's end does.
    void Present() {
        machine_.SetDeadlineUs(machine_.NowUs() + 2000);
        machine_.Idle();
    }
    void Put(int row, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            const auto offset = static_cast<uint16_t>((row * 80 + static_cast<int>(i)) * 2);
            machine_.memory().WriteWord(kobri::address_map::TextCharSegment, offset, static_cast<uint8_t>(text[i]));
            machine_.memory().WriteWord(kobri::address_map::TextAttrSegment, offset, 0xE1);
        }
    }
    template <typename Condition>
    bool WaitForRow(int row, Condition condition) {
        for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
            {
                std::lock_guard lock(mutex_);
                if (condition(modes_.Row(row))) return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    std::string Row(int row) {
        std::lock_guard lock(mutex_);
        return modes_.Row(row);
    }

    Machine machine_{MachineMode::Host};
    Console console_{[](std::string_view) {}, &machine_, 25};
    NoDevices devices_;
    int master_ = -1, slave_ = -1;
    std::unique_ptr<host::TerminalBackEnd> back_end_;
    std::thread reader_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    kobri::testing::TerminalModes modes_;
};

// A pass that draws ten rows, takes longer than a frame interval, then draws ten more:
// nothing of it shows until its idle point, then all twenty rows. A
// tick's drawing in the middle of it shows at once, beside none of the pass's rows.
TEST_F(TerminalFrames, APassShowsWholeAtItsIdlePointAndATickAtOnce) {
    const std::string a(40, 'A'), b(40, 'B'), m(10, 'M');
    for (int r = 0; r < 10; ++r) Put(r, a);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(Row(0).find('A'), std::string::npos) << "the pass's first half shown before its end";

    std::thread tick([&] {  // the meter routine at the driver's tick
        InterruptsOff cli(machine_);
        Memory::InterruptTime at_interrupt_time;
        Put(22, m);
    });
    tick.join();
    ASSERT_TRUE(WaitForRow(22, [&](const std::string& r) { return r.find(m) != std::string::npos; }))
        << Row(22);
    EXPECT_EQ(Row(0).find('A'), std::string::npos) << "a tick's frame showed the pass's first half";

    std::this_thread::sleep_for(40ms);
    for (int r = 10; r < 20; ++r) Put(r, b);
    Present();
    ASSERT_TRUE(WaitForRow(19, [&](const std::string& r) { return r.find(b) != std::string::npos; })) << Row(19);
    EXPECT_NE(Row(0).find(a), std::string::npos);
    EXPECT_NE(Row(22).find(m), std::string::npos);
}

// A program that never waits still shows what it drew once a frame's time has gone by at
// its idle points (a wake pending at each): the screen does not stand still for good.
TEST_F(TerminalFrames, AProgramThatNeverWaitsIsShownAfterAFrameInterval) {
    Put(3, "busy");
    for (auto until = std::chrono::steady_clock::now() + 200ms; std::chrono::steady_clock::now() < until;) {
        machine_.Wake();
        machine_.Idle();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(WaitForRow(3, [](const std::string& r) { return r.find("busy") != std::string::npos; })) << Row(3);
}

// Meters moving at every tick of a tempo far faster than a display: the terminal gets at
// most a frame per interval of that motion, and the last tick's drawing is shown in the end.
TEST_F(TerminalFrames, TicksFasterThanFramesAreGatheredAndTheLastIsShown) {
    const uint64_t frames_before = back_end_->frames_written();
    const auto start = std::chrono::steady_clock::now();
    int tick = 0;
    for (; std::chrono::steady_clock::now() < start + 400ms; ++tick) {
        {
            InterruptsOff cli(machine_);
            Memory::InterruptTime at_interrupt_time;
            Put(2, "level " + std::to_string(tick));
        }
        std::this_thread::sleep_for(1ms);
    }
    const std::string last = "level " + std::to_string(tick - 1) + " ";
    ASSERT_TRUE(WaitForRow(2, [&](const std::string& r) { return r.rfind(last, 0) == 0; })) << Row(2);
    const auto motion_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_GT(tick, 100);
    EXPECT_LE(back_end_->frames_written() - frames_before,
              static_cast<uint64_t>(motion_us) / host::TerminalBackEnd::FrameIntervalUs + 2);
}

}  // namespace
