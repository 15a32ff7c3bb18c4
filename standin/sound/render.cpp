/*
 * Plays a tune tick by tick into a sample buffer or a sink, and writes 16-bit stereo samples as a
 * WAV file. RenderTune lets the driver core work out a tick, then has the sound driver render the
 * time up to the next one. While doing so it notes where ticks began in the stream, from which it
 * works out the loop of a recorded stream afterwards. WavWriter is separate: Open, any number of
 * Append calls, then Finish, with a failure remembered in between.
 */
#include "standin/sound/render.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "platform/dos_files.h"
#include "platform/settings.h"
#include "platform/split.h"
#include "standin/sound/pcm_bank.h"
#include "standin/sound/sound_driver.h"

namespace kobri::standin::sound {

RenderResult RenderTune(std::span<const uint8_t> file, const RenderRequest& request) {
    RenderResult result;
    auto segment = std::make_unique<uint8_t[]>(layout::SegmentBytes);
    DriverCore core(segment.get(), 0xD000, DriverOptions{});
    core.Install();
    const LoadResult load = core.LoadMusic(file, "RENDER.M");
    if (!load.ok) {
        result.message = load.message;
        return result;
    }
    SoundDriver sound(LoadDrumKit(request.drum_directories), request.rate);
    sound.SetSampleDirectories(request.drum_directories);
    sound.SetTuneDirectory(request.tune_directory);
    core.AttachSound(&sound);
    StreamRecord& record = result.stream;
    // The log and the skip mode are set before Started, so that the register writes with which
    // Started resets the chip are recorded too.
    if (request.record_stream) sound.stream().SetLog(&record.writes);
    sound.stream().SetSkipUnchanged(!request.every_write);
    sound.Started(core.sequencer());
    // The sample file is looked up inside Started, so there is no bank to copy before this point.
    if (const PcmBank* pcm = sound.pcm_bank(); pcm && request.record_stream) {
        record.adpcm_base = pcm->base;
        record.adpcm = pcm->memory;
    }
    // Where each tick began, the first whole-tune loop's tick and the last "L" before it.
    std::vector<uint64_t> tick_starts, tick_writes;
    std::optional<uint32_t> loop_tick, last_l_tick;
    std::array<bool, TableParts> has_l = {};
    const double limit = request.seconds > 0 ? std::min(request.seconds, MaxRenderSeconds) : MaxRenderSeconds;
    const uint64_t limit_ns = static_cast<uint64_t>(limit * 1e9);
    if (!request.sink) result.samples.reserve(static_cast<size_t>(limit * request.rate * 2) + 4096);
    uint64_t elapsed = 0;
    for (uint32_t tick = 0; elapsed < limit_ns; ++tick) {
        if (request.before_tick) request.before_tick(core, tick);
        // Time and queue length are noted before the tick runs: they mark where this tick's own
        // writes begin.
        tick_starts.push_back(sound.stream().now());
        tick_writes.push_back(sound.stream().queued());
        core.Tick();
        const Sequencer& s = core.sequencer();
        result.measures = std::max(result.measures, s.measure());
        if (!loop_tick) {
            for (int part = 0; part < TableParts; ++part)
                if (!has_l[static_cast<size_t>(part)] && s.part(part).loop_point) has_l[static_cast<size_t>(part)] = true, last_l_tick = tick;
            if (s.playing() && s.play_state() >= 1 && s.play_state() < 0xFF) loop_tick = tick;
        }
        // Without a requested length the render stops here, before this tick is given any sound.
        // Its start is already in tick_starts, so the loop's end can still be timed.
        if (request.seconds <= 0 && (!s.playing() || s.play_state() >= 1)) break;
        // The last period is cut so that elapsed lands exactly on the limit; elapsed never exceeds
        // limit_ns, so the subtraction cannot wrap.
        const uint64_t period = std::min(core.TickPeriodNs(), limit_ns - elapsed);
        sound.Render(period, result.samples);
        if (request.sink) {
            request.sink(result.samples);
            result.samples.clear();
        }
        elapsed += period;
    }
    // Taken before FinishRender plays the chip on past the end, which is not part of the recorded
    // length.
    record.samples = sound.stream().now();
    sound.FinishRender(result.samples);
    if (request.sink) {
        request.sink(result.samples);
        result.samples.clear();
    }
    result.loops = core.sequencer().play_state();
    if (loop_tick && request.record_stream) {
        const auto lengths = core.sequencer().image().Lengths();
        std::optional<uint32_t> from;
        if (lengths && lengths->longest_loop > 0) {
            // A loop noticed at tick 960 with a longest loop of 768 ticks began at tick 192. The
            // comparison keeps the unsigned difference from wrapping.
            if (lengths->longest_loop <= *loop_tick) from = *loop_tick - lengths->longest_loop;
        } else if (last_l_tick) {
            from = *last_l_tick;
        }
        if (from && *from < *loop_tick) {
            const uint64_t length = tick_starts[*loop_tick] - tick_starts[*from];
            // The render must reach a full loop length past the loop's start, or the stretch
            // counted back from the end would begin before the loop does.
            if (length > 0 && record.samples >= tick_starts[*from] + length) {
                // The loop's first write: the first of the tick it starts in that is not
                // before it.
                const uint64_t at = record.samples - length;
                // upper_bound finds the first tick after `at`, so one less is the tick that
                // contains it. `at` is not before the start of tick `from`, so the index cannot
                // fall below 0.
                const size_t tick = static_cast<size_t>(std::upper_bound(tick_starts.begin(), tick_starts.end(), at) - tick_starts.begin() - 1);
                const auto later = std::lower_bound(record.writes.begin(), record.writes.end(), at,
                                                    [](const TimedWrite& w, uint64_t s) { return w.sample < s; });
                record.loop_sample = at;
                record.loop_write = std::max(static_cast<size_t>(tick_writes[tick]), static_cast<size_t>(later - record.writes.begin()));
            }
        }
    }
    result.ok = true;
    return result;
}

WavWriter::~WavWriter() {
    if (file_) std::fclose(file_);
}

// Writes the 44 bytes at the file's current position, so the caller must have placed it at the
// start. One second at 48000 Hz is 192000 data bytes, and the RIFF length is then 192036: the data
// plus the 36 header bytes that follow that field.
void WavWriter::Header(uint32_t data_bytes) {
    std::array<uint8_t, 44> h {};
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) h[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(h.data(), "RIFF", 4);
    put(4, 36 + data_bytes, 4);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 2, 2);
    put(24, rate_, 4);
    put(28, rate_ * 4, 4);
    put(32, 4, 2);
    put(34, 16, 2);
    std::memcpy(h.data() + 36, "data", 4);
    put(40, data_bytes, 4);
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) failed_ = true;
}

