// The built `pmp --vgm` on a tune of FM, SSG, rhythm and ADPCM parts: the file read back by
// a small VGM reader of the test's own and played through our chip sounds as `pmp --render`
// of the tune, sample for sample; its header, loop and GD3 tag are as the format has them;
// no key-on shares a sample with the key-off before it. The chip stream's queue, and the
// GD3 tag's texts from Shift-JIS.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "adpcm_samples.h"
#include "built_programs.h"
#include "host_tree.h"
#include "standin/driver_core/sequencer.h"
#include "standin/driver_core/timer_b.h"
#include "standin/sound/chip_stream.h"
#include "standin/sound/drum_kit.h"
#include "standin/sound/opna_registers.h"
#include "standin/sound/sound_driver.h"
#include "standin/sound/vgm_writer.h"
#include "standin/tunes/mml.h"

namespace kobri::standin::sound {
namespace {

using testing::Built;
using testing::Shell;

// An intro of 24 clocks, then a loop of 96: FM notes struck again and again (each key-on in
// the tick of the key-off before it), SSG, the rhythm and an ADPCM sample. At t100 (Timer-B
// 212) the whole tune first loops at tick 120, back to tick 24.
constexpr const char* Tune =
    "#Title テスト曲\n"
    "#Composer Composer Name\n"
    "#Arranger Arranger Name\n"
    "#Memo a memo\twith a tab\n"
    "#PCMFile TEST.PPC\n"
    "#Tempo 100\n"
    "@1 4 6  31 12 3 7 2 30 1 2 3 0  31 8 2 6 3 40 0 4 7 0  31 6 2 7 2 0 2 1 0 0  31 5 2 7 2 6 0 1 1 0\n"
    "A @1 V110 o5 l16 c c c c  L [ c c e e g g > c c < ]2\n"
    "B @1 V100 o3 l8 c e       L [ c c g g ]2\n"
    "G v12 o5 l8 e g           L [ e g > c < g ]2\n"
    "J V255 o5 l4 c            L [ c r ]2\n"
    "R0 b8 h8 s8 h8\n"
    "R1 b8 h8\n"
    "K R1                      L [ R0 ]2\n";
constexpr uint32_t LoopTick = 120, LoopStartTick = 24;

// The stream sample at which tick `k` of a tune at one Timer-B value starts.
uint64_t TickSample(uint32_t k, uint8_t timer_b) { return k * TimerBTickNs(timer_b) * StreamRateHz / 1'000'000'000ull; }

uint32_t Le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

// A VGM file as this test reads it: the header's fields, the writes with their samples, the
// ADPCM data block, where the loop offset falls in time and in the writes, and the GD3 texts.
struct Vgm {
    std::string error;  // empty: read
    uint32_t version = 0, ym2608_clock = 0, total = 0, loop_samples = 0;
    size_t eof = 0, gd3 = 0, data = 0, loop = 0;  // absolute offsets, 0 none
    std::vector<TimedWrite> writes;
    uint32_t rom_size = 0, adpcm_start = 0;
    std::vector<uint8_t> adpcm;
    uint64_t end = 0;                                  // the samples the commands wait
    std::optional<uint64_t> loop_sample;               // the time at the loop offset
    size_t loop_write = 0;                             // ... and the writes before it
    std::vector<std::u16string> texts;
};

Vgm ReadVgm(const std::string& f) {
    Vgm v;
    if (f.size() < 0x100 || f.compare(0, 4, "Vgm ") != 0) return v.error = "not a VGM file", v;
    v.eof = Le32(f, 0x04) + 4;
    v.version = Le32(f, 0x08);
    v.gd3 = Le32(f, 0x14) ? Le32(f, 0x14) + 0x14 : 0;
    v.total = Le32(f, 0x18);
    v.loop = Le32(f, 0x1C) ? Le32(f, 0x1C) + 0x1C : 0;
    v.loop_samples = Le32(f, 0x20);
    v.data = Le32(f, 0x34) + 0x34;
    v.ym2608_clock = Le32(f, 0x48);
    uint64_t at = 0;
    for (size_t p = v.data;;) {
        if (p == v.loop) v.loop_sample = at, v.loop_write = v.writes.size();
        if (p >= f.size()) return v.error = "no end command", v;
        const auto c = static_cast<uint8_t>(f[p]);
        auto byte = [&](size_t i) { return static_cast<uint8_t>(f[p + i]); };
        if (c == 0x56 || c == 0x57) {
            v.writes.push_back({at, static_cast<uint16_t>((c == 0x57 ? reg::SecondBank : 0) + byte(1)), byte(2)});
            p += 3;
        } else if (c == 0x61) {
            at += byte(1) | byte(2) << 8;
            p += 3;
        } else if (c == 0x62 || c == 0x63) {
            at += c == 0x62 ? 735 : 882;
            ++p;
        } else if (c >= 0x70 && c <= 0x7F) {
            at += c - 0x6F;
            ++p;
        } else if (c == 0x67) {
            if (byte(1) != 0x66 || byte(2) != 0x81) return v.error = "a data block of another chip", v;
            const uint32_t size = Le32(f, p + 3);
            v.rom_size = Le32(f, p + 7);
            v.adpcm_start = Le32(f, p + 11);
            v.adpcm.assign(f.begin() + static_cast<long>(p + 15), f.begin() + static_cast<long>(p + 7 + size));
            p += 7 + size;
        } else if (c == 0x66) {
            break;
        } else {
            return v.error = "command " + std::to_string(c), v;
        }
    }
    v.end = at;
    if (!v.gd3 || f.compare(v.gd3, 4, "Gd3 ") != 0 || Le32(f, v.gd3 + 4) != 0x100) return v.error = "no GD3 tag", v;
    if (v.gd3 + 12 + Le32(f, v.gd3 + 8) != f.size()) return v.error = "the GD3 length is not the tag's", v;
    std::u16string text;
    for (size_t p = v.gd3 + 12; p + 1 < f.size(); p += 2) {
        const auto c = static_cast<char16_t>(static_cast<uint8_t>(f[p]) | static_cast<uint8_t>(f[p + 1]) << 8);
        if (c) {
            text.push_back(c);
        } else {
            v.texts.push_back(text);
            text.clear();
        }
    }
    return v;
}

// The file's writes played through our chip at their samples, out at 48 kHz as a render.
std::vector<int16_t> Play(const Vgm& v, const std::vector<std::string>& drum_directories) {
    SoundDriver player(LoadDrumKit(drum_directories));
    if (!v.adpcm.empty()) player.chip().adpcm().LoadMemory(v.adpcm_start, v.adpcm);
    std::vector<int16_t> out;
    for (const TimedWrite& w : v.writes) {
        if (w.sample > player.stream().now()) player.RenderTo(w.sample, out);
        player.stream().WriteAt(w.sample, w.address, w.value);
    }
    player.RenderTo(v.total, out);
    player.FinishRender(out);
    return out;
}

class PmpVgm : public ::testing::Test {
protected:
    void SetUp() override {
        tree_.File("pcm/TEST.PPC", testing::PpcWithSine(1000, 0.2));
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(CompileMml(Tune, image, error)) << error;
        tree_.File("t.m", std::string(image.begin(), image.end()));
    }
    // `pmp` with the sample directory as PMD, on the tune; its exit code.
    int Pmp(const std::string& args) {
        const auto r = Shell("PMD=" + tree_.Path("pcm") + " " + Built("pmp") + " " + args + " " + tree_.Path("t.m"));
        EXPECT_EQ(r.out, "");
        return r.status;
    }
    Vgm Written(const std::string& seconds) {
        EXPECT_EQ(Pmp("--vgm " + tree_.Path("t.vgm") + seconds), 0);
        Vgm v = ReadVgm(tree_.Read("t.vgm"));
        EXPECT_EQ(v.error, "");
        return v;
    }
    testing::HostTree tree_;
};

TEST_F(PmpVgm, PlaysOnOurChipAsTheRenderSounds) {
    for (const std::string seconds : {"", " --seconds 2.5"}) {
        SCOPED_TRACE(seconds);
        const Vgm v = Written(seconds);
        ASSERT_EQ(Pmp("--render " + tree_.Path("t.wav") + seconds), 0);
        const std::string wav = tree_.Read("t.wav");
        ASSERT_GT(wav.size(), 44u);
        std::vector<int16_t> rendered((wav.size() - 44) / 2);
        std::memcpy(rendered.data(), wav.data() + 44, rendered.size() * 2);
        // Every source had its say: FM and rhythm keys, SSG levels, the sample started.
        auto wrote = [&](uint16_t address, auto&& pred) {
            return std::any_of(v.writes.begin(), v.writes.end(), [&](const TimedWrite& w) { return w.address == address && pred(w.value); });
        };
        EXPECT_TRUE(wrote(reg::KeyOnOff, [](uint8_t x) { return (x >> 4) != 0; }));
        EXPECT_TRUE(wrote(reg::RhythmKey, [](uint8_t x) { return x != 0 && x < 0x80; }));
        EXPECT_TRUE(wrote(reg::SsgLevel, [](uint8_t x) { return x != 0; }));
        EXPECT_TRUE(wrote(reg::AdpcmControl, [](uint8_t x) { return (x & 0x80) != 0; }));
        // The file's time is whole samples of 44.1 kHz; the render's last one, when its time
        // ends within a sample, lies beyond them.
        const std::vector<int16_t> played = Play(v, {tree_.Path("pcm")});
        ASSERT_LE(played.size(), rendered.size());
        ASSERT_GE(played.size() + 2, rendered.size());
        rendered.resize(played.size());
        EXPECT_TRUE(played == rendered);
    }
}

TEST_F(PmpVgm, HeaderLoopAndTagAsTheFormatHasThem) {
    const uint8_t tb = Sequencer::TimerBFromTempo(100);
    const uint64_t period = TickSample(LoopTick, tb) - TickSample(LoopStartTick, tb);
    struct Case {
        const char* seconds;
        uint64_t total;
        bool loops;
    };
    const Case cases[] = {
        {"", TickSample(LoopTick, tb), true},   // to the loop's end: the loop from its start
        {" --seconds 3", 3 * 44100, true},      // beyond: the last loop's length before the end
        {" --seconds 1", 44100, false},         // before the first pass ends: no loop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const Vgm v = Written(c.seconds);
        const std::string file = tree_.Read("t.vgm");
        EXPECT_EQ(v.version, 0x171u);
        EXPECT_EQ(v.ym2608_clock, 7987200u);
        EXPECT_EQ(v.eof, file.size());
        EXPECT_EQ(v.data, 0x100u);
        EXPECT_EQ(v.total, c.total);
        EXPECT_EQ(v.end, c.total);
        EXPECT_EQ(v.rom_size, 256u * 1024);
        EXPECT_EQ(v.adpcm_start, 0x26u * 32);
        EXPECT_EQ(v.adpcm.size(), testing::PpcWithSine(1000, 0.2).size() - 30 - 2 - 1024);
        if (!c.loops) {
            EXPECT_EQ(v.loop, 0u);
            EXPECT_EQ(v.loop_samples, 0u);
            continue;
        }
        ASSERT_TRUE(v.loop_sample);
        EXPECT_EQ(v.loop_samples, period);
        EXPECT_EQ(*v.loop_sample, c.total - period);
        // Only the driver's reset at the start comes before a loop at the tune's loop point:
        // the loop begins with the loop tick's first write.
        if (*c.seconds == 0) {
            ASSERT_LT(v.loop_write, v.writes.size());
            EXPECT_GE(v.writes[v.loop_write].sample, *v.loop_sample);
            EXPECT_LT(v.writes[v.loop_write - 1].sample, *v.loop_sample);
        }
        ASSERT_EQ(v.texts.size(), 11u);
        EXPECT_EQ(v.texts[0], u"テスト曲");
        EXPECT_EQ(v.texts[1], u"テスト曲");
        EXPECT_EQ(v.texts[4], u"NEC PC-98");
        EXPECT_EQ(v.texts[6], u"Composer Name");
        EXPECT_EQ(v.texts[7], u"Composer Name");
        EXPECT_EQ(v.texts[10], u"Arranger: Arranger Name\na memo with a tab");
    }
}

TEST_F(PmpVgm, NoKeyOnFallsInTheSampleOfTheKeyOffBeforeIt) {
    const Vgm v = Written("");
    std::array<std::optional<TimedWrite>, 6> last_key;
    int struck_again = 0;
    for (const TimedWrite& w : v.writes) {
        if (w.address != reg::KeyOnOff) continue;
        const int ch = reg::KeyChannel(w.value);
        ASSERT_GE(ch, 0);
        auto& last = last_key[static_cast<size_t>(ch)];
        if ((w.value >> 4) != 0 && last && (last->value >> 4) == 0 && last->sample > 0) {
            EXPECT_GT(w.sample, last->sample);
            struck_again += ChipFrameOf(w.sample) > ChipFrameOf(last->sample);
        }
        last = w;
    }
    EXPECT_EQ(struck_again, 19 + 9);  // every note of part A after the first, and of part B
    // Past the reset each write has a sample of its own.
    size_t shared = 0;
    for (size_t i = 1; i < v.writes.size(); ++i) shared += v.writes[i - 1].sample > 0 && v.writes[i].sample <= v.writes[i - 1].sample;
    EXPECT_EQ(shared, 0u);
}

// What a register already holds is not written again: past the reset, every write of a
// register that holds a value changes it, the acting ones aside; an F-number's bytes come
// as a pair, the high byte first and the low byte right after it, one of them new. On the
// test's tune and on the demo tune of many parts.
TEST_F(PmpVgm, NoWriteRepeatsWhatTheRegisterHolds) {
    const std::string looper = std::string(KOBRI_SOURCE_DIR) + "/demo/LOOPER.M";
    for (const std::string& args : {std::string(), " --seconds 20 " + looper}) {
        SCOPED_TRACE(args);
        ASSERT_EQ(Shell("PMD=" + tree_.Path("pcm") + " " + Built("pmp") + " --vgm " + tree_.Path("t.vgm") +
                        (args.empty() ? " " + tree_.Path("t.m") : args))
                      .status,
                  0);
        const Vgm v = ReadVgm(tree_.Read("t.vgm"));
        ASSERT_EQ(v.error, "");
        ASSERT_GT(v.writes.size(), 200u);
        // An F-number's register: its pair's other byte, and whether it is the high one.
        auto fnum = [](uint16_t a) -> std::optional<std::pair<uint16_t, bool>> {
            const uint16_t r = a & 0xFF;
            const bool extra = a < reg::SecondBank && r >= reg::ExtraFnumLow && r < reg::ExtraBlockFnumHigh + 3;
            if (!extra && !(r >= reg::FnumLow && r < reg::BlockFnumHigh + 3)) return std::nullopt;
            if ((r & 3) == 3) return std::nullopt;
            const bool high = (r & 4) != 0;
            return std::pair{static_cast<uint16_t>(high ? a - 4 : a + 4), high};
        };
        std::array<int, reg::End> held;
        held.fill(-1);
        size_t repeats = 0, acting = 0, pairs = 0;
        for (size_t i = 0; i < v.writes.size(); ++i) {
            const TimedWrite& w = v.writes[i];
            if (w.sample == 0) {
                held[w.address] = w.value;  // the reset's burst
                continue;
            }
            if (const auto pair = fnum(w.address)) {
                ASSERT_TRUE(pair->second) << "a low byte alone at write " << i;
                ASSERT_LT(i + 1, v.writes.size());
                const TimedWrite& low = v.writes[i + 1];
                ASSERT_EQ(low.address, pair->first) << "write " << i;
                EXPECT_TRUE(held[w.address] != w.value || held[low.address] != low.value) << "write " << i;
                held[w.address] = w.value;
                held[low.address] = low.value;
                ++pairs;
                ++i;
                continue;
            }
            if (reg::ActsWhenWritten(w.address)) ++acting;
            else repeats += held[w.address] == w.value;
            held[w.address] = w.value;
        }
        EXPECT_EQ(repeats, 0u);
        EXPECT_GT(acting, 50u);
        EXPECT_GT(pairs, 10u);
    }
}

TEST_F(PmpVgm, RefusesWhatItCannotWriteOrIsNotAsked) {
    struct Case {
        std::string args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"--vgm " + tree_.Path("none/t.vgm"), 1, "cannot be written"},
        {"--vgm " + tree_.Path("t.vgm") + " --render " + tree_.Path("t.wav"), 2, "usage"},
        {"--vgm " + tree_.Path("t.vgm") + " --seconds 0", 1, "--seconds wants"},
    };
    for (const Case& c : cases) {
        const auto r = Shell(Built("pmp") + " " + c.args + " " + tree_.Path("t.m"));
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
    }
    EXPECT_FALSE(tree_.Exists("t.vgm"));
}

TEST(ChipStream, WritesBeyondTheQueueReachTheChipInOrder) {
    Opna chip;
    ChipStream stream(chip);
    std::vector<TimedWrite> log;
    stream.SetLog(&log);
    const size_t n = 2 * ChipStream::Capacity + 5;
    for (size_t i = 0; i < n; ++i) stream.WriteThrough(reg::SsgLevel, static_cast<uint8_t>(i % 16));
    // Nothing rendered: each time the queue was full it went to the chip at once; the last
    // writes wait from the present time on, not behind all the others.
    EXPECT_EQ(stream.pending(), 5u);
    EXPECT_EQ(log.size(), n - 5);
    EXPECT_EQ(chip.Read(reg::SsgLevel), (n - 6) % 16);
    std::vector<int32_t> out(2 * stream.FramesTo(5));
    stream.Run(5, out.data());
    EXPECT_EQ(stream.pending(), 0u);
    ASSERT_EQ(log.size(), n);
    EXPECT_EQ(chip.Read(reg::SsgLevel), (n - 1) % 16);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(log[i].value, i % 16) << i;
}

TEST(Gd3Text, ShiftJisAsUtf16) {
    struct Case {
        const char* sjis;
        std::u16string text;
    };
    const Case cases[] = {
        {"Plain text", u"Plain text"},
        {"\x83\x65\x83\x58\x83\x67", u"テスト"},
        {"\xB1\xB2", u"\uFF71\uFF72"},     // half-width katakana
        {"a\tb\x1B[1m\x7F", u"a b [1m "},  // control bytes as blanks
        {"\x85\x40", u"\u3013"},           // a code CP932 does not know: the geta mark
        {"\xF0\x40", u"\uE000"},           // a user-defined one, as CP932 reads it
    };
    for (const Case& c : cases) EXPECT_EQ(Gd3Text(c.sjis), c.text) << c.sjis;
}

}  // namespace
}  // namespace kobri::standin::sound
