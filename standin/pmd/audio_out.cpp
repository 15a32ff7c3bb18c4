#include "standin/pmd/audio_out.h"

#include <algorithm>
#include <cerrno>

#if KOBRI_HAVE_PULSE
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#endif
#if KOBRI_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace kobri::standin {

namespace {
constexpr uint32_t ServerBufferMs = 30;
// Silence put before the first tick and after each underrun: a tick then finds this much
// still waiting (the server's own latency included), whatever the machine's load did.
constexpr uint32_t CushionMs = 35;
// When the least that waited over half a second was more than SettledMs (the server stalled
// and caught up, the sound started late, the clocks drift), what waited beyond the cushion
// is dropped: it was never needed against an underrun.
constexpr uint32_t SettledMs = 40;
constexpr uint32_t DeviceBufferMs = 100;  // ALSA's buffer
// The server asks for more each time this much has been played: fewer, larger requests
// than it would make by itself, inside the buffer.
constexpr uint32_t RequestMs = 20;
constexpr int ConnectMs = 3000;  // the longest the driver waits for the server at its start
}  // namespace

AudioOut::~AudioOut() { Close(); }

size_t AudioOut::Excess(uint64_t waiting, size_t frames) {
    least_waiting_ = std::min(least_waiting_, waiting);
    window_frames_ += frames;
    if (window_frames_ >= rate_ / 2) {
        trimming_ = trimming_ || least_waiting_ * 1000 > uint64_t{rate_} * SettledMs;
        least_waiting_ = UINT64_MAX;
        window_frames_ = 0;
    }
    // Trimmed down to the cushion as it stands now: a stalled server that catches up
    // meanwhile ends the trimming.
    const uint64_t cushion = uint64_t{rate_} * CushionMs / 1000;
    if (!trimming_ || waiting <= cushion) {
        trimming_ = false;
        return 0;
    }
    return static_cast<size_t>(std::min<uint64_t>(frames, waiting - cushion));
}

size_t AudioOut::Cushion(uint64_t waiting) const {
    const uint64_t cushion = uint64_t{rate_} * CushionMs / 1000;
    return waiting >= cushion ? 0 : static_cast<size_t>(cushion - waiting);
}

bool AudioOut::IsKnownSetting(const std::string& setting) {
    return setting.empty() || setting == "off" || setting == "auto" || setting == "pulse" || setting == "alsa" ||
           setting.rfind("alsa:", 0) == 0;
}

bool AudioOut::Open(const std::string& setting, uint32_t rate) {
    Close();
    rate_ = rate;
    lost_ = false;
    if (setting == "off") {
        description_ = "off (KOBRI_SOUND=off)";
        return false;
    }
    std::string why_pulse = "not built in", why_alsa = "not built in";
    bool ok = false;
    if (setting.empty() || setting == "auto" || setting == "pulse") ok = OpenPulse(rate, why_pulse);
    if (!ok && (setting.empty() || setting == "auto" || setting == "alsa" || setting.rfind("alsa:", 0) == 0)) {
        const std::string device = setting.rfind("alsa:", 0) == 0 ? setting.substr(5) : "default";
        ok = OpenAlsa(device, rate, why_alsa);
    }
    if (ok) {
        silence_.assign(static_cast<size_t>(rate) * CushionMs / 1000 * 2, 0);
        refill_ = true;
    }
    if (!ok) {
        if (setting == "pulse") description_ = "none (PulseAudio: " + why_pulse + ")";
        else if (setting.rfind("alsa", 0) == 0) description_ = "none (ALSA: " + why_alsa + ")";
        else if (setting.empty() || setting == "auto")
            description_ = "none (no sound device: PulseAudio " + why_pulse + ", ALSA " + why_alsa + ")";
        else description_ = "none (KOBRI_SOUND=" + setting + " is not a known output)";
        return false;
    }
    return true;
}

void AudioOut::Close() {
    if (backend_ == Backend::Pulse) ClosePulse();
#if KOBRI_HAVE_ALSA
    if (backend_ == Backend::Alsa) snd_pcm_close(static_cast<snd_pcm_t*>(pcm_));
#endif
    backend_ = Backend::None;
    pcm_ = nullptr;
}

void AudioOut::Push(const int16_t* samples, size_t frames) {
    if (!active() || frames == 0) return;
    if (backend_ == Backend::Pulse) PushPulse(samples, frames);
    else PushAlsa(samples, frames);
}

#if KOBRI_HAVE_PULSE

