// Sound out of the host for the resident driver. The FM timer's tick hands each tick's
// samples to Push, which passes them straight on to the host's sound server without ever
// blocking: PulseAudio (which also reaches PipeWire through pipewire-pulse) through a main
// loop that Push turns once without waiting, ALSA in non-blocking mode. The server's own
// buffer is the only queue, and no thread wakes for the sound but the tick's own.
// A build without their libraries, a host without a device, or the setting
// `KOBRI_SOUND=off` leaves the driver silent and says so.
//
// KOBRI_SOUND: unset or "auto" (PulseAudio, else ALSA's default device), "pulse", "alsa",
// "alsa:DEVICE" (an ALSA device name, such as "null"), "off".
//
// Latency: silence goes before the first tick and after an underrun, up to 35 ms waiting
// (the server's own latency included), and the sound starts with it, so each tick arrives
// with about that much still to play: a sample waits the cushion and at most its tick. When
// over half a second the least that waited was more than 40 ms (the server stalled and
// caught up, or the clocks drift), the excess is dropped rather than let the sound fall
// behind. PulseAudio is asked for 30 ms of buffer and requests every 20 ms; ALSA's buffer
// holds 100 ms, room for the longest tick.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kobri::standin {

class AudioOut {
public:
    AudioOut() = default;
    ~AudioOut();
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // Whether KOBRI_SOUND's value names an output: empty, "off", "auto", "pulse", "alsa",
    // "alsa:DEVICE".
    static bool IsKnownSetting(const std::string& setting);
    // Opens the output the setting names; false (and `description` says why) when silent.
    bool Open(const std::string& setting, uint32_t rate);
    void Close();
    bool active() const { return backend_ != Backend::None && !lost_.load(std::memory_order_relaxed); }
    // "PulseAudio", "ALSA default", "off (KOBRI_SOUND=off)", "none (no sound device: ...)".
    std::string description() const { return lost_.load() ? "none (the sound server was lost)" : description_; }

    // Hands interleaved stereo frames to the server; never blocks.
    void Push(const int16_t* samples, size_t frames);

    // Figures for the driver's status. The latency is the server's (or the device's):
    // how long a sample handed over now takes to be heard.
    uint32_t latency_ms() const { return latency_ms_.load(std::memory_order_relaxed); }
    uint32_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    uint32_t dropped_frames() const { return dropped_.load(std::memory_order_relaxed); }

private:
    enum class Backend { None, Pulse, Alsa };
    bool OpenPulse(uint32_t rate, std::string& why);
    bool OpenAlsa(const std::string& device, uint32_t rate, std::string& why);
    void PushPulse(const int16_t* samples, size_t frames);
    void PushAlsa(const int16_t* samples, size_t frames);
    void ClosePulse();
    // Frames of a tick of `frames` to drop when `waiting` frames already wait.
    size_t Excess(uint64_t waiting, size_t frames);
    // Frames of silence that bring `waiting` up to the cushion.
    size_t Cushion(uint64_t waiting) const;

    Backend backend_ = Backend::None;
    // PulseAudio: pa_mainloop*, pa_context*, pa_stream*; ALSA: snd_pcm_t* in pcm_.
    void* mainloop_ = nullptr;
    void* context_ = nullptr;
    void* stream_ = nullptr;
    void* pcm_ = nullptr;
    std::string description_ = "off";
    uint32_t rate_ = 48000;

    std::atomic<uint32_t> latency_ms_ = 0;
    std::atomic<uint32_t> underruns_ = 0;
    std::atomic<uint32_t> dropped_ = 0;
    std::atomic<bool> lost_ = false;
    std::atomic<bool> refill_ = false;  // the cushion of silence goes first
    std::vector<int16_t> silence_;
    // The least that waited in the current half second and its frames so far; whether
    // what waits is being trimmed to the cushion.
    uint64_t least_waiting_ = UINT64_MAX, window_frames_ = 0;
    bool trimming_ = false;
};

}  // namespace kobri::standin
