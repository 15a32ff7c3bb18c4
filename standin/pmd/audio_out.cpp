#include "standin/pmd/audio_out.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#if KOBRI_HAVE_PULSE
#include <pulse/error.h>
#include <pulse/simple.h>
#endif
#if KOBRI_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace kobri::standin {

namespace {
constexpr uint32_t ServerBufferMs = 30;
constexpr uint32_t QueueMs = 20;
constexpr size_t WriteChunkFrames = 240;  // 5 ms at 48 kHz
}  // namespace

AudioOut::~AudioOut() { Close(); }

bool AudioOut::Open(const std::string& setting, uint32_t rate) {
    Close();
    rate_ = rate;
    max_queue_frames_ = rate * QueueMs / 1000;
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
    if (!ok) {
        if (setting == "pulse") description_ = "none (PulseAudio: " + why_pulse + ")";
        else if (setting.rfind("alsa", 0) == 0) description_ = "none (ALSA: " + why_alsa + ")";
        else if (setting.empty() || setting == "auto")
            description_ = "none (no sound device: PulseAudio " + why_pulse + ", ALSA " + why_alsa + ")";
        else description_ = "none (KOBRI_SOUND=" + setting + " is not a known output)";
        return false;
    }
    quit_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void AudioOut::Close() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
#if KOBRI_HAVE_PULSE
    if (backend_ == Backend::Pulse) pa_simple_free(static_cast<pa_simple*>(handle_));
#endif
#if KOBRI_HAVE_ALSA
    if (backend_ == Backend::Alsa) snd_pcm_close(static_cast<snd_pcm_t*>(handle_));
#endif
    backend_ = Backend::None;
    handle_ = nullptr;
}

bool AudioOut::OpenPulse(uint32_t rate, std::string& why) {
#if KOBRI_HAVE_PULSE
    pa_sample_spec sample {};
    sample.format = PA_SAMPLE_S16LE;
    sample.rate = rate;
    sample.channels = 2;
    pa_buffer_attr attr {};
    const uint32_t bytes_per_ms = rate * 4 / 1000;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = ServerBufferMs * bytes_per_ms;
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = 5 * bytes_per_ms;
    attr.fragsize = static_cast<uint32_t>(-1);
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "pmd", PA_STREAM_PLAYBACK, nullptr, "music", &sample, nullptr, &attr, &error);
    if (!s) {
        why = pa_strerror(error);
        return false;
    }
    handle_ = s;
    backend_ = Backend::Pulse;
    description_ = "PulseAudio";
    return true;
#else
    (void)rate;
    why = "not built in";
    return false;
#endif
}

bool AudioOut::OpenAlsa(const std::string& device, uint32_t rate, std::string& why) {
#if KOBRI_HAVE_ALSA
    // ALSA reports missing devices on stderr too; the daemon's stderr is closed anyway.
    snd_pcm_t* pcm = nullptr;
    int r = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (r < 0) {
        why = snd_strerror(r);
        return false;
    }
    r = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, rate, 1, ServerBufferMs * 1000);
    if (r < 0) {
        why = snd_strerror(r);
        snd_pcm_close(pcm);
        return false;
    }
    handle_ = pcm;
    backend_ = Backend::Alsa;
    description_ = "ALSA " + device;
    return true;
#else
    (void)device;
    (void)rate;
    why = "not built in";
    return false;
#endif
}

void AudioOut::Push(const int16_t* samples, size_t frames) {
    if (backend_ == Backend::None || frames == 0 || lost_.load(std::memory_order_relaxed)) return;
    {
        std::lock_guard lock(mutex_);
        queue_.insert(queue_.end(), samples, samples + 2 * frames);
        const size_t queued = queue_.size() / 2;
        if (queued > max_queue_frames_ + frames) {
            // The device is behind (or gone): keep the newest, so the sound stays on time.
            const size_t drop = queued - max_queue_frames_;
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(2 * drop));
            dropped_.fetch_add(static_cast<uint32_t>(drop), std::memory_order_relaxed);
        }
    }
    wake_.notify_one();
}

bool AudioOut::WriteFrames(const int16_t* samples, size_t frames) {
#if KOBRI_HAVE_PULSE
    if (backend_ == Backend::Pulse) {
        auto* s = static_cast<pa_simple*>(handle_);
        int error = 0;
        if (pa_simple_write(s, samples, frames * 4, &error) < 0) return false;
        const pa_usec_t latency = pa_simple_get_latency(s, &error);
        latency_ms_.store(static_cast<uint32_t>(latency / 1000 + queued_frames_.load() * 1000ull / rate_), std::memory_order_relaxed);
        return true;
    }
#endif
#if KOBRI_HAVE_ALSA
    if (backend_ == Backend::Alsa) {
        auto* pcm = static_cast<snd_pcm_t*>(handle_);
        while (frames > 0) {
            const snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples, frames);
            if (n < 0) {
                if (n == -EPIPE) underruns_.fetch_add(1, std::memory_order_relaxed);
                if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return false;
                continue;
            }
            samples += 2 * n;
            frames -= static_cast<size_t>(n);
        }
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm, &delay) == 0 && delay >= 0)
            latency_ms_.store(static_cast<uint32_t>((delay + queued_frames_.load()) * 1000 / rate_), std::memory_order_relaxed);
        return true;
    }
#endif
    (void)samples;
    (void)frames;
    return false;
}

void AudioOut::Run() {
    std::vector<int16_t> chunk;
    bool fed = false;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // The driver pushes at every tick, so a queue empty this long has run dry.
            if (!wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return quit_ || !queue_.empty(); }) && fed)
                underruns_.fetch_add(1, std::memory_order_relaxed);
            if (quit_) return;
            if (queue_.empty()) {
                fed = false;
                continue;
            }
            fed = true;
            const size_t n = std::min(queue_.size(), 2 * WriteChunkFrames);
            queued_frames_.store(static_cast<uint32_t>((queue_.size() - n) / 2), std::memory_order_relaxed);
            chunk.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
        }
        if (!WriteFrames(chunk.data(), chunk.size() / 2)) {
            // The server went away: the driver plays on silently.
            std::lock_guard lock(mutex_);
            queue_.clear();
            lost_ = true;
            return;
        }
    }
}

}  // namespace kobri::standin
