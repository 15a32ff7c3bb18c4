// From the chip's rate to the host's: a windowed-sinc filter of 24 taps in 256 phases,
// cut off below the lower of the two Nyquist frequencies, so the FM's and the SSG's
// upper partials do not fold back into the audible band. Stereo in, 16-bit stereo out,
// saturated at full scale.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kobri::standin::sound {

class Resampler {
public:
    Resampler(double in_rate, double out_rate);
    // Takes `frames` interleaved stereo frames; appends the host frames they complete.
    void Process(const int32_t* in, int frames, std::vector<int16_t>& out);
    double out_rate() const { return out_rate_; }

private:
    static constexpr int Taps = 24;
    static constexpr int Phases = 256;

    double out_rate_, step_;
    std::vector<std::array<float, Taps>> coefficients_;
    std::vector<float> pending_;  // interleaved input frames not yet behind the filter
    double position_ = 0;         // of the next output, in input frames from pending_[0]
};

}  // namespace kobri::standin::sound