namespace {

// Runs the main loop until `ready` says yes (true) or no (false), at most `ms`.
template <class Ready>
bool WaitFor(pa_mainloop* mainloop, Ready ready, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (const int r = ready(); r >= 0) return r == 1;
        if (pa_mainloop_prepare(mainloop, 50'000) < 0 || pa_mainloop_poll(mainloop) < 0 || pa_mainloop_dispatch(mainloop) < 0) return false;
    }
    return ready() == 1;
}

}  // namespace

bool AudioOut::OpenPulse(uint32_t rate, std::string& why) {
    auto* mainloop = pa_mainloop_new();
    if (!mainloop) {
        why = "no main loop";
        return false;
    }
    auto* context = pa_context_new(pa_mainloop_get_api(mainloop), "pmd");
    mainloop_ = mainloop;
    context_ = context;
    backend_ = Backend::Pulse;  // from here on ClosePulse undoes what was made
    auto fail = [&](const char* what) {
        why = context && pa_context_errno(context) != 0 ? pa_strerror(pa_context_errno(context)) : what;
        ClosePulse();
        backend_ = Backend::None;
        return false;
    };
    if (!context) return fail("no context");
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return fail("cannot connect");
    const bool connected = WaitFor(
        mainloop,
        [&] {
            const pa_context_state_t s = pa_context_get_state(context);
            return s == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(s) ? -1 : 0;
        },
        ConnectMs);
    if (!connected) return fail("cannot connect");
    pa_sample_spec sample {};
    sample.format = PA_SAMPLE_S16LE;
    sample.rate = rate;
    sample.channels = 2;
    auto* stream = pa_stream_new(context, "music", &sample, nullptr);
    if (!stream) return fail("no stream");
    stream_ = stream;
    pa_stream_set_underflow_callback(
        stream,
        [](pa_stream*, void* self) {
            auto* out = static_cast<AudioOut*>(self);
            out->underruns_.fetch_add(1, std::memory_order_relaxed);
            out->refill_.store(true, std::memory_order_relaxed);
        },
        this);
    pa_buffer_attr attr {};
    const uint32_t bytes_per_ms = rate * 4 / 1000;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = ServerBufferMs * bytes_per_ms;
    attr.prebuf = CushionMs * bytes_per_ms;  // the cushion alone starts the sound
    attr.minreq = RequestMs * bytes_per_ms;
    attr.fragsize = static_cast<uint32_t>(-1);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0) return fail("cannot play");
    const bool playing = WaitFor(
        mainloop,
        [&] {
            const pa_stream_state_t s = pa_stream_get_state(stream);
            return s == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(s) ? -1 : 0;
        },
        ConnectMs);
    if (!playing) return fail("cannot play");
    description_ = "PulseAudio";
    return true;
}

