/*
 * Plays 16-bit stereo through PulseAudio or ALSA, one backend at a time. `Open` picks the backend
 * and leaves it resting; `SetResting(false)` must come before samples are taken, and for
 * PulseAudio that is when the stream is made. The caller then asks `Unheard` and `Writable` how
 * much to make and hands it to `Write`. Errors that cannot be recovered set `lost_`, after which
 * the playing calls return early until the next `Open`. PulseAudio work moves when its main loop
 * is turned, so calls that queue something for the server end in `Turn`.
 */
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
constexpr uint32_t ServerBufferMs = 400;  // PulseAudio's stream and ALSA's buffer
// PulseAudio asks for more each time this much has been played, and starts (after a
// flush or an underrun) once this much is there.
constexpr uint32_t ServerRequestMs = 100;
constexpr int ConnectMs = 3000;  // the longest the driver waits for the server at its start
}  // namespace

AudioOut::~AudioOut() { Close(); }

bool AudioOut::IsKnownSetting(const std::string& setting) {
    // Searching backwards from position 0 can match at the start only, so this is a prefix test:
    // "alsa:null" passes, "my-alsa:" does not.
    return setting.empty() || setting == "off" || setting == "auto" || setting == "pulse" || setting == "alsa" ||
           setting.rfind("alsa:", 0) == 0;
}

