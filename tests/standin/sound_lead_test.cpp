// The sound made ahead of the driver, on an output whose clock the test turns: what is
// heard starts each measure as the work area's measure counter moves, within 10 ms, with a
// device that runs fast or slow, across a pause and a 1Ch jump; a stop and a fade are heard
// at once; the output rests while the driver is stopped or paused and plays again on play.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/driver_interface.h"
#include "platform/register_block.h"
#include "standin/driver_core/driver_core.h"
#include "standin/pmd/sound_lead.h"
#include "standin/sound/drum_kit.h"
#include "standin/sound/sound_driver.h"
#include "standin/tunes/mml.h"

namespace kobri::standin {
namespace {

constexpr uint32_t Rate = 48000;
constexpr uint64_t Ms = 1'000'000;

// An output device whose clock is the test's: Advance plays what was written, at `speed`
// frames per frame of the test's clock, and silence when nothing waits.
class FakeOutput final : public SoundSink {
public:
    double speed = 1.0;
    bool resting = true;
    std::vector<int16_t> heard;      // left channel, one per frame played
    std::vector<uint64_t> heard_at;  // when it was played

    uint64_t Unheard() override { return stream_.size() / 2 - played_; }
    size_t Writable() override { return Rate; }
    void Write(const int16_t* samples, size_t frames) override {
        EXPECT_FALSE(resting) << "written while resting";
        stream_.insert(stream_.end(), samples, samples + 2 * frames);
    }
    void Drop() override { stream_.resize(2 * played_); }
    void SetResting(bool r) override {
        if (r) Drop();
        resting = r;
    }
    void Advance(uint64_t now_ns, uint64_t ns) {
        if (resting) return;
        carry_ += static_cast<double>(ns) * Rate / 1e9 * speed;
        for (; carry_ >= 1; carry_ -= 1) {
            const bool waiting = played_ < stream_.size() / 2;
            heard.push_back(waiting ? stream_[2 * played_] : 0);
            heard_at.push_back(now_ns);
            if (waiting) ++played_;
        }
    }

private:
    std::vector<int16_t> stream_;
    size_t played_ = 0;
    double carry_ = 0;
};

// The resident driver's loop in miniature: the driver ticks at its deadlines on the test's
// clock, the lead follows each tick and each request, the output plays in 0.5 ms steps.
class Rig {
public:
    explicit Rig(const std::string& mml)
        : segment_(new uint8_t[layout::SegmentBytes]()), core_(segment_.get(), 0xD000, DriverOptions{}),
          sound_(sound::LoadDrumKit({}), Rate), lead_(sound_, out_, Rate) {
        core_.Install();
        core_.AttachSoundAhead(&sound_);
        std::string error;
        EXPECT_TRUE(CompileMml(mml, image_, error)) << error;
    }
    FakeOutput& out() { return out_; }
    uint64_t now() const { return now_; }
    const std::vector<std::pair<uint64_t, uint16_t>>& measures() const { return measures_; }