bool WavWriter::Open(const std::string& path, uint32_t rate) {
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "wb");
    rate_ = rate;
    data_bytes_ = 0;
    failed_ = file_ == nullptr;
    // The lengths are not known yet; this header holds the place that Finish writes over.
    if (file_) Header(0);
    return !failed_;
}

// Call it between Open and Finish, while there is a file. After a failed Open, failed_ keeps the
// null file away from fwrite.
bool WavWriter::Append(std::span<const int16_t> samples) {
    if (failed_) return false;
    bytes_.resize(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The bytes are split by hand so the file is little-endian on any host: -2 is 0xFFFE and
        // goes out as FE, FF.
        bytes_[2 * i] = static_cast<uint8_t>(samples[i]);
        bytes_[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) failed_ = true;
    data_bytes_ += bytes_.size();
    return !failed_;
}

bool WavWriter::Finish() {
    if (!file_) return false;
    // A WAV's lengths are 32-bit: 600 s of this format stays far below them.
    if (!failed_ && (data_bytes_ > UINT32_MAX - 36 || std::fseek(file_, 0, SEEK_SET) != 0)) failed_ = true;
    if (!failed_) Header(static_cast<uint32_t>(data_bytes_));
    const bool ok = !failed_ && std::ferror(file_) == 0;
    // fclose writes out what is still buffered, so a full disk may show only here; its result
    // counts as much as the earlier ones.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok && closed;
}

bool WriteWav(const std::string& path, std::span<const int16_t> samples, uint32_t rate) {
    WavWriter wav;
    if (!wav.Open(path, rate)) return false;
    // Its result can be ignored: a failed write stays in failed_ and makes Finish return false.
    wav.Append(samples);
    return wav.Finish();
}

std::vector<std::string> PmdDirectories() {
    std::vector<std::string> dirs;
    const char* value = std::getenv("PMD");
    if (!value) return dirs;
    const platform::Settings settings = platform::SettingsFromEnvironment();
    char cwd[4096];
    // Relative DOS paths need a current directory; the root stands in when getcwd fails.
    platform::dos::DosFiles files(settings.drives, getcwd(cwd, sizeof cwd) ? cwd : "/");
    platform::ForEachPiece(value, ';', [&](std::string_view piece) {
        const std::string element(piece);
        if (element.empty()) return;
        std::string host;
        // A leading slash marks a host path, taken as it is. Other elements are converted as DOS
        // paths, and one that does not convert is left out.
        if (element[0] == '/') dirs.push_back(element);
        else if (files.DosPathToHost(element, host)) dirs.push_back(host);
    });
    return dirs;
}

}  // namespace kobri::standin::sound
