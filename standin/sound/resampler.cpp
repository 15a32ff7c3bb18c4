/*
 * Converts interleaved stereo frames from one rate to another with a table of filter rows computed
 * in the constructor. Process appends its input to pending_, walks the output position through it,
 * and takes from Row the coefficients for the fraction between two input frames. Position, unread
 * frames and high-pass state carry over between calls, so a stream may be cut into blocks of any
 * size.
 */
#include "standin/sound/resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kobri::standin::sound {

Resampler::Resampler(double in_rate, double out_rate, double coupling_hz) : out_rate_(out_rate) {
    // For 5 Hz at 48000 Hz this gives about 0.99935; the nearer to 1, the lower the corner.
    if (coupling_hz > 0) coupling_ = 1 / (1 + 2 * M_PI * coupling_hz / out_rate);
    // The chip's rate is its clock / 144: rates times 144 are whole numbers where exact.
    const double a = in_rate * 144, b = out_rate * 144;
    const auto ia = static_cast<uint64_t>(std::llround(a)), ib = static_cast<uint64_t>(std::llround(b));
    if (ia > 0 && ib > 0 && std::abs(a - static_cast<double>(ia)) < 1e-6 * a && std::abs(b - static_cast<double>(ib)) < 1e-6 * b) {
        // From the chip's rate to 48 kHz the reduced ratio is 52/45: the denominator is 45, and
        // each output moves on by 1 whole frame and 7/45.
        const uint64_t g = std::gcd(ia, ib);
        if (ib / g <= MostPhases) {
            exact_ = true;
            denominator_ = ib / g;
            step_whole_ = (ia / g) / denominator_;
            step_fraction_ = (ia / g) % denominator_;
        }
    }
    if (!exact_) {
        denominator_ = uint64_t{1} << 32;
        const auto step = static_cast<uint64_t>(std::llround(in_rate / out_rate * static_cast<double>(denominator_)));
        step_whole_ = step >> 32;
        step_fraction_ = step & (denominator_ - 1);
    }
    // The inexact table has one row more, because rounding a fraction just below 1 to the nearest
    // phase gives index 256.
    const uint64_t phases = exact_ ? denominator_ : NearestPhases + 1;
    coefficients_.resize(static_cast<size_t>(phases));
    const double cutoff = 0.9 * std::min(1.0, out_rate / in_rate);  // of the input's Nyquist
    for (uint64_t p = 0; p < phases; ++p) {
        const double frac = static_cast<double>(p) / static_cast<double>(exact_ ? denominator_ : NearestPhases);
        double sum = 0;
        auto& row = coefficients_[static_cast<size_t>(p)];
        std::array<double, Taps> taps;
        for (int k = 0; k < Taps; ++k) {
            // Distance of tap k from the output position. With frac 0, tap 11 stands exactly on
            // it; x stays within -12 to 12, where the Hann window has its zeros.
            const double x = k - (Taps / 2 - 1) - frac;
            const double sinc = x == 0 ? 1.0 : std::sin(M_PI * cutoff * x) / (M_PI * cutoff * x);
            const double w = 0.5 + 0.5 * std::cos(M_PI * x / (Taps / 2));  // Hann window
            taps[static_cast<size_t>(k)] = sinc * w;
            // Dividing by the sum gives each row a gain of 1 at 0 Hz. Without it the level would
            // ripple from phase to phase.
            sum += sinc * w;
        }
        // Each tap twice, for the left and the right sample of a frame.
        for (size_t k = 0; k < Taps; ++k) row[2 * k] = row[2 * k + 1] = static_cast<float>(taps[k] / sum);
    }
    // The first output stands on the first input frame, with silence before it.
    pending_.assign(2 * (Taps / 2 - 1), 0.0f);
    base_ = Taps / 2 - 1;
}

const std::array<float, 2 * Resampler::Taps>& Resampler::Row(uint64_t fraction) const {
    if (exact_) return coefficients_[static_cast<size_t>(fraction)];
    // Rounds to the nearest row: half a frame, 2^31, gives row 128. The product stays below 2^40.
    return coefficients_[static_cast<size_t>((fraction * NearestPhases + (uint64_t{1} << 31)) >> 32)];
}

namespace {

// Rounds halves away from zero, so -2.5 becomes -3, then saturates.
int16_t To16(float v) { return static_cast<int16_t>(std::clamp(static_cast<int>(v + (v >= 0 ? 0.5f : -0.5f)), -32768, 32767)); }

}  // namespace

void Resampler::Process(const int32_t* in, int frames, std::vector<int16_t>& out) {
    const size_t had = pending_.size();
    pending_.resize(had + 2 * static_cast<size_t>(frames));
    for (size_t i = 0; i < 2 * static_cast<size_t>(frames); ++i) pending_[had + i] = static_cast<float>(in[i]);
    const size_t available = pending_.size() / 2;
    const double step = static_cast<double>(step_whole_) + static_cast<double>(step_fraction_) / static_cast<double>(denominator_);
    out.reserve(out.size() + 2 * static_cast<size_t>(static_cast<double>(frames) / step + 2));
    // The last tap reads frame base_ + 12, which this bound guarantees is there. Frames that
    // cannot complete an output wait in pending_ for the next call.
    while (base_ + Taps / 2 + 2 <= available) {
        // Left and right side by side, each coefficient twice: four running sums, the even
        // and the odd taps of each side, that the compiler keeps in one vector register.
        const float* x = &pending_[2 * (base_ - (Taps / 2 - 1))];
        const float* c = Row(fraction_).data();
        float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        for (int i = 0; i < 2 * Taps; i += 4) {
            a0 += x[i] * c[i];
            a1 += x[i + 1] * c[i + 1];
            a2 += x[i + 2] * c[i + 2];
            a3 += x[i + 3] * c[i + 3];
        }
        const float sides[2] = {a0 + a2, a1 + a3};
        for (size_t side = 0; side < 2; ++side) {
            double v = sides[side];
            if (coupling_ < 1) {
                const double in = v;
                // A constant input of 1000 after silence comes out as 1000 k, then 1000 k squared,
                // and so on towards 0.
                v = coupling_ * (last_out_[side] + in - last_in_[side]);
                last_in_[side] = in;
                last_out_[side] = v;
            }
            out.push_back(To16(static_cast<float>(v)));
        }
        base_ += step_whole_;
        fraction_ += step_fraction_;
        if (fraction_ >= denominator_) {
            fraction_ -= denominator_;
            ++base_;
        }
    }
    // Drop what no future output reaches.
    const size_t keep_from = std::min(base_, available) - (Taps / 2 - 1);
    // base_ moves back by the frames dropped, so it still names the same one. If a large step took
    // it past the end, the last 11 frames stay and base_ keeps the distance still to go.
    if (keep_from > 0) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(2 * keep_from));
        base_ -= keep_from;
    }
}

}  // namespace kobri::standin::sound