    void Play() {
        ASSERT_TRUE(core_.LoadMusic(image_, "TEST.M", true).ok);
        lead_.Requested(core_, static_cast<uint8_t>(DriverFunction::Play), now_, next_tick_);
    }
    void Request(DriverFunction f, uint8_t al = 0, uint16_t dx = 0) {
        RegisterBlock r;
        r.set_ah(static_cast<uint8_t>(f));
        r.set_al(al);
        r.dx = dx;
        core_.Request(r);
        if (f != DriverFunction::SetMeasure || r.al() == 0) lead_.Requested(core_, static_cast<uint8_t>(f), now_, next_tick_);
    }
    void RunFor(uint64_t ns) {
        const uint64_t until = now_ + ns;
        while (now_ < until) {
            // A request comes between ticks, as it does to the resident driver.
            const uint64_t step = Ms / 2;
            out_.Advance(now_, step);
            now_ += step;
            while (now_ >= next_tick_) {
                core_.Tick();
                lead_.Follow(core_, now_);
                next_tick_ += core_.TickPeriodNs();
                const uint8_t* work = segment_.get() + layout::DriverWorkBase;
                const uint16_t m = static_cast<uint16_t>(work[layout::work::Measure] | work[layout::work::Measure + 1] << 8);
                if (measures_.empty() || measures_.back().second != m) measures_.push_back({now_, m});
                const uint8_t note = segment_[layout::PartWorkOffset(6) + layout::part::Note];
                if (note != 0xFF && last_note_ == 0xFF) key_ons_.push_back(now_);
                last_note_ = note;
                period_ = core_.TickPeriodNs();
            }
        }
    }
    // Ticks that showed part G's note begin, and the measure counter's changes.
    const std::vector<uint64_t>& key_ons() const { return key_ons_; }
    uint64_t period() const { return period_; }
    // When notes began to be heard: after at least 20 ms of silence, the first loud frame.
    std::vector<uint64_t> Onsets(uint64_t from_ns = 0) const {
        std::vector<uint64_t> onsets;
        size_t quiet = 0;
        for (size_t i = 0; i < out_.heard.size(); ++i) {
            if (std::abs(out_.heard[i]) > 1500) {
                if (quiet >= Rate / 50 && out_.heard_at[i] >= from_ns) onsets.push_back(out_.heard_at[i]);
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        return onsets;
    }
    double Rms(uint64_t from_ns, uint64_t to_ns) const {
        double sum = 0;
        size_t n = 0;
        for (size_t i = 0; i < out_.heard.size(); ++i)
            if (out_.heard_at[i] >= from_ns && out_.heard_at[i] < to_ns) {
                sum += double(out_.heard[i]) * out_.heard[i];
                ++n;
            }
        return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
    }

private:
    std::unique_ptr<uint8_t[]> segment_;
    DriverCore core_;
    sound::SoundDriver sound_;
    FakeOutput out_;
    SoundLead lead_;
    std::vector<uint8_t> image_;
    uint64_t now_ = 1000 * Ms;
    uint64_t next_tick_ = 1000 * Ms;
    std::vector<std::pair<uint64_t, uint16_t>> measures_;
    std::vector<uint64_t> key_ons_;
    uint8_t last_note_ = 0xFF;
    uint64_t period_ = 0;
};

// A short SSG note at the start of every measure (96 ticks of 4.6 ms at Timer-B 240).
constexpr const char* Beats = "G T240 v15 o5 l8 [a r4. r2]40\n";

// After `from_ns`, every note the work area shows beginning is heard within 10 ms, and so
// is every measure's first note after the counter moved: the counter counts the clocks
// begun, so it moves one tick before that note is read, with sound or without.
void ExpectInStep(const Rig& rig, uint64_t from_ns) {
    const std::vector<uint64_t> onsets = rig.Onsets(from_ns);
    auto off_by = [&](uint64_t at) {
        int64_t nearest = INT64_MAX;
        for (uint64_t o : onsets)
            if (std::llabs(static_cast<int64_t>(o - at)) < std::llabs(nearest)) nearest = static_cast<int64_t>(o - at);
        return nearest;
    };
    auto inside = [&](uint64_t at) { return at >= from_ns + 20 * Ms && at + 20 * Ms <= rig.now(); };
    int checked = 0;
    for (uint64_t at : rig.key_ons()) {
        if (!inside(at)) continue;
        EXPECT_LE(std::llabs(off_by(at)), static_cast<int64_t>(10 * Ms)) << "key-on shown at " << (at / Ms) << " ms";
        ++checked;
    }
    for (const auto& [at, measure] : rig.measures()) {
        if (!inside(at)) continue;
        EXPECT_LE(std::llabs(off_by(at + rig.period())), static_cast<int64_t>(10 * Ms)) << "measure " << measure << " at " << (at / Ms) << " ms";
        ++checked;
    }
    EXPECT_GE(checked, 6);
}

TEST(SoundLead, NotesAreHeardAsTheMeasureCounterMoves) {
    struct Case {
        const char* name;
        double speed;  // the device's clock against the driver's
    };
    const Case cases[] = {{"same clock", 1.0}, {"device 0.5% fast", 1.005}, {"device 0.5% slow", 0.995}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Beats);
        rig.out().speed = c.speed;
        rig.Play();
        rig.RunFor(6000 * Ms);
        // Once a drifting clock has been caught up with.
        ExpectInStep(rig, rig.now() - 4000 * Ms);
    }
}

TEST(SoundLead, StaysInStepAcrossAPauseAndAJump) {
    Rig rig(Beats);
    rig.Play();
    rig.RunFor(1500 * Ms);
    rig.Request(DriverFunction::Pause);
    EXPECT_TRUE(rig.out().resting);
    const size_t heard = rig.out().heard.size();
    rig.RunFor(700 * Ms);
    EXPECT_EQ(rig.out().heard.size(), heard);  // nothing plays while paused
    rig.Request(DriverFunction::Resume);
    const uint64_t resumed = rig.now();
    rig.RunFor(2000 * Ms);
    EXPECT_FALSE(rig.out().resting);
    ExpectInStep(rig, resumed);
    rig.Request(DriverFunction::SetMeasure, 0, 12);
    const uint64_t jumped = rig.now();
    rig.RunFor(2000 * Ms);
    ASSERT_FALSE(rig.measures().empty());
    EXPECT_GE(rig.measures().back().second, 12);
    ExpectInStep(rig, jumped);
}

// Heard at once: a stop silences what was made ahead, a fast fade lowers it, a pause holds
// it for the resume; the output rests until the next play.
TEST(SoundLead, AStopAFadeAndAPauseAreHeardAtOnce) {
    {
        Rig rig("G T240 v15 o5 [a1]20\n");
        EXPECT_TRUE(rig.out().resting);  // nothing played yet
        rig.Play();
        rig.RunFor(1000 * Ms);
        EXPECT_FALSE(rig.out().resting);
        rig.Request(DriverFunction::Stop);
        const uint64_t stopped = rig.now();
        EXPECT_TRUE(rig.out().resting);
        rig.RunFor(500 * Ms);
        EXPECT_EQ(rig.Rms(stopped, rig.now()), 0.0);
        rig.Play();
        EXPECT_FALSE(rig.out().resting);
        rig.RunFor(500 * Ms);
        EXPECT_GT(rig.Rms(rig.now() - 300 * Ms, rig.now()), 1000.0);
    }
    {
        Rig rig("G T240 v15 o5 [a1]20\n");
        rig.Play();
        rig.RunFor(1000 * Ms);
        const double before = rig.Rms(rig.now() - 200 * Ms, rig.now());
        rig.Request(DriverFunction::Fade, 127);
        const uint64_t faded = rig.now();
        rig.RunFor(300 * Ms);
        // The fastest fade, 0.14 s: no gap, far down within 60 ms, over long before what was
        // made ahead (LeadMs) would have run out.
        EXPECT_GT(rig.Rms(faded + 1 * Ms, faded + 10 * Ms), before / 4);
        EXPECT_LT(rig.Rms(faded + 40 * Ms, faded + 60 * Ms), before / 4);
        EXPECT_LT(rig.Rms(faded + 200 * Ms, faded + 300 * Ms), 1.0);
        EXPECT_TRUE(rig.out().resting);  // the fade's end stopped the music
    }
    {
        // A pause keeps what was made: on resume the note goes on with no gap.
        Rig rig("G T240 v15 o5 [a1]20\n");
        rig.Play();
        rig.RunFor(1000 * Ms);
        rig.Request(DriverFunction::Pause);
        rig.RunFor(300 * Ms);
        rig.Request(DriverFunction::Resume);
        const uint64_t resumed = rig.now();
        rig.RunFor(600 * Ms);
        EXPECT_EQ(rig.Onsets(resumed).size(), 0u);
        EXPECT_GT(rig.Rms(resumed, resumed + 500 * Ms), 1000.0);
    }
}

}  // namespace
}  // namespace kobri::standin
