// The sound of tunes built here with the project's compiler, rendered offline: pitches from
// the spectrum, silence of rests and masked parts, pan, envelopes against their rates,
// volume steps, fades, and renders that repeat byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "platform/driver_interface.h"
#include "standin/sound/render.h"
#include "standin/sound/sound_driver.h"
#include "standin/tunes/mml.h"
#include "standin/tunes/tune_writer.h"
#include "adpcm_samples.h"
#include "every_command_tune.h"
#include "host_tree.h"

namespace kobri::standin::sound {
namespace {

constexpr double Rate = 48000;

// A voice whose only sound is operator 4, a plain sine: its spectrum has one line.
constexpr const char* SineVoice =
    "@1 7 0  31 0 0 15 0 127 0 1 0 0  31 0 0 15 0 127 0 1 0 0  31 0 0 15 0 127 0 1 0 0  31 0 0 15 0 0 0 1 0 0\n";

RenderResult Render(const std::string& mml, double seconds, std::function<void(DriverCore&, uint32_t)> steer = {}) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(CompileMml(mml, image, error)) << error << "\n" << mml;
    RenderRequest request;
    request.seconds = seconds;
    request.rate = Rate;
    request.before_tick = std::move(steer);
    RenderResult r = RenderTune(image, request);
    EXPECT_TRUE(r.ok) << r.message;
    return r;
}

std::vector<double> Channel(const RenderResult& r, int ch, double from_s = 0, double to_s = 1e9) {
    std::vector<double> out;
    const size_t frames = r.samples.size() / 2;
    const size_t a = std::min(frames, static_cast<size_t>(from_s * Rate)), b = std::min(frames, static_cast<size_t>(to_s * Rate));
    for (size_t i = a; i < b; ++i) out.push_back(r.samples[2 * i + static_cast<size_t>(ch)]);
    return out;
}

double Rms(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

double Peak(const std::vector<double>& x) {
    double m = 0;
    for (double v : x) m = std::max(m, std::abs(v));
    return m;
}

void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wn = 1;
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wn;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wn *= w;
            }
        }
    }
}

// The frequency of the strongest line, from a Hann-windowed, zero-padded spectrum with the
// peak refined between bins.
double PeakFrequency(const std::vector<double>& x) {
    size_t n = 1;
    while (n < 8 * x.size()) n <<= 1;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < x.size(); ++i)
        a[i] = x[i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(x.size())));
    Fft(a);
    size_t best = 1;
    for (size_t k = 1; k < n / 2; ++k)
        if (std::abs(a[k]) > std::abs(a[best])) best = k;
    const double l = std::log(std::abs(a[best - 1])), c = std::log(std::abs(a[best])), r = std::log(std::abs(a[best + 1]));
    const double shift = 0.5 * (l - r) / (l - 2 * c + r);
    return (static_cast<double>(best) + shift) * Rate / static_cast<double>(n);
}

// Energy at one frequency (Goertzel), relative to the whole signal's.
double ShareAt(const std::vector<double>& x, double hz) {
    const double w = 2 * M_PI * hz / Rate;
    std::complex<double> acc = 0;
    for (size_t i = 0; i < x.size(); ++i) acc += x[i] * std::polar(1.0, -w * static_cast<double>(i));
    const double amplitude = 2 * std::abs(acc) / static_cast<double>(x.size());
    const double rms = Rms(x);
    return rms > 0 ? (amplitude * amplitude / 2) / (rms * rms) : 0;
}

double Db(double a, double b) { return 20 * std::log10(a / b); }

double NoteHz(int octave_nibble, int note) { return 440.0 * std::pow(2.0, (octave_nibble * 12 + note - 57) / 12.0); }

TEST(SoundRender, NotePitchesFromTheSpectrum) {
    struct Case {
        const char* part;
        const char* mml;  // FM: MML octave n is nibble n - 1; the SSG sounds an octave above
        int nibble, note;
    };
    const Case cases[] = {
        {"SSG a", "G v15 o5 a1", 5, 9},     {"SSG low c", "G v15 o3 c1", 3, 0},
        {"SSG high f#", "H v15 o7 f+1", 7, 6}, {"FM a", "A @1 V127 o5 a1", 4, 9},
        {"FM low e", "B @1 V127 o3 e1", 2, 4}, {"FM high c", "D @1 V127 o7 c1", 6, 0},
        {"FM transposed", "A @1 V127 _2 o5 g1", 4, 9}, {"SSG transposed", "I v15 _-3 o5 c1", 4, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        const auto r = Render(std::string(SineVoice) + c.mml + "\n", 1.5);
        const double hz = PeakFrequency(Channel(r, 0, 0.3, 1.3));
        const double want = NoteHz(c.nibble, c.note);
        EXPECT_NEAR(hz, want, want * 0.005);
    }
}

// The same MML octave: SSG an octave above FM, as PMD's tunes are written for the OPNA
// (o4 a: FM 220 Hz, SSG 439.4 Hz, the period 284 of 124 800 / period).
TEST(SoundRender, SsgSoundsAnOctaveAboveFmInEveryOctave) {
    for (int octave = 1; octave <= 6; ++octave) {
        SCOPED_TRACE(octave);
        const std::string o = "o" + std::to_string(octave) + " a1\n";
        const auto r = Render(std::string(SineVoice) + "A @1 V127 " + o + "G v15 " + o, 1.5);
        const double fm = 220.0 * std::exp2(octave - 4);
        const auto x = Channel(r, 0, 0.3, 0.4);  // short: the SSG's whole periods are a little off
        EXPECT_GT(ShareAt(x, fm), 0.1);
        EXPECT_GT(ShareAt(x, 2 * fm), 0.05);
    }
}

// A sound board's output is AC-coupled: an SSG note of tone and noise together (the chip
// high only where both are, its mean half its level below zero) leaves no DC.
TEST(SoundRender, TheOutputCarriesNoDc) {
    const auto r = Render("G v15 P3 o4 c1 c1\n", 3.0);
    for (int side = 0; side < 2; ++side) {
        const auto x = Channel(r, side, 0.5, 2.5);
        const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
        EXPECT_GT(Rms(x), 1000);
        EXPECT_LT(std::abs(mean), Rms(x) / 1000);
    }
}

// As many frames as the seconds asked hold, at either rate: none held back in the filter.
TEST(SoundRender, RendersExactlyTheFramesOfItsSeconds) {
    for (double rate : {48000.0, 44100.0})
        for (double seconds : {1.0, 2.5, 0.0101, 7.3}) {
            SCOPED_TRACE(::testing::Message() << rate << " " << seconds);
            std::vector<uint8_t> image;
            std::string error;
            ASSERT_TRUE(CompileMml(std::string(SineVoice) + "A @1 V127 o5 l8 L [ c d e ]0\n", image, error));
            RenderRequest request;
            request.seconds = seconds;
            request.rate = rate;
            const RenderResult r = RenderTune(image, request);
            EXPECT_EQ(r.samples.size() / 2, static_cast<size_t>(std::ceil(seconds * rate - 1e-6)));
        }
}

TEST(SoundRender, DetuneAndPortamentoMoveThePitch) {
    // FM detune adds to the F-number: +16 at F-number 410h is 1.5% up.
    const auto detuned = Render(std::string(SineVoice) + "A @1 V127 D16 o5 a1\n", 1.5);
    EXPECT_NEAR(PeakFrequency(Channel(detuned, 0, 0.3, 1.3)), 440.0 * (0x410 + 16) / 0x410, 1.0);
    // A portamento from a to the a above ends an octave up.
    const auto glide = Render(std::string(SineVoice) + "A @1 V127 o5 {a>a}1 a1\n", 3.5);
    EXPECT_NEAR(PeakFrequency(Channel(glide, 0, 2.3, 3.3)), 880.0, 880.0 * 0.005);
}

TEST(SoundRender, RestsAreSilent) {
    struct Case {
        const char* name;
        std::string mml;
        double from_s, to_s;  // inside the rest
    };
    const Case cases[] = {
        {"SSG rest after a note", "G v15 o5 l2 a r1", 1.0, 2.0},
        {"FM rest after a note, fast release", "@2 7 0  31 0 0 15 0 127 0 1 0 0  31 0 0 15 0 127 0 1 0 0  "
                                               "31 0 0 15 0 127 0 1 0 0  31 0 0 15 0 0 0 1 0 0\nA @2 V127 o5 l2 a r1",
         1.2, 2.0},
        {"a tune of rests", "A r1 r1\nG r1 r1", 0.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Render(c.mml + "\n", 2.2);
        EXPECT_LT(Peak(Channel(r, 0, c.from_s, c.to_s)), 2.0);
        EXPECT_LT(Peak(Channel(r, 1, c.from_s, c.to_s)), 2.0);
    }
    // And the note before it was heard.
    EXPECT_GT(Rms(Channel(Render("G v15 o5 l2 a r1\n", 2.2), 0, 0.1, 0.9)), 1000.0);
}

// How long an SSG note sounds, in ticks, against its gate: q, Q, the minimum "q ,n".
TEST(SoundRender, GatesCutNotesAtTheirClocks) {
    struct Case {
        const char* mml;
        int ticks;
    };
    const Case cases[] = {
        {"q0 a8", 12}, {"q4 a8", 8},   {"q20 a8", 1},      {"q20,6 a8", 6},
        {"Q4 a8", 6},  {"Q1 a8", 2},   {"Q1 q,5 a8", 5},   {"q4,10 a8", 10},
    };
    constexpr double Tick = 0.016154;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mml);
        const auto x = Channel(Render(std::string("G v15 o5 ") + c.mml + " r2\n", 0.6), 0);
        size_t first = x.size(), last = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            if (std::abs(x[i]) < 300) continue;
            first = std::min(first, i);
            last = i;
        }
        ASSERT_LT(first, x.size());
        EXPECT_NEAR(static_cast<double>(last - first) / Rate / Tick, c.ticks, 0.3);
    }
}

