// ADPCM samples for the tests: the chip's coding of a signal, and a .PPC file holding one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kobri::testing {

// The chip's ADPCM coding of `x`, tracking the decoder's own state.
inline std::vector<uint8_t> EncodeAdpcm(const std::vector<int16_t>& x) {
    static constexpr int Scale[8] = {57, 57, 57, 57, 77, 102, 128, 153};
    std::vector<uint8_t> out((x.size() + 1) / 2);
    int value = 0, step = 127;
    for (size_t i = 0; i < x.size(); ++i) {
        int diff = x[i] - value;
        int code = diff < 0 ? 8 : 0;
        diff = std::abs(diff);
        code |= std::clamp(static_cast<int>((diff * 8.0 / step - 1) / 2 + 0.5), 0, 7);
        const int delta = step * (2 * (code & 7) + 1) / 8;
        value = std::clamp(value + ((code & 8) ? -delta : delta), -32768, 32767);
        step = std::clamp(step * Scale[code & 7] / 64, 127, 24576);
        out[i / 2] |= static_cast<uint8_t>((i & 1) ? code : code << 4);
    }
    return out;
}

// A .PPC file whose sample 0 is `seconds` of a sine at `hz`, recorded at `rate` (16.54 kHz:
// o5 g plays it as recorded).
inline std::string PpcWithSine(double hz, double seconds, double rate = 16540) {
    std::vector<int16_t> sine(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
    const auto data = EncodeAdpcm(sine);
    const uint16_t start = 0x26, stop = static_cast<uint16_t>(start + (data.size() + 31) / 32 - 1);
    std::string file = "ADPCM DATA for  PMD ver.4.4-  ";
    file.push_back(static_cast<char>(stop + 1));
    file.push_back(static_cast<char>((stop + 1) >> 8));
    for (int n = 0; n < 256; ++n) {
        const uint16_t a = n == 0 ? start : 0, b = n == 0 ? stop : 0;
        for (uint16_t w : {a, b}) {
            file.push_back(static_cast<char>(w));
            file.push_back(static_cast<char>(w >> 8));
        }
    }
    file.append(data.begin(), data.end());
    return file;
}

}  // namespace kobri::testing
