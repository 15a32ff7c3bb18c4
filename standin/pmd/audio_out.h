// Sound out of the host for the resident driver: a thread that takes the samples the FM
// timer's ticks render (Push, from the driver's own thread, never blocking) and writes them
// to the host's sound server. PulseAudio's simple API comes first (it also reaches PipeWire
// through pipewire-pulse), ALSA second; a build without their libraries, a host without a
// device, or the setting `KOBRI_SOUND=off` leaves the driver silent and says so.
//
// KOBRI_SOUND: unset or "auto" (PulseAudio, else ALSA's default device), "pulse", "alsa",
// "alsa:DEVICE" (an ALSA device name, such as "null"), "off".
//
// Latency: the server is asked for 30 ms of buffer, and the queue in front of it holds at
// most 20 ms more; older samples are dropped rather than let the sound fall behind.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kobri::standin {

class AudioOut {
public:
    AudioOut() = default;
    ~AudioOut();
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // Opens the output the setting names; false (and `description` says why) when silent.
    bool Open(const std::string& setting, uint32_t rate);
    void Close();
    bool active() const { return backend_ != Backend::None; }
    // "PulseAudio", "ALSA default", "off (KOBRI_SOUND=off)", "none (no sound device: ...)".
    std::string description() const { return lost_.load() ? "none (the sound server was lost)" : description_; }

    // Queues interleaved stereo frames; drops the oldest when the queue is full.
    void Push(const int16_t* samples, size_t frames);

    // Figures for the driver's status. The latency is the server's (or the device's) plus
    // what still waits in the queue: how long a sample rendered now takes to be heard.
    uint32_t latency_ms() const { return latency_ms_.load(std::memory_order_relaxed); }
    uint32_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    uint32_t dropped_frames() const { return dropped_.load(std::memory_order_relaxed); }

private:
    enum class Backend { None, Pulse, Alsa };
    bool OpenPulse(uint32_t rate, std::string& why);
    bool OpenAlsa(const std::string& device, uint32_t rate, std::string& why);
    void Run();
    bool WriteFrames(const int16_t* samples, size_t frames);

    Backend backend_ = Backend::None;
    void* handle_ = nullptr;  // pa_simple* or snd_pcm_t*
    std::string description_ = "off";
    uint32_t rate_ = 48000;
    size_t max_queue_frames_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<int16_t> queue_;  // interleaved, oldest first
    bool quit_ = false;
    std::thread thread_;

    std::atomic<uint32_t> latency_ms_ = 0;
    std::atomic<uint32_t> underruns_ = 0;
    std::atomic<uint32_t> dropped_ = 0;
    std::atomic<bool> lost_ = false;
    std::atomic<uint32_t> queued_frames_ = 0;  // behind the chunk being written
};

}  // namespace kobri::standin