void AudioOut::ClosePulse() {
    auto* mainloop = static_cast<pa_mainloop*>(mainloop_);
    if (!mainloop) return;
    if (stream_) {
        auto* stream = static_cast<pa_stream*>(stream_);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    if (context_) {
        auto* context = static_cast<pa_context*>(context_);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(mainloop);
    mainloop_ = context_ = stream_ = nullptr;
}

void AudioOut::PushPulse(const int16_t* samples, size_t frames) {
    auto* mainloop = static_cast<pa_mainloop*>(mainloop_);
    auto* stream = static_cast<pa_stream*>(stream_);
    if (pa_context_get_state(static_cast<pa_context*>(context_)) != PA_CONTEXT_READY || pa_stream_get_state(stream) != PA_STREAM_READY) {
        // The server went away: the driver plays on silently.
        lost_ = true;
        return;
    }
    pa_usec_t latency = 0;
    int negative = 0;
    const bool known = pa_stream_get_latency(stream, &latency, &negative) == 0 && !negative;
    const size_t drop = known ? Excess(latency * rate_ / 1'000'000, frames) : 0;
    if (drop > 0) {
        dropped_.fetch_add(static_cast<uint32_t>(drop), std::memory_order_relaxed);
        samples += 2 * drop;
        frames -= drop;
        latency -= std::min<pa_usec_t>(latency, drop * 1'000'000ull / rate_);
    }
    if (refill_.exchange(false, std::memory_order_relaxed)) {
        // What the server still holds (it may have had more from us since it ran dry) and
        // silence make up the cushion.
        const size_t silence = Cushion(known ? latency * rate_ / 1'000'000 : 0);
        if (silence > 0) pa_stream_write(stream, silence_.data(), silence * 4, nullptr, 0, PA_SEEK_RELATIVE);
        latency += silence * 1'000'000ull / rate_;
    }
    if (frames > 0 && pa_stream_write(stream, samples, frames * 4, nullptr, 0, PA_SEEK_RELATIVE) < 0) lost_ = true;
    // The tick's first sample is heard after all that waited before it.
    if (known) latency_ms_.store(static_cast<uint32_t>(latency / 1000), std::memory_order_relaxed);
    // Turns of the main loop, without waiting, until it has nothing left to do: they send
    // what was written and take in what the server said since the last tick (requests,
    // timing, underflows).
    for (int turn = 0; turn < 8; ++turn) {
        const int r = pa_mainloop_iterate(mainloop, 0, nullptr);
        if (r < 0) lost_ = true;
        if (r <= 0) break;
    }
}

#else

bool AudioOut::OpenPulse(uint32_t, std::string& why) {
    why = "not built in";
    return false;
}
void AudioOut::ClosePulse() {}
void AudioOut::PushPulse(const int16_t*, size_t) {}

#endif

#if KOBRI_HAVE_ALSA

bool AudioOut::OpenAlsa(const std::string& device, uint32_t rate, std::string& why) {
    // ALSA reports missing devices on stderr too; the daemon's stderr is closed anyway.
    snd_pcm_t* pcm = nullptr;
    int r = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (r < 0) {
        why = snd_strerror(r);
        return false;
    }
    // Room for the longest tick (74 ms at Timer-B 0) beside the cushion; the sound starts
    // with the first write, so what waits is the cushion and the tick, not the buffer.
    r = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, rate, 1, DeviceBufferMs * 1000);
    snd_pcm_sw_params_t* sw = nullptr;
    if (r >= 0) r = snd_pcm_sw_params_malloc(&sw);
    if (r >= 0) {
        r = snd_pcm_sw_params_current(pcm, sw);
        if (r >= 0) r = snd_pcm_sw_params_set_start_threshold(pcm, sw, 1);
        if (r >= 0) r = snd_pcm_sw_params(pcm, sw);
        snd_pcm_sw_params_free(sw);
    }
    if (r < 0) {
        why = snd_strerror(r);
        snd_pcm_close(pcm);
        return false;
    }
    pcm_ = pcm;
    backend_ = Backend::Alsa;
    description_ = "ALSA " + device;
    return true;
}

void AudioOut::PushAlsa(const int16_t* samples, size_t frames) {
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm, &delay) < 0 || delay < 0) delay = 0;
    const size_t drop = Excess(static_cast<uint64_t>(delay), frames);
    samples += 2 * drop;
    frames -= drop;
    delay -= static_cast<snd_pcm_sframes_t>(drop);
    size_t lost = drop;
    snd_pcm_sframes_t before = delay;  // what waits before the tick's first sample
    for (int tries = 0; tries < 3; ++tries) {
        if (refill_.load(std::memory_order_relaxed)) {
            const size_t silence = Cushion(static_cast<uint64_t>(std::max<snd_pcm_sframes_t>(0, delay)));
            const snd_pcm_sframes_t n = silence > 0 ? snd_pcm_writei(pcm, silence_.data(), silence) : 0;
            if (n >= 0) {
                refill_ = false;
                delay += n;
            }
        }
        before = delay;
        snd_pcm_sframes_t n = frames > 0 ? snd_pcm_writei(pcm, samples, frames) : 0;
        if (n >= 0) {
            samples += 2 * n;
            frames -= static_cast<size_t>(n);
            delay += n;
            if (frames == 0) break;
            n = -EAGAIN;
        }
        if (n == -EAGAIN) break;  // the buffer is full: the rest is dropped
        if (n == -EPIPE) {
            underruns_.fetch_add(1, std::memory_order_relaxed);
            refill_ = true;
        }
        if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
            lost_ = true;
            return;
        }
        delay = 0;
    }
    lost += frames;
    if (lost > 0) dropped_.fetch_add(static_cast<uint32_t>(lost), std::memory_order_relaxed);
    latency_ms_.store(static_cast<uint32_t>(static_cast<uint64_t>(std::max<snd_pcm_sframes_t>(0, before)) * 1000 / rate_), std::memory_order_relaxed);
}

#else

bool AudioOut::OpenAlsa(const std::string&, uint32_t, std::string& why) {
    why = "not built in";
    return false;
}
void AudioOut::PushAlsa(const int16_t*, size_t) {}

#endif

}  // namespace kobri::standin
