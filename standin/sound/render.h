// Rendering a tune without a sound device: the driver core, the sequencer and the chip run
// tick by tick on a private segment, each tick followed by its span of sound, so the
// result is the same on every run and on every machine. `pmp --render` and the tests use it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "standin/driver_core/driver_core.h"
#include "standin/sound/chip_stream.h"
#include "standin/sound/drum_kit.h"

namespace kobri::standin::sound {

struct RenderRequest {
    // Length of the render; 0: until the tune ends or has played once through its loop
    // (at most MaxRenderSeconds).
    double seconds = 0;
    double rate = 48000;
    std::vector<std::string> drum_directories;  // the rhythm samples and the .PPC file
    std::string tune_directory;                 // the .PPC file first (empty: not known)
    // Called before every tick with the tick's number: tests steer the driver here
    // (masks, fade, the program's volume-down bytes in the segment).
    std::function<void(DriverCore&, uint32_t tick)> before_tick;
    // When set, each tick's samples go here as they are made and the result holds none:
    // a long render then takes no more memory than a short one.
    std::function<void(std::span<const int16_t>)> sink;
    // Keep every register write as the chip took it, for a VGM file (RenderResult::stream).
    bool record_stream = false;
    // Every value the driver works out goes to the chip, changed or not (tests: the sound of
    // writing only what changes against it; chip_stream.h).
    bool every_write = false;
};

inline constexpr double MaxRenderSeconds = 600;

// What the chip saw in a render, in the stream's time (chip_stream.h). The loop: when the
// tune has played once through its loop within the render, the stretch one loop long that
// ends where the render ends (its start at the loop point when the render stops at the
// loop's end, as it does without --seconds). The loop is as long as the ticks the tail's
// longest loop length counts (a file without one: from the tick the last part's "L" was
// read), timed by the ticks the render played.
struct StreamRecord {
    std::vector<TimedWrite> writes;
    uint64_t samples = 0;                // the render's length
    std::optional<uint64_t> loop_sample;  // where the loop starts; none: the tune does not loop
    size_t loop_write = 0;                // the loop's first write: the first of its tick
    uint32_t adpcm_base = 0;             // the ADPCM memory as the tune's sample file filled it
    std::vector<uint8_t> adpcm;
};

struct RenderResult {
    bool ok = false;
    std::string message;            // why the file was refused
    std::vector<int16_t> samples;   // interleaved stereo
    uint16_t measures = 0;          // the highest measure the counter reached
    uint8_t loops = 0;              // whole-tune loops counted
    StreamRecord stream;            // with record_stream
};

RenderResult RenderTune(std::span<const uint8_t> file, const RenderRequest& request);

// 16-bit stereo PCM as a WAV file written as it is made: Open writes the header, Append
// the samples, Finish the lengths into the header. Each says false once writing failed.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool Open(const std::string& path, uint32_t rate);
    bool Append(std::span<const int16_t> samples);
    bool Finish();

private:
    void Header(uint32_t data_bytes);
    std::FILE* file_ = nullptr;
    uint32_t rate_ = 0;
    uint64_t data_bytes_ = 0;
    bool failed_ = false;
    std::vector<uint8_t> bytes_;
};

// The whole of `samples` as a WAV file; false when it cannot be written.
bool WriteWav(const std::string& path, std::span<const int16_t> samples, uint32_t rate);

// The host directories named by the PMD variable (DOS paths through the drive table, or
// host paths), in order.
std::vector<std::string> PmdDirectories();

}  // namespace kobri::standin::sound
