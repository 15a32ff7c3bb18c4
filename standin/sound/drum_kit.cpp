/*
 * Builds the set of rhythm samples, taking recordings from disk where they can be read and
 * computing the rest. LoadDrumKit looks for each sound through the directories in order,
 * FindWithoutCase gives a path, and ReadWavMono turns that file into mono 16-bit samples at the
 * chip rate. An empty result from either moves the search on to the next directory, and
 * SynthesisedDrum fills in when none is left.
 */
#include "standin/sound/drum_kit.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <strings.h>

#include "standin/sound/opna.h"

namespace kobri::standin::sound {

namespace {

// The position is the sound number and must keep the same order as Shapes in SynthesisedDrum.
constexpr std::array<const char*, RhythmSounds> FileNames = {"2608_BD.WAV", "2608_SD.WAV", "2608_TOP.WAV",
                                                             "2608_HH.WAV", "2608_TOM.WAV", "2608_RIM.WAV"};
constexpr uint32_t MaxWavBytes = 8u << 20;

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::string FindWithoutCase(const std::string& dir, const char* name) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string found;
    while (const dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name) == 0) {
            // The name is returned as the directory spells it, since the file system itself may be
            // case-sensitive.
            found = dir + "/" + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// A small deterministic noise source for the stand-ins.
struct Noise {
    uint32_t state = 0x1234567;
    double Next() {
        // Unsigned overflow wraps and serves as the generator's modulus. The low bits of such a
        // generator repeat quickly, so bits 8 to 23 are used, mapped from 0-65535 to -1 up to just
        // under 1.
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) & 0xFFFF) / 32768.0 - 1.0;
    }
};

}  // namespace

std::vector<int16_t> ReadWavMono(const std::string& path, double rate) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 12 || file.size() > MaxWavBytes || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return {};
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t source_rate = 0;
    const uint8_t* data = nullptr;
    uint32_t data_bytes = 0;
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = Le32(&file[at + 4]);
        const size_t body = at + 8;
        // A chunk claiming more bytes than remain ends the walk. Chunks already found still count,
        // but a cut-off data chunk is not used, so such a file yields nothing.
        if (size > file.size() - body) break;
        if (std::memcmp(&file[at], "fmt ", 4) == 0 && size >= 16) {
            format = Le16(&file[body]);
            channels = Le16(&file[body + 2]);
            source_rate = Le32(&file[body + 4]);
            bits = Le16(&file[body + 14]);
        } else if (std::memcmp(&file[at], "data", 4) == 0) {
            data = &file[body];
            data_bytes = size;
        }
        // Chunks are padded to even length: a 5-byte body is followed by one filler byte, which
        // the size field does not count.
        at = body + size + (size & 1);
    }
    if (format != 1 || channels == 0 || (bits != 8 && bits != 16) || source_rate < 1000 || !data) return {};
    const uint32_t frame_bytes = channels * bits / 8u;
    const uint32_t frames = data_bytes / frame_bytes;
    std::vector<double> mono(frames);
    for (uint32_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (uint32_t c = 0; c < channels; ++c) {
            const uint8_t* p = data + f * frame_bytes + c * bits / 8;
            // 8-bit WAV samples are unsigned around 128, so 0 becomes -32768 and 255 becomes
            // 32512; 16-bit ones are already signed.
            sum += bits == 8 ? (p[0] - 128) * 256.0 : static_cast<int16_t>(Le16(p));
        }
        mono[f] = sum / channels;
    }
    // Linear interpolation is enough here: drum recordings are short and already band-limited.
    const double step = source_rate / rate;
    std::vector<int16_t> out;
    // Each output needs the source frame after it, so the loop stops before the last one. With 4
    // frames and a step of 0.5, positions 0 to 2.5 give 6 samples; a single frame gives none.
    for (double pos = 0; pos + 1 < frames; pos += step) {
        const size_t i = static_cast<size_t>(pos);
        const double frac = pos - static_cast<double>(i);
        out.push_back(static_cast<int16_t>(std::lround(mono[i] * (1 - frac) + mono[i + 1] * frac)));
    }
    return out;
}

// Sums a decaying sine and decaying noise, weighted by noise_mix. The noise restarts from the same
// seed on each call, so a sound always comes out identical. The argument indexes Shapes unchecked
// and must be 0 to 5.
std::vector<int16_t> SynthesisedDrum(int sound) {
    struct Shape {
        double seconds, tone_from_hz, tone_to_hz, tone_decay_s, noise_decay_s, noise_mix, bright;
    };
    static constexpr std::array<Shape, RhythmSounds> Shapes = {{
        {0.35, 150, 48, 0.16, 0.010, 0.10, 0},   // BD: a falling low sine
        {0.25, 190, 170, 0.07, 0.120, 0.65, 0},  // SD: a short tone under noise
        {0.90, 0, 0, 1, 0.350, 1.00, 1},         // TOP: long bright noise
        {0.10, 0, 0, 1, 0.035, 1.00, 1},         // HH: short bright noise
        {0.40, 210, 130, 0.18, 0.020, 0.08, 0},  // TOM: a falling mid sine
        {0.05, 1700, 1700, 0.012, 0.006, 0.30, 1},  // RIM: a click
    }};
    const Shape& s = Shapes[static_cast<size_t>(sound)];
    const size_t n = static_cast<size_t>(s.seconds * ChipRateHz);
    std::vector<int16_t> out(n);
    Noise noise;
    double phase = 0, last = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / ChipRateHz;
        double v = 0;
        if (s.tone_from_hz > 0) {
            const double hz = s.tone_to_hz + (s.tone_from_hz - s.tone_to_hz) * std::exp(-t / 0.04);
            // Phase is accumulated rather than computed from t, so the falling pitch bends the
            // sine without jumps. For BD the frequency starts at 150 Hz and is about 85 Hz after
            // 40 ms.
            phase += 2 * M_PI * hz / ChipRateHz;
            v += (1 - s.noise_mix) * std::sin(phase) * std::exp(-t / s.tone_decay_s);
        }
        double r = noise.Next();
        if (s.bright) {
            const double hp = r - last;  // a first difference: the top of the spectrum
            last = r;
            r = hp * 0.6;
        }
        v += s.noise_mix * r * std::exp(-t / s.noise_decay_s);
        // Bright noise can reach 1.2 in magnitude, hence the clamp; the peak of 22000 stays within
        // 16 bits.
        out[i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 22000.0));
    }
    return out;
}

std::string FindSampleFile(const std::vector<std::string>& directories, const std::string& name) {
    for (const auto& dir : directories)
        if (std::string path = FindWithoutCase(dir, name.c_str()); !path.empty()) return path;
    return {};
}

DrumKit LoadDrumKit(const std::vector<std::string>& directories) {
    DrumKit kit;
    for (int s = 0; s < RhythmSounds; ++s) {
        for (const auto& dir : directories) {
            const std::string path = FindWithoutCase(dir, FileNames[static_cast<size_t>(s)]);
            if (path.empty()) continue;
            auto samples = ReadWavMono(path, ChipRateHz);
            // A file that exists but cannot be decoded does not end the search; a later directory
            // may hold a usable one.
            if (samples.empty()) continue;
            kit.samples[static_cast<size_t>(s)] = std::move(samples);
            kit.from_file[static_cast<size_t>(s)] = true;
            break;
        }
        if (!kit.from_file[static_cast<size_t>(s)]) kit.samples[static_cast<size_t>(s)] = SynthesisedDrum(s);
    }
    return kit;
}

}  // namespace kobri::standin::sound
