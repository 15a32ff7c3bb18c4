#include "standin/sound/render.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "platform/dos_files.h"
#include "platform/settings.h"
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
    core.AttachSound(&sound);
    sound.Started(core.sequencer());
    const double limit = request.seconds > 0 ? std::min(request.seconds, MaxRenderSeconds) : MaxRenderSeconds;
    const uint64_t limit_ns = static_cast<uint64_t>(limit * 1e9);
    result.samples.reserve(static_cast<size_t>(limit * request.rate * 2) + 4096);
    uint64_t elapsed = 0;
    for (uint32_t tick = 0; elapsed < limit_ns; ++tick) {
        if (request.before_tick) request.before_tick(core, tick);
        core.Tick();
        const Sequencer& s = core.sequencer();
        result.measures = std::max(result.measures, s.measure());
        if (request.seconds <= 0 && (!s.playing() || s.play_state() >= 1)) break;
        const uint64_t period = std::min(core.TickPeriodNs(), limit_ns - elapsed);
        sound.Render(period, result.samples);
        elapsed += period;
    }
    result.loops = core.sequencer().play_state();
    result.ok = true;
    return result;
}

bool WriteWav(const std::string& path, std::span<const int16_t> samples, uint32_t rate) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    auto u32 = [&](uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto u16 = [&](uint16_t v) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data);
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(samples[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

std::vector<std::string> PmdDirectories() {
    std::vector<std::string> dirs;
    const char* value = std::getenv("PMD");
    if (!value) return dirs;
    const platform::Settings settings = platform::SettingsFromEnvironment();
    char cwd[4096];
    platform::dos::DosFiles files(settings.drives, getcwd(cwd, sizeof cwd) ? cwd : "/");
    std::string text = value;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string element = text.substr(start, end - start);
        start = end + 1;
        if (element.empty()) continue;
        std::string host;
        if (element[0] == '/') dirs.push_back(element);
        else if (files.DosPathToHost(element, host)) dirs.push_back(host);
    }
    return dirs;
}

}  // namespace kobri::standin::sound
