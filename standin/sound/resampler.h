// From the chip's rate to the host's: a windowed-sinc filter of 24 taps, cut off below the
// lower of the two Nyquist frequencies, so the FM's and the SSG's upper partials do not
// fold back into the audible band. Where the two rates stand in a ratio of small whole
// numbers (52/45 from the chip to 48 kHz, 1664/1323 to 44.1 kHz) the filter has one phase
// for every position an output can fall on, and the positions are counted exactly;
// otherwise the position is kept in 1/2^32 of a frame and the nearest of 256 phases taken.
// Stereo in, 16-bit stereo out, saturated at full scale; on the way out, if asked, a sound
// board's AC coupling: a first-order high-pass (an RC pair) at `coupling_hz`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kobri::standin::sound {

class Resampler {
public:
    Resampler(double in_rate, double out_rate, double coupling_hz = 0);
    // Takes `frames` interleaved stereo frames; appends the host frames they complete.
    void Process(const int32_t* in, int frames, std::vector<int16_t>& out);
    double out_rate() const { return out_rate_; }

private:
    static constexpr int Taps = 24;
    static constexpr uint32_t MostPhases = 2048;  // beyond this the 256 phases serve
    static constexpr uint32_t NearestPhases = 256;

    const std::array<float, 2 * Taps>& Row(uint64_t fraction) const;

    double out_rate_;
    // An output's position: frame `base_` of pending_ and fraction_ / denominator_ beyond it;
    // each output moves it on by step_whole_ frames and step_fraction_.
    uint64_t denominator_ = 1, step_whole_ = 1, step_fraction_ = 0;
    bool exact_ = false;
    std::vector<std::array<float, 2 * Taps>> coefficients_;
    std::vector<float> pending_;  // interleaved input frames not yet behind the filter
    size_t base_ = 0;
    uint64_t fraction_ = 0;
    // The coupling: y = k (y' + x - x'), per side; k = 1 without it.
    double coupling_ = 1;
    std::array<double, 2> last_in_ = {}, last_out_ = {};
};

}  // namespace kobri::standin::sound
