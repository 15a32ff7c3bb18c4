// Sound out of the host for the resident driver: PulseAudio (which also reaches PipeWire
// through pipewire-pulse) through a main loop turned without waiting, or ALSA in
// non-blocking mode. Nothing here ever blocks and no thread wakes for the sound: the
// driver's own loop writes (sound_lead.h decides what and when). A build without their
// libraries, a host without a device, or the setting `KOBRI_SOUND=off` leaves the driver
// silent and says so.
//
// KOBRI_SOUND: unset or "auto" (PulseAudio, else ALSA's default device), "pulse", "alsa",
// "alsa:DEVICE" (an ALSA device name, such as "null"), "off".
//
// Buffers: a sound server wakes for each of its client's writes and at each fill of its
// device, so the stream asks for what is cheap to serve: PulseAudio holds up to 400 ms and
// asks for 100 ms at a time, the device's latency chosen to fit (the server then wakes
// about 40 times a second for us, not thousands); ALSA's buffer holds 400 ms. While the
// driver is stopped or paused the output rests: PulseAudio's stream is closed (a corked
// one still holds the device to its latency, and the server wakes for it), ALSA's device
// stopped, so the server costs what it costs with no client.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kobri::standin {

// Where the driver's sound goes: what the sound made ahead (sound_lead.h) needs of an
// output. Frames are interleaved stereo, 16-bit.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Frames handed over and not heard yet: what waits in the server and the device.
    virtual uint64_t Unheard() = 0;
    // Frames it takes now without waiting.
    virtual size_t Writable() = 0;
    virtual void Write(const int16_t* samples, size_t frames) = 0;
    // Throws away what waits unheard (what the device is already playing may still be
    // heard).
    virtual void Drop() = 0;
    // Resting: nothing waits and nothing plays, and the server rests as with no client; the
    // first write after the rest is heard after the output's own latency.
    virtual void SetResting(bool resting) = 0;
    // Turns whatever the output must turn to take in what the server said (requests,
    // timing); called once per pass of the driver's work.
    virtual void Service() {}
};

class AudioOut final : public SoundSink {
public:
    AudioOut() = default;
    ~AudioOut() override;
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // Whether KOBRI_SOUND's value names an output: empty, "off", "auto", "pulse", "alsa",
    // "alsa:DEVICE".
    static bool IsKnownSetting(const std::string& setting);
    // Opens the output the setting names, resting; false (and `description` says why) when
    // silent.
    bool Open(const std::string& setting, uint32_t rate);
    void Close();
    bool active() const { return backend_ != Backend::None && !lost_.load(std::memory_order_relaxed); }
    // "PulseAudio", "ALSA default", "off (KOBRI_SOUND=off)", "none (no sound device: ...)".
    std::string description() const { return lost_.load() ? "none (the sound server was lost)" : description_; }

    uint64_t Unheard() override;
    size_t Writable() override;
    void Write(const int16_t* samples, size_t frames) override;
    void Drop() override;
    void SetResting(bool resting) override;
    void Service() override;

    uint32_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

private:
    enum class Backend { None, Pulse, Alsa };
    bool OpenPulse(uint32_t rate, std::string& why);
    // PulseAudio's stream, connected (false when it could not be) or closed.
    bool OpenStream(std::string& why);
    void CloseStream();
    bool OpenAlsa(const std::string& device, uint32_t rate, std::string& why);
    void ClosePulse();
    // PulseAudio: turns of the main loop until it has nothing left to do.
    void Turn();
    // The server or the device went away: the driver plays on silently.
    bool Lost();

    Backend backend_ = Backend::None;
    // PulseAudio: pa_mainloop*, pa_context*, pa_stream*; ALSA: snd_pcm_t* in pcm_.
    void* mainloop_ = nullptr;
    void* context_ = nullptr;
    void* stream_ = nullptr;
    void* pcm_ = nullptr;
    bool resting_ = true;
    std::string description_ = "off";
    uint32_t rate_ = 48000;

    std::atomic<uint32_t> underruns_ = 0;
    std::atomic<bool> lost_ = false;
};

}  // namespace kobri::standin
