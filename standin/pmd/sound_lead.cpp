#include "standin/pmd/sound_lead.h"

#include <algorithm>
#include <cmath>

#include "standin/driver_core/timer_b.h"

namespace kobri::standin {

namespace {

int64_t Signed(uint64_t v) { return static_cast<int64_t>(v); }

// Ticks of what was made that a fade looks back over: more than twice LeadMs at any tempo.
constexpr size_t MaxMadeTicks = 4096;

}  // namespace

SoundLead::SoundLead(sound::SoundDriver& sound, SoundSink& out, uint32_t rate) : sound_(sound), out_(out), rate_(rate) {}

void SoundLead::Stop() {
    out_.Drop();
    out_.SetResting(true);
    resting_ = true;
    running_ = false;
    pending_.clear();
    handed_.clear();
    made_.clear();
    latency_ms_ = 0;
}

void SoundLead::Requested(const DriverCore& core, uint8_t function, uint64_t now_ns, uint64_t next_tick_ns) {
    switch (static_cast<DriverFunction>(function)) {
    case DriverFunction::Play: Restart(core, true, now_ns, next_tick_ns); break;
    case DriverFunction::SetMeasure: Restart(core, false, now_ns, next_tick_ns); break;
    case DriverFunction::Fade:
    case DriverFunction::SetVolumeDown: Refade(core, now_ns, next_tick_ns); break;
    default: Follow(core, now_ns); break;
    }
}

void SoundLead::Restart(const DriverCore& core, bool started, uint64_t now_ns, uint64_t next_tick_ns) {
    out_.Drop();
    pending_.clear();
    handed_.clear();
    made_.clear();
    music_ = core.Music();
    music_.sequencer.SetSoundPort(&sound_);
    music_.sequencer.SetPaused(false);  // the lead runs only while the driver plays
    if (started) sound_.Started(music_.sequencer);
    if (!core.sequencer().playing()) {
        Stop();
        return;
    }
    running_ = true;
    // The next tick's sound comes first: silence until then.
    const uint64_t until = next_tick_ns > now_ns ? next_tick_ns - now_ns : 0;
    pending_.assign(2 * Frames(until), 0);
    heard_end_ns_ = std::max(next_tick_ns, now_ns);
    rested_at_ns_ = now_ns;
    settled_at_ns_ = now_ns + SettleMs * 1'000'000ull;
    Follow(core, now_ns);
}

void SoundLead::Refade(const DriverCore& core, uint64_t now_ns, uint64_t next_tick_ns) {
    if (!running_) return Follow(core, now_ns);
    // What was made and not heard yet goes out again with the driver's fade.
    TakeBack(now_ns);
    const uint64_t period = core.TickPeriodNs();
    const uint64_t to_tick = next_tick_ns > now_ns ? next_tick_ns - now_ns : 0;
    // The driver's ticks from now to a frame of what is to go out.
    auto ticks_at = [&](uint64_t after_ns) -> size_t {
        return after_ns < to_tick ? 0 : 1 + static_cast<size_t>((after_ns - to_tick) / period);
    };
    const size_t frames = pending_.size() / 2;
    const size_t ahead = ticks_at(heard_end_ns_ > now_ns ? heard_end_ns_ - now_ns : 0);
    // The driver's fade at each of those ticks, as its own ticks will move it.
    MusicState fade = core.Music();
    std::vector<uint8_t> will(ahead + 1, fade.fade_level);
    for (size_t n = 1; n <= ahead; ++n) {
        const uint32_t steps = fade.slow_clock.Tick(fade.sequencer.timer_b());
        for (uint32_t k = 0; k < steps && fade.fade_speed != 0; ++k) {
            const int next = static_cast<int>(fade.fade_accumulator) + fade.fade_speed * 64;
            fade.fade_accumulator = static_cast<uint32_t>(std::clamp(next, 0, 255 << 8));
            if (fade.fade_accumulator == 0 || fade.fade_accumulator >> 8 == 0xFF) fade.fade_speed = 0;
        }
        will[n] = static_cast<uint8_t>(fade.fade_accumulator >> 8);
    }
    // The fade each frame was made with, from the newest tick back.
    std::vector<uint8_t> was(frames, music_.fade_level);
    size_t end = frames;
    for (auto m = made_.rbegin(); m != made_.rend() && end > 0; ++m) {
        const size_t from = end > m->frames ? end - m->frames : 0;
        std::fill(was.begin() + static_cast<std::ptrdiff_t>(from), was.begin() + static_cast<std::ptrdiff_t>(end), m->fade_level);
        end = from;
    }
    for (size_t frame = 0; frame < frames; ++frame) {
        const int to = will[std::min(ahead, ticks_at(frame * 1'000'000'000ull / rate_))];
        const double gain = to == 255 ? 0 : std::pow(10.0, -FadeDbPerLevel * (to - was[frame]) / 20);
        for (size_t c = 0; c < 2; ++c) {
            int16_t& s = pending_[2 * frame + c];
            s = static_cast<int16_t>(std::clamp(std::lround(s * gain), -32768l, 32767l));
        }
    }
    music_.fade_speed = fade.fade_speed;
    music_.fade_accumulator = fade.fade_accumulator;
    music_.fade_level = static_cast<uint8_t>(fade.fade_accumulator >> 8);
    music_.slow_clock = fade.slow_clock;
    if (music_.fade_level == 0xFF) music_.sequencer.Stop();
    settled_at_ns_ = now_ns + SettleMs * 1'000'000ull;
    Follow(core, now_ns);
}

void SoundLead::Follow(const DriverCore& core, uint64_t now_ns) {
    const Sequencer& s = core.sequencer();
    if (!s.playing()) {
        if (running_ || !resting_) Stop();
        return;
    }
    if (!running_) return;
    if (s.paused()) {
        if (!resting_) {
            TakeBack(now_ns);
            out_.SetResting(true);
            resting_ = true;
            rested_at_ns_ = now_ns;
        }
        return;
    }
    if (resting_) {
        out_.SetResting(false);
        resting_ = false;
        heard_end_ns_ += now_ns - std::min(now_ns, rested_at_ns_);
        settled_at_ns_ = std::max<uint64_t>(settled_at_ns_, now_ns + SettleMs * 1'000'000ull);
    }
    out_.Service();
    MakeAhead(core, now_ns);
    KeepInStep(now_ns);
    HandOver();
}

void SoundLead::TakeBack(uint64_t now_ns) {
    if (resting_) return;
    // By the lead's own count, kept true within ToleranceMs: what is made and not heard.
    const uint64_t unheard = heard_end_ns_ > now_ns ? Frames(heard_end_ns_ - now_ns) : 0;
    const size_t back = std::min<size_t>(2 * (unheard > pending_.size() / 2 ? unheard - pending_.size() / 2 : 0), handed_.size());
    pending_.insert(pending_.begin(), handed_.end() - static_cast<std::ptrdiff_t>(back), handed_.end());
    handed_.clear();
    out_.Drop();
}

void SoundLead::MakeAhead(const DriverCore& core, uint64_t now_ns) {
    const uint64_t lead_ns = LeadMs * 1'000'000ull;
    while (music_.sequencer.playing() && heard_end_ns_ < now_ns + lead_ns) {
        core.TickMusic(music_, sound_);
        const uint64_t period = TimerBTickNs(music_.sequencer.timer_b());
        const size_t before = pending_.size();
        sound_.Render(period, pending_);
        heard_end_ns_ += period;
        made_.push_back({static_cast<uint32_t>((pending_.size() - before) / 2), music_.fade_level});
        if (made_.size() > 2 * MaxMadeTicks) made_.erase(made_.begin(), made_.end() - MaxMadeTicks);
    }
}

void SoundLead::KeepInStep(uint64_t now_ns) {
    const uint64_t unheard = out_.Unheard();
    const uint64_t pending = pending_.size() / 2;
    latency_ms_ = static_cast<uint32_t>(unheard * 1000 / rate_);
    if (now_ns < settled_at_ns_) return;
    // What waits should end when the end of what was made is heard.
    const int64_t error = Signed(unheard + pending) - Signed(heard_end_ns_ > now_ns ? Frames(heard_end_ns_ - now_ns) : 0);
    const int64_t tolerance = Signed(Frames(ToleranceMs * 1'000'000ull));
    if (error > tolerance) {
        // Heard later than shown: what is next to go out is skipped.
        const size_t drop = static_cast<size_t>(std::min<int64_t>(error, Signed(pending)));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(2 * drop));
        dropped_ += static_cast<uint32_t>(drop);
    } else if (error < -tolerance) {
        // Heard earlier than shown (it ran dry, or a late start): it waits a little.
        pending_.insert(pending_.begin(), static_cast<size_t>(-2 * error), 0);
    }
}

void SoundLead::HandOver() {
    const size_t pending = pending_.size() / 2;
    if (pending == 0) return;
    // RequestMs at a time, unless what waits runs short.
    const uint64_t request = Frames(RequestMs * 1'000'000ull);
    if (pending < request && out_.Unheard() > request) return;
    const size_t n = std::min(pending, out_.Writable());
    if (n == 0) return;
    out_.Write(pending_.data(), n);
    handed_.insert(handed_.end(), pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(2 * n));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(2 * n));
    const size_t keep = 2 * 2 * Frames(LeadMs * 1'000'000ull);
    if (handed_.size() > 2 * keep) handed_.erase(handed_.begin(), handed_.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace kobri::standin