TEST(SoundRender, PanPutsFmOnOneSideOnly) {
    struct Case {
        int pan;
        bool left, right;
    };
    for (const Case& c : {Case{1, false, true}, Case{2, true, false}, Case{3, true, true}}) {
        SCOPED_TRACE(c.pan);
        const auto r = Render(std::string(SineVoice) + "A @1 V127 p" + std::to_string(c.pan) + " o5 a1\n", 1.0);
        EXPECT_EQ(Rms(Channel(r, 0, 0.2, 0.9)) > 100, c.left);
        EXPECT_EQ(Rms(Channel(r, 1, 0.2, 0.9)) > 100, c.right);
        if (!c.left) { EXPECT_EQ(Peak(Channel(r, 0)), 0.0); }
        if (!c.right) { EXPECT_EQ(Peak(Channel(r, 1)), 0.0); }
    }
}

TEST(SoundRender, MaskedPartIsSilentAndTheOtherPlays) {
    const std::string mml = std::string(SineVoice) + "A @1 V127 o5 a1 a1\nG v15 o6 e1 e1\n";
    const double fm_hz = NoteHz(4, 9), ssg_hz = NoteHz(6, 4);  // the SSG an octave above FM
    struct Case {
        int mask_part;  // function 1Eh part number, -1 none
        bool fm, ssg;
    };
    for (const Case& c : {Case{-1, true, true}, Case{0, false, true}, Case{6, true, false}}) {
        SCOPED_TRACE(c.mask_part);
        const auto r = Render(mml, 1.5, [&](DriverCore& core, uint32_t tick) {
            if (tick != 0 || c.mask_part < 0) return;
            RegisterBlock regs;
            regs.set_ah(0x1E);
            regs.set_al(static_cast<uint8_t>(c.mask_part));
            core.Request(regs);
        });
        // A short window: the SSG's period is a whole number, a few tenths of a percent off.
        const auto x = Channel(r, 0, 0.3, 0.4);
        EXPECT_EQ(ShareAt(x, fm_hz) > 0.05, c.fm);
        EXPECT_EQ(ShareAt(x, ssg_hz) > 0.05, c.ssg);
        if (!c.fm && !c.ssg) { EXPECT_EQ(Peak(x), 0.0); }
    }
}

