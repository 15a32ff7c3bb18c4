/*
 * Turns an image of register numbers into one sixel string in two passes over the pixels. The
 * first finds which registers occur, so that colours are defined for those alone; the second goes
 * band by band and, within a band, overlays one register after another as run-length coded column
 * masks. The image must hold at least width x height pixels.
 */
#include "platform/host/sixel.h"

namespace kobri::platform::host::sixel {

namespace {

constexpr int BandRows = 6;

void AppendRun(std::string& out, char c, int count) {
    // Four is the first count that saves bytes: "!4c" takes three against four, while "!3c" would
    // only tie.
    if (count >= 4) {
        out += '!';
        out += std::to_string(count);
        out += c;
    } else {
        out.append(static_cast<size_t>(count), c);
    }
}

int Percent(uint8_t v) { return (v * 100 + 127) / 255; }

}  // namespace

std::string Encode(const Image& image, const std::array<Rgb, Registers>& palette) {
    const int w = image.width, h = image.height;
    std::string out = "\x1bP9;1q\"1;1;" + std::to_string(w) + ";" + std::to_string(h);
    std::array<bool, Registers> used = {};
    // A value of 16 or more is not marked, so it draws nothing, just as 0 does.
    for (uint8_t p : image.pixels)
        if (p > 0 && p < Registers) used[p] = true;
    for (int n = 1; n < Registers; ++n) {
        if (!used[n]) continue;
        out += "#" + std::to_string(n) + ";2;" + std::to_string(Percent(palette[n][0])) + ";" +
               std::to_string(Percent(palette[n][1])) + ";" + std::to_string(Percent(palette[n][2]));
    }
    std::vector<uint8_t> bits(static_cast<size_t>(w));
    int cursor_band = 0;  // the band the sixel cursor is in; "-" moves it down one
    for (int band = 0; band * BandRows < h; ++band) {
        const int top = band * BandRows;
        bool band_begun = false;
        for (int n = 1; n < Registers; ++n) {
            if (!used[n]) continue;
            int last = -1;
            for (int x = 0; x < w; ++x) {
                uint8_t b = 0;
                for (int r = 0; r < BandRows && top + r < h; ++r)
                    if (image.pixels[static_cast<size_t>((top + r) * w + x)] == n) b |= static_cast<uint8_t>(1 << r);
                bits[static_cast<size_t>(x)] = b;
                if (b) last = x;
            }
            if (last < 0) continue;
            if (band_begun) out += '$';
            // Moves down are owed until a band draws: after band 0, with 1 and 2 blank, band 3
            // writes "---"; blank bands at the end write none.
            out.append(static_cast<size_t>(band - cursor_band), '-');
            cursor_band = band;
            band_begun = true;
            out += '#';
            out += std::to_string(n);
            for (int x = 0; x <= last;) {
                int run = 1;
                while (x + run <= last && bits[static_cast<size_t>(x + run)] == bits[static_cast<size_t>(x)]) ++run;
                // The top two rows set give 3, hence 42h, "B"; all six give 7Eh, "~".
                AppendRun(out, static_cast<char>(0x3F + bits[static_cast<size_t>(x)]), run);
                x += run;
            }
        }
    }
    out += "\x1b\\";
    return out;
}

}  // namespace kobri::platform::host::sixel
