#include "standin/sound/resampler.h"

#include <algorithm>
#include <cmath>

namespace kobri::standin::sound {

Resampler::Resampler(double in_rate, double out_rate)
    : out_rate_(out_rate), step_(in_rate / out_rate), coefficients_(Phases + 1) {
    const double cutoff = 0.9 * std::min(1.0, out_rate / in_rate);  // of the input's Nyquist
    for (int p = 0; p <= Phases; ++p) {
        const double frac = static_cast<double>(p) / Phases;
        double sum = 0;
        auto& row = coefficients_[static_cast<size_t>(p)];
        for (int k = 0; k < Taps; ++k) {
            const double x = k - (Taps / 2 - 1) - frac;
            const double sinc = x == 0 ? 1.0 : std::sin(M_PI * cutoff * x) / (M_PI * cutoff * x);
            const double w = 0.5 + 0.5 * std::cos(M_PI * x / (Taps / 2));  // Hann window
            row[static_cast<size_t>(k)] = static_cast<float>(sinc * w);
            sum += sinc * w;
        }
        for (auto& c : row) c = static_cast<float>(c / sum);
    }
    pending_.assign(2 * (Taps / 2 - 1), 0.0f);
    position_ = Taps / 2 - 1;
}

void Resampler::Process(const int32_t* in, int frames, std::vector<int16_t>& out) {
    for (int i = 0; i < 2 * frames; ++i) pending_.push_back(static_cast<float>(in[i]));
    const size_t available = pending_.size() / 2;
    while (position_ + Taps / 2 + 1 < static_cast<double>(available)) {
        const size_t base = static_cast<size_t>(position_);
        const double frac = position_ - static_cast<double>(base);
        const auto& row = coefficients_[static_cast<size_t>(frac * Phases + 0.5)];
        const float* x = &pending_[2 * (base - (Taps / 2 - 1))];
        float l = 0, r = 0;
        for (int k = 0; k < Taps; ++k) {
            l += x[2 * k] * row[static_cast<size_t>(k)];
            r += x[2 * k + 1] * row[static_cast<size_t>(k)];
        }
        auto to16 = [](float v) {
            return static_cast<int16_t>(std::clamp(static_cast<int>(v + (v >= 0 ? 0.5f : -0.5f)), -32768, 32767));
        };
        out.push_back(to16(l));
        out.push_back(to16(r));
        position_ += step_;
    }
    // Drop what no future output reaches.
    const size_t keep_from = static_cast<size_t>(position_) - (Taps / 2 - 1);
    if (keep_from > 0) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(2 * keep_from));
        position_ -= static_cast<double>(keep_from);
    }
}

}  // namespace kobri::standin::sound