bool AudioOut::Open(const std::string& setting, uint32_t rate) {
    // Releases what an earlier `Open` holds; the flags set next would otherwise carry over, and a
    // stale `lost_` would keep the new output silent.
    Close();
    rate_ = rate;
    lost_ = false;
    // Has to be true here: no stream exists yet, and `SetResting(false)` returns early unless the
    // value changes.
    resting_ = true;
    if (setting == "off") {
        description_ = "off (KOBRI_SOUND=off)";
        return false;
    }
    std::string why_pulse = "not built in", why_alsa = "not built in";
    bool ok = false;
    if (setting.empty() || setting == "auto" || setting == "pulse") ok = OpenPulse(rate, why_pulse);
    // Unset and "auto" fall through to ALSA when PulseAudio fails, while "pulse" does not.
    // "alsa:null" gives the device "null"; the other settings that get here use "default".
    if (!ok && (setting.empty() || setting == "auto" || setting == "alsa" || setting.rfind("alsa:", 0) == 0)) {
        const std::string device = setting.rfind("alsa:", 0) == 0 ? setting.substr(5) : "default";
        ok = OpenAlsa(device, rate, why_alsa);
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

// May be called repeatedly: with `backend_` back at `None`, a second call does not close the same
// ALSA handle twice.
void AudioOut::Close() {
    if (backend_ == Backend::Pulse) ClosePulse();
#if KOBRI_HAVE_ALSA
    if (backend_ == Backend::Alsa) snd_pcm_close(static_cast<snd_pcm_t*>(pcm_));
#endif
    backend_ = Backend::None;
    pcm_ = nullptr;
}

// True as well when no backend is open, so callers need one test only. The states read are those
// known since the main loop last turned; a resting output has no stream to look at. Once set,
// `lost_` stays until the next `Open`.
bool AudioOut::Lost() {
    if (!active()) return true;
#if KOBRI_HAVE_PULSE
    if (backend_ == Backend::Pulse &&
        (pa_context_get_state(static_cast<pa_context*>(context_)) != PA_CONTEXT_READY ||
         (stream_ && pa_stream_get_state(static_cast<pa_stream*>(stream_)) != PA_STREAM_READY)))
        lost_ = true;
#endif
    return lost_.load(std::memory_order_relaxed);
}

#if KOBRI_HAVE_PULSE

namespace {

// Runs the main loop until `ready` says yes (true) or no (false), at most `ms`.
template <class Ready>
bool WaitFor(pa_mainloop* mainloop, Ready ready, int ms) {
    // `ready` answers 1 for yes, 0 for no and -1 for not yet. Rounds are counted, not time: 3000
    // ms gives at most 60 rounds of up to 50 ms (the loop takes microseconds), and a round woken
    // early counts in full.
    for (int waited = 0; waited < ms; waited += 50) {
        if (const int r = ready(); r >= 0) return r == 1;
        if (pa_mainloop_prepare(mainloop, 50'000) < 0 || pa_mainloop_poll(mainloop) < 0 || pa_mainloop_dispatch(mainloop) < 0) return false;
    }
    // The last dispatch may have brought the awaited state, so it is looked at once more.
    return ready() == 1;
}

// Gives up our reference without cancelling the operation, which still runs as the loop turns.
void Done(pa_operation* op) {
    if (op) pa_operation_unref(op);
}

}  // namespace

// Connects the context only. The rate is unused here because `OpenStream` reads it from `rate_`.
bool AudioOut::OpenPulse(uint32_t, std::string& why) {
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
        // The reason must be read before `ClosePulse` releases the context it comes from.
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
    // The stream opens when the music plays.
    description_ = "PulseAudio";
    return true;
}

// Needs a ready context. On failure `stream_` is null again and `why` holds the reason.
bool AudioOut::OpenStream(std::string& why) {
    auto* context = static_cast<pa_context*>(context_);
    pa_sample_spec sample {};
    sample.format = PA_SAMPLE_S16LE;
    sample.rate = rate_;
    sample.channels = 2;
    auto* stream = pa_stream_new(context, "music", &sample, nullptr);
    if (!stream) {
        why = "no stream";
        return false;
    }
    // Stored before connecting so that `CloseStream` can undo a stream that never became ready.
    stream_ = stream;
    // Called from within a turn of the main loop, with this object as its argument; `CloseStream`
    // takes it off before letting the stream go.
    pa_stream_set_underflow_callback(
        stream,
        [](pa_stream*, void* self) { static_cast<AudioOut*>(self)->underruns_.fetch_add(1, std::memory_order_relaxed); },
        this);
    pa_buffer_attr attr {};
    // A frame is 4 bytes (two 16-bit samples). At 48000 Hz this is 192 bytes per ms, so the target
    // is 76,800 bytes and the start and request sizes are 19,200.
    const uint32_t bytes_per_ms = rate_ * 4 / 1000;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = ServerBufferMs * bytes_per_ms;
    attr.prebuf = ServerRequestMs * bytes_per_ms;
    attr.minreq = ServerRequestMs * bytes_per_ms;
    attr.fragsize = static_cast<uint32_t>(-1);
    // The first flag makes the target length cover the device's latency too; the other two keep
    // timing data current, so `Unheard` can get a latency without waiting for a reply from the
    // server.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    const bool playing =
        pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) >= 0 &&
        WaitFor(
            static_cast<pa_mainloop*>(mainloop_),
            [&] {
                const pa_stream_state_t s = pa_stream_get_state(stream);
                return s == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(s) ? -1 : 0;
            },
            ConnectMs);
    if (!playing) {
        why = pa_context_errno(context) != 0 ? pa_strerror(pa_context_errno(context)) : "cannot play";
        CloseStream();
    }
    return playing;
}

void AudioOut::CloseStream() {
    if (!stream_) return;
    auto* stream = static_cast<pa_stream*>(stream_);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream_ = nullptr;
    // The disconnect is merely queued until the loop turns, and `Service` does not turn it while
    // resting.
    Turn();
}

// Goes from the stream to the context to the loop, since each depends on the next. The context may
// be null if making it failed.
void AudioOut::ClosePulse() {
    auto* mainloop = static_cast<pa_mainloop*>(mainloop_);
    if (!mainloop) return;
    CloseStream();
    if (context_) {
        auto* context = static_cast<pa_context*>(context_);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(mainloop);
    mainloop_ = context_ = stream_ = nullptr;
}

void AudioOut::Turn() {
    // Without waiting, until it has nothing left to do: they send what was written and
    // take in what the server said since (requests, timing, underflows).
    for (int turn = 0; turn < 8; ++turn) {
        // Returns the number of sources dispatched, 0 when idle and negative on failure. The limit
        // of 8 keeps a busy server from holding the driver here.
        const int r = pa_mainloop_iterate(static_cast<pa_mainloop*>(mainloop_), 0, nullptr);
        if (r < 0) lost_ = true;
        if (r <= 0) break;
    }
}

#endif

uint64_t AudioOut::Unheard() {
    if (resting_ || Lost()) return 0;
#if KOBRI_HAVE_PULSE
    if (backend_ == Backend::Pulse) {
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(static_cast<pa_stream*>(stream_), &latency, &negative) != 0 || negative) return 0;
        // Microseconds to frames in 64-bit arithmetic: 250,000 us at 48000 Hz is 12,000 frames.
        return latency * rate_ / 1'000'000;
    }
#endif
#if KOBRI_HAVE_ALSA
    if (backend_ == Backend::Alsa) {
        auto* pcm = static_cast<snd_pcm_t*>(pcm_);
        snd_pcm_sframes_t delay = 0;
        // After an underrun nothing is left to hear. Preparing the device here lets the next write
        // start it again, and that write does not meet and count the same underrun.
        if (snd_pcm_state(pcm) == SND_PCM_STATE_XRUN) {
            underruns_.fetch_add(1, std::memory_order_relaxed);
            snd_pcm_prepare(pcm);
            return 0;
        }
        return snd_pcm_delay(pcm, &delay) == 0 && delay > 0 ? static_cast<uint64_t>(delay) : 0;
    }
#endif
    return 0;
}

size_t AudioOut::Writable() {
    if (resting_ || Lost()) return 0;
#if KOBRI_HAVE_PULSE
    if (backend_ == Backend::Pulse) {
        const size_t bytes = pa_stream_writable_size(static_cast<pa_stream*>(stream_));
        // PulseAudio reports failure as the largest `size_t`, which must not be taken for room;
        // 19,200 bytes are 4,800 frames.
        return bytes == static_cast<size_t>(-1) ? 0 : bytes / 4;
    }
#endif
#if KOBRI_HAVE_ALSA
    if (backend_ == Backend::Alsa) {
        auto* pcm = static_cast<snd_pcm_t*>(pcm_);
        snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        if (avail < 0) {
            if (avail == -EPIPE) underruns_.fetch_add(1, std::memory_order_relaxed);
            // Recovery handles underruns, suspends and interrupted calls; any other error comes
            // back negative and ends the output. The room is then asked for anew, as the old value
            // was an error code.
            if (snd_pcm_recover(pcm, static_cast<int>(avail), 1) < 0) {
                lost_ = true;
                return 0;
            }
            avail = snd_pcm_avail_update(pcm);
        }
        return avail > 0 ? static_cast<size_t>(avail) : 0;
    }
#endif
    return 0;
}

void AudioOut::Write(const int16_t* samples, size_t frames) {
    if (frames == 0 || resting_ || Lost()) return;
#if KOBRI_HAVE_PULSE
    if (backend_ == Backend::Pulse) {
        auto* stream = static_cast<pa_stream*>(stream_);
        if (pa_stream_write(stream, samples, frames * 4, nullptr, 0, PA_SEEK_RELATIVE) < 0) lost_ = true;
        Turn();
    }
#endif
#if KOBRI_HAVE_ALSA
    if (backend_ == Backend::Alsa) {
        auto* pcm = static_cast<snd_pcm_t*>(pcm_);
        // The second try serves a short write or a recovered error. If 600 of 1000 frames are
        // taken, the next call offers the other 400 from 1200 samples further on. What is left
        // after that is dropped, not kept.
        for (int tries = 0; tries < 2 && frames > 0; ++tries) {
            const snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples, frames);
            if (n >= 0) {
                samples += 2 * n;
                frames -= static_cast<size_t>(n);
                continue;
            }
            if (n == -EAGAIN) break;  // full: the rest is not heard
            if (n == -EPIPE) underruns_.fetch_add(1, std::memory_order_relaxed);
            if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
                lost_ = true;
                return;
            }
        }
    }
#endif
    (void)samples;
}

void AudioOut::Drop() {
    if (resting_ || Lost()) return;
#if KOBRI_HAVE_PULSE
    if (backend_ == Backend::Pulse) {
        Done(pa_stream_flush(static_cast<pa_stream*>(stream_), nullptr, nullptr));
        Turn();
    }
#endif
#if KOBRI_HAVE_ALSA
    if (backend_ == Backend::Alsa) {
        auto* pcm = static_cast<snd_pcm_t*>(pcm_);
        snd_pcm_drop(pcm);
        // Dropping leaves the device stopped, and it refuses writes until it is prepared.
        snd_pcm_prepare(pcm);
    }
#endif
}

void AudioOut::SetResting(bool resting) {
    if (resting == resting_ || Lost()) return;
    resting_ = resting;
#if KOBRI_HAVE_PULSE
    if (backend_ == Backend::Pulse) {
        std::string why;
        if (resting) CloseStream();
        else if (!OpenStream(why)) lost_ = true;
    }
#endif
#if KOBRI_HAVE_ALSA
    if (backend_ == Backend::Alsa) {
        // Stopped, the device costs nothing; prepared, it starts with the next write.
        auto* pcm = static_cast<snd_pcm_t*>(pcm_);
        if (resting) snd_pcm_drop(pcm);
        else snd_pcm_prepare(pcm);
    }
#endif
}

void AudioOut::Service() {
#if KOBRI_HAVE_PULSE
    if (backend_ == Backend::Pulse && !resting_ && !Lost()) Turn();
#endif
}

#if !KOBRI_HAVE_PULSE
// Lets `Open` and `Close` stay the same in a build without PulseAudio: failing here sends "auto"
// on to ALSA.
bool AudioOut::OpenPulse(uint32_t, std::string& why) {
    why = "not built in";
    return false;
}
void AudioOut::ClosePulse() {}
#endif

#if KOBRI_HAVE_ALSA

bool AudioOut::OpenAlsa(const std::string& device, uint32_t rate, std::string& why) {
    // ALSA reports missing devices on stderr too; the daemon's stderr is closed anyway.
    snd_pcm_t* pcm = nullptr;
    // Non-blocking also covers the opening: a busy device fails at once, and a full buffer later
    // gives `-EAGAIN` in `Write`.
    int r = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (r < 0) {
        why = snd_strerror(r);
        return false;
    }
    // Two channels, resampling allowed if the device lacks this rate, and the latency in
    // microseconds: 400 ms is 400,000.
    r = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, rate, 1, ServerBufferMs * 1000);
    snd_pcm_sw_params_t* sw = nullptr;
    if (r >= 0) r = snd_pcm_sw_params_malloc(&sw);
    if (r >= 0) {
        // The sound starts with the first write: what is written is heard after what waits.
        r = snd_pcm_sw_params_current(pcm, sw);
        if (r >= 0) r = snd_pcm_sw_params_set_start_threshold(pcm, sw, 1);
        if (r >= 0) r = snd_pcm_sw_params(pcm, sw);
        // Reached only if the allocation succeeded; an error from any step stays in `r` for the
        // check below.
        snd_pcm_sw_params_free(sw);
    }
    if (r < 0) {
        why = snd_strerror(r);
        snd_pcm_close(pcm);
        return false;
    }
    // The members are set only now, so a failed opening leaves the object with no backend.
    pcm_ = pcm;
    backend_ = Backend::Alsa;
    description_ = "ALSA " + device;
    return true;
}

#else

bool AudioOut::OpenAlsa(const std::string&, uint32_t, std::string& why) {
    why = "not built in";
    return false;
}

#endif

}  // namespace kobri::standin
