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

namespace {

int16_t To16(float v) { return static_cast<int16_t>(std::clamp(static_cast<int>(v + (v >= 0 ? 0.5f : -0.5f)), -32768, 32767)); }

}  // namespace

void Resampler::Process(const int32_t* in, int frames, std::vector<int16_t>& out) {
    const size_t had = pending_.size();
    pending_.resize(had + 2 * static_cast<size_t>(frames));
    for (size_t i = 0; i < 2 * static_cast<size_t>(frames); ++i) pending_[had + i] = static_cast<float>(in[i]);
    const double available = static_cast<double>(pending_.size() / 2);
    out.reserve(out.size() + 2 * static_cast<size_t>(static_cast<double>(frames) / step_ + 2));
    // Four outputs at a time: each one's sum runs in the same order as alone, but the four
    // need not wait for each other.
    constexpr int Lanes = 4;
    for (;;) {
        const float* x[Lanes];
        const float* c[Lanes];
        int lanes = 0;
        for (; lanes < Lanes && position_ + Taps / 2 + 1 < available; ++lanes) {
            const size_t base = static_cast<size_t>(position_);
            const double frac = position_ - static_cast<double>(base);
            c[lanes] = coefficients_[static_cast<size_t>(frac * Phases + 0.5)].data();
            x[lanes] = &pending_[2 * (base - (Taps / 2 - 1))];
            position_ += step_;
        }
        if (lanes == Lanes) {
            const float *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
            const float *c0 = c[0], *c1 = c[1], *c2 = c[2], *c3 = c[3];
            float l0 = 0, r0 = 0, l1 = 0, r1 = 0, l2 = 0, r2 = 0, l3 = 0, r3 = 0;
            for (int k = 0; k < Taps; ++k) {
                l0 += x0[2 * k] * c0[k];
                r0 += x0[2 * k + 1] * c0[k];
                l1 += x1[2 * k] * c1[k];
                r1 += x1[2 * k + 1] * c1[k];
                l2 += x2[2 * k] * c2[k];
                r2 += x2[2 * k + 1] * c2[k];
                l3 += x3[2 * k] * c3[k];
                r3 += x3[2 * k + 1] * c3[k];
            }
            for (float v : {l0, r0, l1, r1, l2, r2, l3, r3}) out.push_back(To16(v));
            continue;
        }
        for (int j = 0; j < lanes; ++j) {
            float l = 0, r = 0;
            for (int k = 0; k < Taps; ++k) {
                l += x[j][2 * k] * c[j][k];
                r += x[j][2 * k + 1] * c[j][k];
            }
            out.push_back(To16(l));
            out.push_back(To16(r));
        }
        break;
    }
    // Drop what no future output reaches.
    const size_t keep_from = static_cast<size_t>(position_) - (Taps / 2 - 1);
    if (keep_from > 0) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(2 * keep_from));
        position_ -= static_cast<double>(keep_from);
    }
}

}  // namespace kobri::standin::sound