TEST(SoundRender, VolumeStepsHaveTheirSize) {
    struct Case {
        const char* name;
        std::string loud, quiet;
        double db;
    };
    const Case cases[] = {
        {"FM V127 to V123 (one step, 3 dB)", "A @1 V127 o5 a1", "A @1 V123 o5 a1", 3.0},
        {"FM V127 to V111 (12 dB)", "A @1 V127 o5 a1", "A @1 V111 o5 a1", 12.0},
        {"FM ( lowers one step", "A @1 V127 o5 a1", "A @1 V127 ( o5 a1", 3.0},
        {"SSG v15 to v14 (3 dB)", "G v15 o5 a1", "G v14 o5 a1", 3.0},
        {"SSG v15 to v11 (12 dB)", "G v15 o5 a1", "G v11 o5 a1", 12.0},
        // The tune's own volume-down, as the program's byte of the same value.
        {"FM DF 32: 127 to 111 (12 dB)", "A @1 V127 o5 a1", "A @1 DF32 V127 o5 a1", 12.0},
        {"FM DF 16 then DF+16", "A @1 V127 o5 a1", "A @1 DF16 DF+16 V127 o5 a1", 12.0},
        {"FM DF set again", "A @1 V127 o5 a1", "A @1 DF80 DF32 V127 o5 a1", 12.0},
        {"SSG DS 64 from part G: 15 to 11", "G v15 o5 a1", "G DS64 v15 o5 a1", 12.0},
        {"SSG DS from part A", "G v15 o5 a1", "A DS64 r1\nG v15 o5 a1", 12.0},
        {"DS leaves FM alone", "A @1 V127 o5 a1", "A @1 DS128 V127 o5 a1", 0.0},
        // "s n,m": the volume moves the operators of m, the others keep the voice's level.
        {"s15,8: the sounding operator follows", "A @1 V127 o5 a1", "A @1 s15,8 V111 o5 a1", 12.0},
        {"s15,1: it keeps its level", "A @1 V127 o5 a1", "A @1 s15,1 V60 o5 a1", 0.0},
        {"s15,9: it follows again", "A @1 V127 o5 a1", "A @1 s15,9 V111 o5 a1", 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double loud = Rms(Channel(Render(std::string(SineVoice) + c.loud + "\n", 1.0), 0, 0.2, 0.9));
        const double quiet = Rms(Channel(Render(std::string(SineVoice) + c.quiet + "\n", 1.0), 0, 0.2, 0.9));
        EXPECT_NEAR(Db(loud, quiet), c.db, 0.5);
    }
}

// "m1" silences its part until "m0", the other parts playing on.
TEST(SoundRender, TuneMaskSilencesItsPartUntilLifted) {
    struct Case {
        const char* name;
        std::string mml;
        double from_s, to_s;
        bool fm, ssg;
    };
    const std::string fm = std::string(SineVoice) + "A @1 V127 o5 ";
    const Case cases[] = {
        // Short windows: the SSG's period is a whole number, a few tenths of a percent off.
        {"FM masked", fm + "m1 a1 m0 a1\nG v15 o6 e1 e1", 0.3, 0.4, false, true},
        {"... and heard again", fm + "m1 a1 m0 a1\nG v15 o6 e1 e1", 2.0, 2.1, true, true},
        {"SSG masked", fm + "a1 a1\nG m1 v15 o6 e1 e1", 2.0, 2.1, true, false},
        {"both", fm + "m1 a1 a1\nG m1 v15 o6 e1 e1", 0.0, 3.2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto x = Channel(Render(c.mml + "\n", 3.2), 0, c.from_s, c.to_s);
        EXPECT_EQ(ShareAt(x, NoteHz(4, 9)) > 0.05, c.fm);
        EXPECT_EQ(ShareAt(x, NoteHz(6, 4)) > 0.05, c.ssg);  // SSG o6 e: an octave above FM's
        if (!c.fm && !c.ssg) { EXPECT_EQ(Peak(x), 0.0); }
    }
    // The rhythm part masked by the tune plays no drums.
    EXPECT_GT(Peak(Channel(Render("K R0 R0\nR0 b4 s4 b4 s4\n", 1.5), 0)), 1000.0);
    EXPECT_EQ(Peak(Channel(Render("K m1 R0 R0\nR0 b4 s4 b4 s4\n", 1.5), 0)), 0.0);
}

TEST(SoundRender, VolumeDownBytesOfTheProgramQuietenTheirSource) {
    const std::string mml = std::string(SineVoice) + "A @1 V127 o5 a1\nG v15 o6 e1\n";
    const double fm_hz = NoteHz(4, 9), ssg_hz = NoteHz(6, 4);
    auto share = [&](int source, uint8_t down) {
        const auto r = Render(mml, 1.0, [&](DriverCore& core, uint32_t) {
            core.segment()[layout::DriverWorkBase + layout::work::VolumeDown + source] = down;
        });
        const auto x = Channel(r, 0, 0.2, 0.3);
        return std::pair{ShareAt(x, fm_hz) * Rms(x) * Rms(x), ShareAt(x, ssg_hz) * Rms(x) * Rms(x)};
    };
    const auto [fm0, ssg0] = share(0, 0);
    const auto [fm1, ssg1] = share(0, 32);  // FM 32/256 down: its volume 127 -> 111, 12 dB
    EXPECT_NEAR(10 * std::log10(fm0 / fm1), 12.0, 1.0);
    EXPECT_NEAR(10 * std::log10(ssg0 / ssg1), 0.0, 0.5);
    const auto [fm2, ssg2] = share(1, 128);  // SSG halved: 15 -> 7
    EXPECT_NEAR(10 * std::log10(fm0 / fm2), 0.0, 0.5);
    EXPECT_GT(10 * std::log10(ssg0 / ssg2), 20.0);
}

TEST(SoundRender, FadeReachesSilence) {
    const auto r = Render(std::string(SineVoice) + "A @1 V127 o5 L a1\nG v15 o6 L e1\n", 9.0, [](DriverCore& core, uint32_t tick) {
        if (tick != 30) return;
        RegisterBlock regs;
        regs.set_ah(0x02);
        regs.set_al(3);
        core.Request(regs);
    });
    const double before = Rms(Channel(r, 0, 0.1, 0.5));
    const double middle = Rms(Channel(r, 0, 2.5, 3.0));
    EXPECT_GT(before, 1000.0);
    EXPECT_LT(middle, before);
    EXPECT_GT(middle, 0.0);
    EXPECT_EQ(Peak(Channel(r, 0, 8.0, 9.0)), 0.0);
    EXPECT_EQ(Peak(Channel(r, 1, 8.0, 9.0)), 0.0);
}

// A part's F n fades the sound as function 02h does when asked right after the tick that
// read the command: the same samples, down to silence.
TEST(SoundRender, FadeCommandFadesAsTheRequestDoes) {
    const std::string by_command = std::string(SineVoice) + "A @1 V127 o5 a1 F3 L a1\nG v15 o6 L e1\n";
    const std::string plain = std::string(SineVoice) + "A @1 V127 o5 a1 L a1\nG v15 o6 L e1\n";
    const auto r = Render(by_command, 9.0);
    const auto asked = Render(plain, 9.0, [](DriverCore& core, uint32_t tick) {
        if (tick != 97) return;  // the command is read on tick 96
        RegisterBlock regs;
        regs.set_ah(0x02);
        regs.set_al(3);
        core.Request(regs);
    });
    EXPECT_EQ(r.samples, asked.samples);
    const double before = Rms(Channel(r, 0, 0.1, 1.5));
    EXPECT_GT(before, 1000.0);
    EXPECT_LT(Rms(Channel(r, 0, 3.5, 4.0)), before / 2);
    EXPECT_EQ(Peak(Channel(r, 0, 8.0, 9.0)), 0.0);
    EXPECT_EQ(Peak(Channel(r, 1, 8.0, 9.0)), 0.0);
    // Without the command nothing fades.
    const auto kept = Render(plain, 9.0);
    EXPECT_NEAR(Db(Rms(Channel(kept, 0, 0.1, 1.5)), Rms(Channel(kept, 0, 7.0, 8.5))), 0.0, 0.5);
}

// The SSG envelope by rates, E ar,dr,sr,rr,sl,al: the level of an SSG note in the middle of
// a tick, against the level its rates give (3 dB a level, v15 plays the envelope's level).
TEST(SoundRender, SsgEnvelopeByRatesFollowsItsRatesAndLevels) {
    struct Case {
        const char* name;
        const char* mml;
        int tick;
        int level;  // 0-15
    };
    const Case cases[] = {
        {"attack 8: a level every 2 ticks", "v15 E8,0,0,0,0 a1", 10, 5},
        {"... halfway", "v15 E8,0,0,0,0 a1", 20, 10},
        {"... at the top it holds", "v15 E8,0,0,0,0 a1", 45, 15},
        {"attack from level 10", "v15 E16,0,0,0,0,10 a1", 3, 13},
        {"attack 31 at the top at once", "v15 E31,0,0,0,0 a1", 0, 15},
        {"decay 16: a level a tick", "v15 E31,16,0,0,4 a1", 2, 13},
        {"... down to the sustain level", "v15 E31,16,0,0,4 a1", 12, 11},
        {"sustain rate 4: a level every 4 ticks", "v15 E31,0,4,0,0 a1", 21, 10},
        {"decay then sustain", "v15 E31,16,8,0,2 a1", 12, 8},
        // The key-off's tick holds the level; the release counts from the tick after it.
        {"release 7: 15/16 of a level a tick from the key-off", "v15 E31,0,0,7,0 a8 r2", 20, 8},
        {"release 15: two levels a tick less the count", "v15 E31,0,0,15,0 a8 r2", 14, 12},
        {"the volume scales the level", "v8 E31,0,0,0,0 a1", 10, 8},
        {"... by its sixteenths", "v8 E31,16,0,0,8 a1", 20, 4},
    };
    constexpr double Tick = 0.016154;
    // dB under level 15 of the chip's levels 1-15 (0 is silence), as an accurate model of it
    // plays them.
    constexpr double LevelDb[16] = {0,     41.33, 37.37, 34.58, 31.41, 28.95, 25.85, 23.37,
                                    20.24, 17.66, 14.51, 11.96, 8.72,  6.06,  2.72,  0};
    const double top = Rms(Channel(Render("G v15 o5 a1\n", 1.2), 0, 0.3, 0.8));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Render(std::string("G o5 ") + c.mml + "\n", 1.2);
        const double at = (c.tick + 0.25) * Tick;
        const double rms = Rms(Channel(r, 0, at, at + 0.5 * Tick));
        if (c.level == 0) {
            EXPECT_LT(rms, 2.0);
            continue;
        }
        EXPECT_NEAR(Db(top, rms), LevelDb[c.level], 1.0);
    }
}

// A jump over detune steps (DD, added up) and a slot-level change lands on the pitch the
// tune has there.
TEST(SoundRender, AJumpLandsOnTheDetuneTheStepsAddUpTo) {
    const std::string mml = std::string(SineVoice) + "A @1 V127 o5 a1 DD16 a1 DD16 a1 DD-8 a1 a1 a1\n";
    const auto r = Render(mml, 2.5, [](DriverCore& core, uint32_t tick) {
        if (tick != 1) return;
        RegisterBlock regs;
        regs.set_ah(0x1C);
        regs.dx = 4;
        core.Request(regs);
    });
    EXPECT_NEAR(PeakFrequency(Channel(r, 0, 0.3, 1.3)), 440.0 * (0x410 + 24) / 0x410, 1.0);
}

// The time for a sine to fall from its peak by `db`.
double FallTime(const std::vector<double>& x, double db) {
    const size_t window = static_cast<size_t>(Rate / 200);
    std::vector<double> env;
    for (size_t i = 0; i + window <= x.size(); i += window) env.push_back(Peak({x.begin() + static_cast<std::ptrdiff_t>(i), x.begin() + static_cast<std::ptrdiff_t>(i + window)}));
    size_t top = 0;
    for (size_t i = 0; i < env.size(); ++i)
        if (env[i] > env[top]) top = i;
    for (size_t i = top; i < env.size(); ++i)
        if (env[i] < env[top] * std::pow(10.0, -db / 20)) return static_cast<double>(i - top) * window / Rate;
    return 1e9;
}

std::string DecayVoice(int dr, int ks) {
    return "@3 7 0  31 0 0 15 0 127 0 1 0 0  31 0 0 15 0 127 0 1 0 0  31 0 0 15 0 127 0 1 0 0  31 " + std::to_string(dr) +
           " 0 15 15 0 " + std::to_string(ks) + " 1 0 0\n";
}

TEST(SoundRender, FmDecayTimesFollowTheirRates) {
    // Two decay-rate steps double the speed (four rate units); key scaling speeds up high notes.
    auto time = [](int dr, int ks, const char* note) {
        const auto r = Render(DecayVoice(dr, ks) + "A @3 V127 " + note + "&1&1\n", 4.0);
        return FallTime(Channel(r, 0), 24.0);
    };
    const double t10 = time(10, 0, "o5 a1"), t12 = time(12, 0, "o5 a1"), t14 = time(14, 0, "o5 a1");
    EXPECT_NEAR(t10 / t12, 2.0, 0.25);
    EXPECT_NEAR(t12 / t14, 2.0, 0.25);
    // 24 dB is 256 envelope steps. At rate 2 x 12 + 2 (A at block 4 adds 2 with no key
    // scaling) a step comes every 2^(11 - 6) envelope clocks, 3 samples each, six times in eight.
    EXPECT_NEAR(t12, 256.0 / 0.75 * 32 * 3 / ChipRateHz, 0.15 * t12);
    // Key scaling 3 adds the whole key code: at block 6 instead of 2 the rate is far higher.
    EXPECT_LT(time(10, 3, "o7 a1"), 0.4 * time(10, 3, "o3 a1"));
}

TEST(SoundRender, SsgSoftwareEnvelopeSteps) {
    // E 0,0,8,0: one level (3 dB) down every 8 ticks; at Timer-B 200 a tick is 16.2 ms.
    const auto r = Render("G v15 E0,0,8,0 o5 a1\n", 1.5);
    const double early = Rms(Channel(r, 0, 0.02, 0.1)), later = Rms(Channel(r, 0, 0.54, 0.62));
    const double levels = 0.52 / (8 * 0.01623);
    EXPECT_NEAR(Db(early, later), 3.0 * levels, 1.5);
}

TEST(SoundRender, SameRenderTwiceIsTheSameBytes) {
    std::ifstream in(std::string(KOBRI_SOURCE_DIR) + "/demo/OPENING.M", std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RenderRequest request;
    request.seconds = 4;
    const auto a = RenderTune(image, request), b = RenderTune(image, request);
    ASSERT_TRUE(a.ok);
    EXPECT_GT(a.samples.size(), 4u * 48000 * 2 - 100);
    EXPECT_EQ(a.samples, b.samples);
}


std::vector<uint8_t> ReadDemo(const char* name) {
    std::ifstream in(std::string(KOBRI_SOURCE_DIR) + "/demo/" + name + ".M", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The highest measure a driver without sound reaches in `ticks` ticks.
uint16_t MeasureWithoutSound(const std::vector<uint8_t>& image, uint32_t ticks) {
    std::vector<uint8_t> segment(layout::SegmentBytes);
    DriverCore core(segment.data(), 0x8000, {});
    core.Install();
    EXPECT_TRUE(core.LoadMusic(image, "T.M").ok);
    uint16_t highest = 0;
    for (uint32_t i = 0; i < ticks; ++i) {
        core.Tick();
        highest = std::max(highest, core.sequencer().measure());
    }
    return highest;
}

void ExpectPlaysCleanly(const std::vector<uint8_t>& image, double seconds) {
    RenderRequest request;
    request.seconds = seconds;
    uint32_t ticks = 0;
    request.before_tick = [&](DriverCore&, uint32_t) { ++ticks; };
    const auto r = RenderTune(image, request);
    ASSERT_TRUE(r.ok) << r.message;
    std::vector<double> all(r.samples.begin(), r.samples.end());
    EXPECT_GT(Rms(all), 300.0);
    EXPECT_LT(Peak(all), 32767.0);  // never at full scale: no clipping
    EXPECT_EQ(r.measures, MeasureWithoutSound(image, ticks));
}

TEST(SoundRender, DemoTunesPlayWithoutRefusalOrClipping) {
    for (const char* name : {"OPENING", "SAKURA", "LOOPER"}) {
        SCOPED_TRACE(name);
        const auto image = ReadDemo(name);
        ExpectPlaysCleanly(image, 0);
        // And the render stops where the tune ends or first loops, at the measure it reached.
        RenderRequest request;
        const auto r = RenderTune(image, request);
        EXPECT_GT(r.measures, 2);
    }
}

// A tune made with the project's compiler that uses every sound command it knows.
std::vector<uint8_t> EveryCommandTune() {
    const std::string mml = testing::EveryCommandMml;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(CompileMml(mml, image, error)) << error;
    return image;
}

TEST(SoundRender, TuneWithEverySoundCommandPlaysCleanly) { ExpectPlaysCleanly(EveryCommandTune(), 6); }


// Sound only listens: a driver with the chip attached leaves every byte of its segment as
// a driver without it does, tick by tick, through masks, a pause, a jump and a fade, for a
// demo tune and for the tune of every sound command (its own fade, masks, volume-downs).
TEST(SoundRender, TheSegmentIsTheSameWithSoundAttachedOrNot) {
    for (const auto& image : {ReadDemo("LOOPER"), EveryCommandTune()}) {
        std::vector<uint8_t> a(layout::SegmentBytes), b(layout::SegmentBytes);
        DriverCore plain(a.data(), 0x8000, {}), heard(b.data(), 0x8000, {});
        SoundDriver sound(LoadDrumKit({}));
        heard.AttachSound(&sound);
        std::vector<int16_t> out;
        for (DriverCore* core : {&plain, &heard}) {
            core->Install();
            ASSERT_TRUE(core->LoadMusic(image, "T.M").ok);
        }
        auto request = [&](uint8_t ah, uint8_t al, uint16_t dx = 0) {
            for (DriverCore* core : {&plain, &heard}) {
                RegisterBlock regs;
                regs.set_ah(ah);
                regs.set_al(al);
                regs.dx = dx;
                core->Request(regs);
            }
        };
        for (int tick = 0; tick < 1500; ++tick) {
            if (tick == 100) request(0x1E, 0);     // mask FM 1
            if (tick == 200) request(0x1E, 0x80);  // and unmask it
            if (tick == 300) request(0x1A, 0);     // pause
            if (tick == 350) request(0x1B, 0);     // resume
            if (tick == 400) request(0x1C, 0, 6);  // to measure 6
            if (tick == 1000) request(0x02, 2);    // fade
            plain.Tick();
            heard.Tick();
            out.clear();
            sound.Render(heard.TickPeriodNs(), out);
            ASSERT_EQ(a, b) << "tick " << tick;
        }
    }
}


// A register is written only when its value changes, and the sound is, sample for sample,
// that of writing every value the driver works out: for the demo tunes, the tune of every
// sound command, the fuzz corpus's tunes and one of raw "y" writes (an operator's level, an
// F-number's bytes, an SSG level) and an ADPCM part, through masks and unmasks (voices
// loaded again), a fade, and the tune started again.
TEST(SoundRender, WritingOnlyWhatChangesSoundsAsWritingEverything) {
    testing::HostTree tree;
    tree.File("pcm/TEST.PPC", testing::PpcWithSine(1000, 0.3));
    std::vector<std::pair<std::string, std::vector<uint8_t>>> tunes;
    for (const char* name : {"OPENING", "SAKURA", "LOOPER"}) tunes.emplace_back(name, ReadDemo(name));
    tunes.emplace_back("every command", EveryCommandTune());
    std::vector<uint8_t> raw;
    std::string error;
    ASSERT_TRUE(CompileMml(std::string("#PCMFile TEST.PPC\n") + SineVoice +
                               "A @1 V110 o4 l8 c d y64,20 e f y164,34 y160,80 g a L c y64,0 e\n"
                               "G v12 o5 l8 c y8,5 d e y8,16 f L g y8,3 a\n"
                               "J V255 o5 l4 c d L e r\n"
                               "K R0 L R0\nR0 b8 h8 s8 h8\n",
                           raw, error))
        << error;
    tunes.emplace_back("raw writes", raw);
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KOBRI_SOURCE_DIR) + "/fuzz/corpus/sound")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (ValidateMusicImage(image).ok) tunes.emplace_back(entry.path().filename().string(), std::move(image));
    }
    ASSERT_GT(tunes.size(), 10u);
    for (const auto& [name, image] : tunes) {
        SCOPED_TRACE(name);
        RenderRequest request;
        request.seconds = 12;
        request.record_stream = true;
        request.drum_directories = {tree.Path("pcm")};
        request.before_tick = [](DriverCore& core, uint32_t tick) {
            auto call = [&](uint8_t ah, uint8_t al) {
                RegisterBlock regs;
                regs.set_ah(ah);
                regs.set_al(al);
                core.Request(regs);
            };
            for (uint8_t part : {0, 2, 7, 9, 10}) {
                if (tick == 60u + part) call(0x1E, part);
                if (tick == 150u + part) call(0x1E, static_cast<uint8_t>(0x80 | part));
            }
            if (tick == 300) call(0x00, 0);  // the tune from its start again
            if (tick == 560) call(0x02, 8);  // a fade
        };
        const RenderResult only_changes = RenderTune(image, request);
        request.every_write = true;
        const RenderResult every = RenderTune(image, request);
        ASSERT_TRUE(only_changes.ok) << only_changes.message;
        EXPECT_TRUE(only_changes.samples == every.samples);
        EXPECT_LT(only_changes.stream.writes.size(), every.stream.writes.size());
    }
}

// An FM3 extension part and part C share channel 3, each on its own operators at its own
// pitch: channel 3's special mode carries both notes at once.
TEST(SoundRender, Fm3ExtensionPartSoundsBesidePartC) {
    std::array<uint8_t, 25> voice = {};
    for (int i = 0; i < 4; ++i) {
        voice[static_cast<size_t>(i)] = 0x01;       // MUL 1
        voice[static_cast<size_t>(4 + i)] = 20;     // TL
        voice[static_cast<size_t>(8 + i)] = 31;     // AR
        voice[static_cast<size_t>(20 + i)] = 0x0F;  // RR
    }
    voice[24] = 7;  // every operator a carrier
    TuneWriter w;
    w.AddVoice(1, voice);
    w.Part(0).Raw({0xC6, 0, 0, 0, 0, 0, 0}).Rest(96);
    w.Part(1).Command(0xFF, {1}).Command(0xCF, {0x30}).Volume(127).Note(5, 4, 96);  // operators 1, 2
    w.Part(2).Command(0xFF, {1}).Command(0xCF, {0xC0}).Volume(127).Note(4, 9, 96);  // operators 3, 4
    auto image = w.Build();
    // Part B's stream is also the first extension part; part B itself is masked.
    const uint16_t stored_b = static_cast<uint16_t>(image[3] | image[4] << 8);
    const uint32_t a = (image[1] | image[2] << 8) + 1u;
    image[a + 1] = static_cast<uint8_t>(stored_b);
    image[a + 2] = static_cast<uint8_t>(stored_b >> 8);
    RenderRequest request;
    request.seconds = 1.2;
    request.before_tick = [](DriverCore& core, uint32_t tick) {
        if (tick != 0) return;
        RegisterBlock regs;
        regs.set_ah(0x1E);
        regs.set_al(1);
        core.Request(regs);
    };
    const auto r = RenderTune(image, request);
    ASSERT_TRUE(r.ok) << r.message;
    const auto x = Channel(r, 0, 0.3, 1.0);
    EXPECT_GT(ShareAt(x, NoteHz(4, 9)), 0.2);
    EXPECT_GT(ShareAt(x, NoteHz(5, 4)), 0.2);
    // With part C alone masked, only the extension part's note is left.
    request.before_tick = [](DriverCore& core, uint32_t tick) {
        if (tick != 0) return;
        for (uint8_t part : {1, 2}) {
            RegisterBlock regs;
            regs.set_ah(0x1E);
            regs.set_al(part);
            core.Request(regs);
        }
    };
    const auto y = Channel(RenderTune(image, request), 0, 0.3, 1.0);
    EXPECT_LT(ShareAt(y, NoteHz(4, 9)), 0.01);
    EXPECT_GT(ShareAt(y, NoteHz(5, 4)), 0.8);
}


TEST(SoundRender, AdpcmPartPlaysTheTunesSampleFile) {
    testing::HostTree tree;
    tree.File("pcm/test.ppc", testing::PpcWithSine(1000, 1.5));
    const std::string mml = "#PCMFile TEST.PPC\nJ @0 V255 o5 g1 r4 o6 g1 r4 o7 g1 r4 o5 c1 r4 o8 c1\n";
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(CompileMml(mml, image, error)) << error;
    RenderRequest request;
    request.seconds = 10.0;
    request.drum_directories = {tree.Path("pcm")};
    const auto r = RenderTune(image, request);
    ASSERT_TRUE(r.ok);
    // o5 g plays the sample as recorded, o6 g an octave up, o7 g as o6 g, o5 c a fifth under
    // o5 g, o8 c as o6 c. Notes start every 120 ticks (1.94 s).
    struct Case {
        double from_s, to_s, hz;
    };
    const Case cases[] = {
        {0.2, 1.2, 1000.0}, {2.1, 2.6, 2000.0}, {4.0, 4.5, 2000.0}, {6.0, 7.2, 1000.0 * std::exp2(-7 / 12.0)},
        {7.9, 8.6, 2000.0 * std::exp2(-7 / 12.0)},
    };
    for (const Case& c : cases) EXPECT_NEAR(PeakFrequency(Channel(r, 0, c.from_s, c.to_s)), c.hz, c.hz / 200) << c.from_s;
    // Keyed off at the rest: what is left is the output coupling's settling, a few units.
    EXPECT_LT(Peak(Channel(r, 0, 1.65, 1.9)), Peak(Channel(r, 0, 0.2, 1.2)) / 1000);
    // Without the file part J is silent.
    request.drum_directories = {};
    EXPECT_EQ(Peak(Channel(RenderTune(image, request), 0)), 0.0);
}

// The tune's own directory is looked in first: a .PPC beside the tune plays without a "PMD"
// directory naming it, and over a file of the same name there.
TEST(SoundRender, TheSampleFileBesideTheTuneComesFirst) {
    testing::HostTree tree;
    tree.File("tunes/test.ppc", testing::PpcWithSine(1000, 1.5));
    tree.File("pcm/TEST.PPC", testing::PpcWithSine(500, 1.5));
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(CompileMml("#PCMFile TEST.PPC\nJ @0 V255 o5 g1\n", image, error)) << error;
    RenderRequest request;
    request.seconds = 1.5;
    request.tune_directory = tree.Path("tunes");
    EXPECT_NEAR(PeakFrequency(Channel(RenderTune(image, request), 0, 0.2, 1.2)), 1000.0, 5.0);
    request.drum_directories = {tree.Path("pcm")};
    EXPECT_NEAR(PeakFrequency(Channel(RenderTune(image, request), 0, 0.2, 1.2)), 1000.0, 5.0);
    request.tune_directory.clear();
    EXPECT_NEAR(PeakFrequency(Channel(RenderTune(image, request), 0, 0.2, 1.2)), 500.0, 5.0);
}

// Part J's repeat and release points, and the SSG envelopes on its volume: when its sound
// ends, and how loud it is a while in. The sample is 0.3 s long; the note 96 ticks.
TEST(SoundRender, AdpcmRepeatsReleasesAndFollowsItsEnvelope) {
    testing::HostTree tree;
    tree.File("pcm/test.ppc", testing::PpcWithSine(1000, 0.3));
    constexpr double KeyOff = 96 * 0.016154;
    struct Case {
        const char* name;
        const char* mml;
        double ends_s;
        double db_at_1s;  // below the sample repeated, at 1 s
    };
    const Case cases[] = {
        {"once through", "@0 g1", 0.3, 99},
        {"repeated to the key-off", "@0,0,0 g1", KeyOff, 0},
        {"the last blocks repeated", "@0,-20,0 g1", KeyOff, 99},
        {"released from its start", "@0,0,0,0 g1", KeyOff + 0.3, 0},
        {"released from 0.1 s before its end (52 units of 16 bytes)", "@0,0,0,-52 g1", KeyOff + 0.1, 0},
        {"released from 0.2 s before its end", "@0,0,0,-103 g1", KeyOff + 0.2, 0},
        {"released from 0.1 s after its start", "@0,0,0,52 g1", KeyOff + 0.2, 0},
        {"a plain @ again repeats nothing", "@0,0,0 @0 g1", 0.3, 99},
        {"an envelope by rates: 8 levels down", "@0,0,0 E31,8,0,15,8 g1", KeyOff + 0.06, 20 * std::log10(15.0 / 7)},
        {"... released to silence", "@0,0,0 E31,0,0,4,0 g1", KeyOff + 0.41, 0},  // 9/16 of a level a tick
        {"... its release part at its level", "@0,0,0,0 E31,8,0,15,8 g1", KeyOff + 0.06, 20 * std::log10(15.0 / 7)},
        {"the four-number envelope: 4 levels down", "@0,0,0 E0,0,15,0 g1", KeyOff, 20 * std::log10(15.0 / 11)},
        {"... its release part", "@0,0,0,0 E0,0,15,0 g1", KeyOff + 0.3, 20 * std::log10(15.0 / 11)},
    };
    auto render = [&](const std::string& mml) {
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_TRUE(CompileMml("#PCMFile TEST.PPC\nJ V255 o5 " + mml + " r1\n", image, error)) << error;
        RenderRequest request;
        request.seconds = 3.0;
        request.drum_directories = {tree.Path("pcm")};
        return Channel(RenderTune(image, request), 0);
    };
    const auto repeated = render("@0,0,0 g1");
    auto at_1s = [](const std::vector<double>& x) {
        return Rms(std::vector<double>(x.begin() + static_cast<long>(1.0 * Rate), x.begin() + static_cast<long>(1.05 * Rate)));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto x = render(c.mml);
        // The sound's end: the last sample 300 off the mean of the 5 ms around it, so that the
        // output coupling's slow settling after a sample played from its middle (the decoder
        // starts there from 0) is not taken for it.
        size_t last = 0;
        constexpr size_t Half = 120;
        double sum = 0;
        for (size_t i = 0; i < std::min(x.size(), 2 * Half + 1); ++i) sum += x[i];
        for (size_t i = Half; i + Half + 1 < x.size(); ++i) {
            if (std::abs(x[i] - sum / (2 * Half + 1)) > 300) last = i;
            sum += x[i + Half + 1] - x[i - Half];
        }
        EXPECT_NEAR(static_cast<double>(last) / Rate, c.ends_s, 0.04);
        if (c.db_at_1s < 90) { EXPECT_NEAR(Db(at_1s(repeated), at_1s(x)), c.db_at_1s, 0.5); }
    }
}


// Vibrato: the spread of the pitch over short windows, in percent of the note.
TEST(SoundRender, LfosMoveThePitchByTheirDepth) {
    struct Case {
        const char* name;
        const char* mml;
        double low, high;  // expected spread, percent
        double from_s = 0.2, to_s = 1.4;
    };
    const Case cases[] = {
        {"no LFO", "A @1 V127 o5 a1", 0.0, 0.3},
        // Software LFO: 8 F-number units a tick, two steps out: +-16 of 410h, +-1.5%.
        {"software LFO, not switched on", "A @1 V127 M0,1,8,2 o5 a1", 0.0, 0.3},
        {"software LFO", "A @1 V127 M0,1,8,2 *1 o5 a1", 2.3, 3.7},
        {"software LFO on SSG", "G v15 M0,1,8,2 *1 o4 a1", 9.5, 13.0},  // +-16 of period 284, +-5.6%
        // The chip's LFO at 3.98 Hz with PM sensitivity 7: +-80 cents, +-4.7%.
        {"hardware LFO", "A @1 V127 # 1,0 H 7,0 o5 a1", 7.5, 10.5},
        // #D 60: a second of steady pitch after the key-on, then the same vibrato.
        {"pitch and volume", "A @1 V127 M0,1,8,2 *3 o5 a1", 2.3, 3.7},
        {"volume alone: no vibrato", "A @1 V100 M0,1,8,2 *2 o5 a1", 0.0, 0.3},
        {"hardware LFO, delayed", "A @1 V127 # 1,0 H 7,0 #D 60 o5 a1", 0.0, 0.3, 0.1, 0.9},
        {"... after its delay", "A @1 V127 # 1,0 H 7,0 #D 60 o5 a1", 7.5, 10.5, 1.1, 1.5},  // the note ends at 1.55 s
        {"... again at the next key-on", "A @1 V127 # 1,0 H 7,0 #D 60 o5 a2 a1", 0.0, 0.3, 0.9, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Render(std::string(SineVoice) + c.mml + "\n", c.to_s + 0.1);
        double lo = 1e9, hi = 0;
        for (double t = c.from_s; t < c.to_s; t += 0.02) {
            const double hz = PeakFrequency(Channel(r, 0, t, t + 0.03));
            lo = std::min(lo, hz);
            hi = std::max(hi, hz);
        }
        const double spread = 100 * (hi - lo) / 440;
        EXPECT_GE(spread, c.low);
        EXPECT_LE(spread, c.high);
    }
}


constexpr double TickSeconds = 0.016154;

// The level in dB of each tick from `from` to `to`, from the middle half of the tick.
std::vector<double> TickLevels(const RenderResult& r, int from, int to) {
    std::vector<double> out;
    for (int k = from; k < to; ++k) {
        const double at = (k + 0.25) * TickSeconds;
        out.push_back(20 * std::log10(std::max(1e-3, Rms(Channel(r, 0, at, at + 0.5 * TickSeconds)))));
    }
    return out;
}

double Range(const std::vector<double>& x) { return *std::max_element(x.begin(), x.end()) - *std::min_element(x.begin(), x.end()); }

// Tremolo: the swing of the level over the LFO's period, in dB (0.75 dB an FM volume unit,
// 3 dB an SSG level).
TEST(SoundRender, VolumeLfosSwingTheLevelByTheirDepth) {
    struct Case {
        const char* name;
        std::string mml;
        int from, to;  // ticks
        double low, high;
    };
    const std::string fm = std::string(SineVoice) + "A @1 V100 ";
    const Case cases[] = {
        {"a pitch LFO leaves the level", fm + "M0,1,8,4 *1 o5 a1", 5, 70, 0.0, 1.0},
        {"FM: +-16 units", fm + "M0,1,4,4 *2 o5 a1", 5, 70, 21.0, 25.0},
        {"SSG: +-4 levels", "G v8 M0,1,1,4 *2 o5 a1", 5, 70, 21.0, 25.0},
        {"FM, the sounding operator (MM 8)", fm + "M0,1,4,4 *2 MM8 o5 a1", 5, 70, 21.0, 25.0},
        {"FM, a silent operator only (MM 1)", fm + "M0,1,4,4 *2 MM1 o5 a1", 5, 70, 0.0, 1.0},
        {"switched off again", fm + "M0,1,4,4 *2 *0 o5 a1", 5, 70, 0.0, 1.0},
        // MD1,1: the step grows by one each time the triangle is back at 0 (every 8 ticks).
        {"depth change: small at first", fm + "M0,1,1,4 *2 MD1,1 o5 a1", 1, 8, 1.5, 3.5},     // 1 ... 4
        {"... then grown", fm + "M0,1,1,4 *2 MD1,1 o5 a1", 30, 46, 30.0, 36.0},  // -24 ... 20
        {"... once only", fm + "M0,1,1,4 *2 MD1,1,1 o5 a1", 30, 46, 10.0, 13.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Render(c.mml + "\n", 1.5);
        const double range = Range(TickLevels(r, c.from, c.to));
        EXPECT_GE(range, c.low);
        EXPECT_LE(range, c.high);
    }
}

// The LFO's waves, told apart by the level of each tick: a triangle moves a step at a time,
// a sawtooth rises slowly and falls at once, a square holds two levels, a random wave jumps
// both ways between many.
TEST(SoundRender, LfoWavesHaveTheirShapes) {
    struct Case {
        int wave;
        bool jumps_up, jumps_down, two_levels;
    };
    const Case cases[] = {{0, false, false, false}, {1, false, true, false}, {2, true, true, true}, {3, true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wave);
        const auto r = Render(std::string(SineVoice) + "A @1 V100 M0,4,4,4 *2 MW" + std::to_string(c.wave) + " o5 a1\n", 1.5);
        const auto levels = TickLevels(r, 5, 80);
        bool up = false, down = false;
        for (size_t k = 1; k < levels.size(); ++k) {
            up = up || levels[k] - levels[k - 1] > 9;
            down = down || levels[k - 1] - levels[k] > 9;
        }
        const double hi = *std::max_element(levels.begin(), levels.end()), lo = *std::min_element(levels.begin(), levels.end());
        const auto at_ends = std::count_if(levels.begin(), levels.end(), [&](double v) { return v > hi - 1.5 || v < lo + 1.5; });
        EXPECT_EQ(up, c.jumps_up);
        EXPECT_EQ(down, c.jumps_down);
        EXPECT_EQ(at_ends > static_cast<long>(levels.size() * 9 / 10), c.two_levels);
        EXPECT_GT(hi - lo, 18.0);
    }
}


// sk: the operators of its mask key on so many ticks after the note; the sine of SineVoice
// is operator 4's alone.
TEST(SoundRender, SlotKeyDelayKeysItsOperatorsLate) {
    struct Case {
        const char* mml;
        double onset_ticks;
    };
    const Case cases[] = {
        {"o5 a1", 0}, {"sk8,20 o5 a1", 20}, {"sk8,5 o5 a1", 5}, {"sk1,20 o5 a1", 0}, {"sk8,0 o5 a1", 0},
        {"sk8,20 o5 a8 a2", 32},  // never on in the first note; late again in the next
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mml);
        const auto x = Channel(Render(std::string(SineVoice) + "A @1 V127 " + c.mml + "\n", 1.0), 0);
        size_t first = 0;
        while (first < x.size() && std::abs(x[first]) < 300) ++first;
        ASSERT_LT(first, x.size());
        EXPECT_NEAR(static_cast<double>(first) / Rate / TickSeconds, c.onset_ticks, 0.5);
    }
    // A late operator stays keyed through the note once on.
    EXPECT_GT(Rms(Channel(Render(std::string(SineVoice) + "A @1 V127 sk8,20 o5 a1\n", 1.5), 0, 0.5, 1.4)), 1000.0);
}

// sd and sdd on part C: each operator at its own pitch through channel 3's special mode.
// Operator 3 plays twice the frequency of operator 4.
TEST(SoundRender, SlotDetuneMovesItsOperatorsPitch) {
    const std::string voice =
        "@2 7 0  31 0 0 15 0 127 0 1 0 0  31 0 0 15 0 127 0 1 0 0  31 0 0 15 0 6 0 2 0 0  31 0 0 15 0 6 0 1 0 0\n";
    const double up = 440.0 * (0x410 + 40) / 0x410;
    struct Case {
        const char* name;
        const char* mml;
        double op3_hz, op4_hz;
    };
    const Case cases[] = {
        {"no slot detune", "C @2 V127 o5 a1", 880, 440},
        {"operator 3 up", "C @2 V127 sd4,40 o5 a1", 2 * up, 440},
        {"operator 4 up", "C @2 V127 sd8,40 o5 a1", 880, up},
        {"both up", "C @2 V127 sd12,40 o5 a1", 2 * up, up},
        {"by 20 twice", "C @2 V127 sd4,20 sdd4,20 o5 a1", 2 * up, 440},
        {"set back to 0", "C @2 V127 sd4,40 sd4,0 o5 a1", 880, 440},
        {"not on part A", "A @2 V127 sd4,40 o5 a1", 880, 440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto x = Channel(Render(voice + c.mml + "\n", 1.2), 0, 0.3, 1.1);
        EXPECT_GT(ShareAt(x, c.op3_hz), 0.2);
        EXPECT_GT(ShareAt(x, c.op4_hz), 0.2);
    }
}


// EX1 and MX1: the SSG envelope and the LFOs keep their speed in time when the tempo
// doubles (Timer-B 228: 28 counts a tick instead of 56); without them they run twice as fast.
TEST(SoundRender, SpeedModesStepByAFixedClock) {
    struct Case {
        const char* name;
        const char* mml;
        double db;  // fall of E0,0,8,0 (a level every 8 steps) over 0.52 s
    };
    const Case cases[] = {
        {"by the tick", "v15 E0,0,8,0 o5 a1", 12},
        {"by the tick, twice the ticks", "T228 v15 E0,0,8,0 o5 a1", 24},
        {"EX1, twice the ticks", "T228 EX1 v15 E0,0,8,0 o5 a1", 12},
        {"EX1 at Timer-B 200: nearly the tick", "EX1 v15 E0,0,8,0 o5 a1", 11},
        {"EX0 again", "T228 EX1 EX0 v15 E0,0,8,0 o5 a1", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Render(std::string("G ") + c.mml + "\n", 1.0);
        EXPECT_NEAR(Db(Rms(Channel(r, 0, 0.02, 0.1)), Rms(Channel(r, 0, 0.54, 0.62))), c.db, 1.6);
    }
    // A volume LFO, level by level against the same LFO at Timer-B 200.
    const std::string fm = std::string(SineVoice) + "A @1 V100 M0,1,4,8 *2 ";
    const auto levels = [&](const std::string& mml) { return TickLevels(Render(fm + mml + " o5 a1 a1\n", 1.2), 4, 46); };  // before T228's second note
    auto farthest = [&](const std::vector<double>& x, const std::vector<double>& reference) {
        double d = 0;
        for (size_t k = 0; k < x.size(); ++k) d = std::max(d, std::abs(x[k] - reference[k]));
        return d;
    };
    EXPECT_LT(farthest(levels("T228 MX1"), levels("MX1")), 3.5);  // a step of 3 dB apart at most
    EXPECT_GT(farthest(levels("T228"), levels("")), 9.0);
}

}  // namespace
}  // namespace kobri::standin::sound
