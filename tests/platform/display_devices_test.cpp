// The display devices: every port answers its contract (Reset, In, Out), the character
// generator's dot access and the CRT BIOS functions, the last-row byte.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/address_map.h"
#include "platform/pc98.h"
#include "platform/pc98_system.h"
#include "test_machine.h"

namespace kobri {
namespace {

using platform::CharGenerator;
using platform::GlyphPattern;

class DisplayDevicesTest : public testing::MachineTest {
protected:
    static GlyphPattern Ramp(uint8_t seed) {
        GlyphPattern p = {};
        for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
        return p;
    }
    // Reads a code's pattern through the dot-access ports.
    static GlyphPattern ReadThroughPorts(uint16_t jis) {
        GlyphPattern p = {};
        platform::Out(0x68, 0x0B);
        platform::Out(0xA1, static_cast<uint8_t>(jis & 0xFF));
        platform::Out(0xA3, static_cast<uint8_t>((jis >> 8) - 0x20));
        for (uint8_t r = 0; r < 16; ++r) {
            platform::Out(0xA5, r | 0x20);
            p[r * 2] = platform::In(0xA9);
            platform::Out(0xA5, r);
            p[r * 2 + 1] = platform::In(0xA9);
        }
        platform::Out(0x68, 0x0A);
        return p;
    }
};

// Every display device, every port it claims: an access goes to the device, Reset puts
// its registers back, and no access falls through to the open bus.
TEST_F(DisplayDevicesTest, EveryDeviceKeepsThePortContract) {
    struct Device {
        const char* name;
        platform::PortDevice* device;
        std::vector<uint16_t> ports;
    };
    const std::array<Device, 3> devices = {{
        {"character generator", &system().char_generator(), {0x68, 0xA1, 0xA3, 0xA5, 0xA9}},
        {"text GDC", &system().text_gdc(), {0x60}},
        {"graphics GDC", &system().graphics_gdc(), {0xA0, 0xA2}},
    }};
    auto& bus = system().machine().ports();
    for (const auto& d : devices) {
        d.device->Reset();
        const uint64_t stray = bus.UnclaimedAccesses();
        for (uint16_t port : d.ports) {
            bus.Out(port, 0x4B);
            (void)bus.In(port);
        }
        EXPECT_EQ(bus.UnclaimedAccesses(), stray) << d.name;
        d.device->Reset();
    }
    // After Reset: code access, no command, the text display running, nothing defined.
    EXPECT_FALSE(system().char_generator().DotAccess());
    EXPECT_EQ(system().graphics_gdc().command(), 0);
    EXPECT_EQ(system().graphics_gdc().parameter_count(), 0);
    EXPECT_EQ(system().graphics_gdc().display_area(), 0xC0);
    EXPECT_TRUE(system().text_gdc().DisplayOn());
    EXPECT_EQ(system().char_generator().Pattern(0x7621), GlyphPattern{});
    // Write-only ports read as open bus; a port next to them stays unclaimed.
    EXPECT_EQ(bus.In(0xA1), 0xFF);
    const uint64_t stray = bus.UnclaimedAccesses();
    (void)bus.In(0xA7);
    EXPECT_EQ(bus.UnclaimedAccesses(), stray + 1);
}

// Every device of the whole system, found by walking the bus, so that a device attached
// later is walked too: each is one the system names, each of its ports reaches it, and
// after Reset the same accesses read the same values.
TEST_F(DisplayDevicesTest, EveryDeviceOfTheSystemKeepsThePortContract) {
    auto& bus = system().machine().ports();
    std::map<platform::PortDevice*, std::vector<uint16_t>> found;
    for (uint32_t port = 0; port <= 0xFFFF; ++port)
        if (platform::PortDevice* d = bus.DeviceAt(static_cast<uint16_t>(port))) found[d].push_back(static_cast<uint16_t>(port));

    const std::map<platform::PortDevice*, std::string> named = {
        {&system().char_generator(), "character generator"},
        {&system().text_gdc(), "text GDC"},
        {&system().graphics_gdc(), "graphics GDC"},
        {&system().input().pic(), "interrupt controllers"},
        {&system().input().mouse(), "bus mouse"},
    };
    for (const auto& [device, name] : named) EXPECT_TRUE(found.count(device)) << name << " claims no port";
    for (const auto& [device, ports] : found) {
        ASSERT_TRUE(named.count(device)) << "a device the system does not name, on port " << std::hex << ports[0];
        const std::string& name = named.at(device);
        auto script = [&] {
            std::vector<uint8_t> reads;
            for (uint16_t port : ports) reads.push_back(bus.In(port));
            for (uint16_t port : ports) {
                bus.Out(port, 0x00);
                reads.push_back(bus.In(port));
            }
            return reads;
        };
        const uint64_t stray = bus.UnclaimedAccesses();
        device->Reset();
        const std::vector<uint8_t> first = script();
        device->Reset();
        EXPECT_EQ(script(), first) << name;
        device->Reset();
        EXPECT_EQ(bus.UnclaimedAccesses(), stray) << name;
    }
}

TEST_F(DisplayDevicesTest, TextGdcRetraceBitToggles) {
    const uint8_t a = platform::In(0x60), b = platform::In(0x60);
    EXPECT_NE(a & 0x20, b & 0x20);
    EXPECT_EQ(a & 0x04, 0x04);
}

TEST_F(DisplayDevicesTest, DotAccessReadsAndWritesUserPatterns) {
    auto& cg = system().char_generator();
    cg.DefinePattern(0x7621, Ramp(3));
    EXPECT_EQ(ReadThroughPorts(0x7621), Ramp(3));
    // Writing through the ports, the right half of row 15 of 777Eh.
    platform::Out(0xA1, 0x7E);
    platform::Out(0xA3, 0x57);
    platform::Out(0xA5, 15);
    platform::Out(0xA9, 0x5A);
    EXPECT_EQ((*cg.Pattern(0x777E))[31], 0x5A);
    // Other codes are the font's: they ignore writes.
    const GlyphPattern font = ReadThroughPorts(0x3441);
    cg.DefinePattern(0x3441, Ramp(9));
    platform::Out(0xA1, 0x41);
    platform::Out(0xA3, 0x14);
    platform::Out(0xA5, 3);
    platform::Out(0xA9, 0x5A);
    EXPECT_EQ(ReadThroughPorts(0x3441), font);
    EXPECT_FALSE(cg.Pattern(0x3441).has_value());
}

GlyphPattern FromHex(std::string_view hex) {
    GlyphPattern p = {};
    for (size_t i = 0; i < p.size() && i * 2 + 1 < hex.size(); ++i)
        p[i] = static_cast<uint8_t>(std::stoi(std::string(hex.substr(i * 2, 2)), nullptr, 16));
    return p;
}

// An 8 x 16 pattern as the ports give it: in the left half, the right half empty.
GlyphPattern LeftHalf(std::string_view hex) {
    GlyphPattern p = {};
    for (size_t r = 0; r < 16; ++r) p[r * 2] = static_cast<uint8_t>(std::stoi(std::string(hex.substr(r * 2, 2)), nullptr, 16));
    return p;
}

bool FontInstalled() {
    return std::ifstream("/usr/share/unifont/unifont.hex").good() &&
           std::ifstream("/usr/share/unifont/unifont_jp.hex").good();
}

// The font as the ports read it back: the code (as A3h/A1h select it, row byte high) and
// the pattern the font gives it.
TEST_F(DisplayDevicesTest, DotAccessReadsTheFont) {
    if (!FontInstalled()) GTEST_SKIP() << "the unifont package is not installed";
    struct Case {
        const char* what;
        uint16_t code;
        GlyphPattern pattern;
    };
    const Case cases[] = {
        {"ANK letter A", 0x2041, LeftHalf("0000000018242442427E424242420000")},
        {"ANK letter A in the half-width row", 0x2941, LeftHalf("0000000018242442427E424242420000")},
        {"half-width katakana a (B1h)", 0x20B1, LeftHalf("00007F01090A0A080808081010202000")},
        {"half-width katakana a in its row", 0x2A31, LeftHalf("00007F01090A0A080808081010202000")},
        {"graphic character 98h, a corner", 0x2098, LeftHalf("000000000000000F0808080808080808")},
        {"JIS kanji 3021h, its Japanese form",
         0x3021, FromHex("00003FFE0220022002201FFC12241224122412241FFC0220022002207FFF0000")},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadThroughPorts(c.code), c.pattern) << c.what;
    // A user-defined code: blank until defined, then what was defined.
    EXPECT_EQ(ReadThroughPorts(0x7655), GlyphPattern{}) << "user-defined code before its definition";
    system().char_generator().DefinePattern(0x7655, Ramp(5));
    EXPECT_EQ(ReadThroughPorts(0x7655), Ramp(5)) << "user-defined code after its definition";
    EXPECT_EQ(system().char_generator().JisPattern(0x7655), Ramp(5));
    EXPECT_EQ(system().char_generator().JisPattern(0x3021), cases[5].pattern);
}

// A code the font lacks, and every code when the files are missing, reads as a box.
TEST(CharFontTest, MissingGlyphsAreABox) {
    platform::CharGenerator missing;
    missing.SetFontDirectory("/nonexistent-font-dir");
    GlyphPattern ank_box = {};
    for (size_t r = 0; r < 16; ++r) ank_box[r * 2] = platform::CharFont::AnkBox[r];
    missing.Out(0x68, 0x0B);
    missing.Out(0xA1, 0x41);
    missing.Out(0xA3, 0x00);
    missing.Out(0xA5, 0x22);
    EXPECT_EQ(missing.In(0xA9), platform::CharFont::AnkBox[2]);
    EXPECT_EQ(missing.AnkPatternOf('A'), platform::CharFont::AnkBox);
    EXPECT_EQ(missing.JisPattern(0x3021), platform::CharFont::JisBox);
    EXPECT_NE(platform::CharFont::AnkBox, platform::AnkPattern{});

    if (!FontInstalled()) GTEST_SKIP() << "the unifont package is not installed";
    const platform::CharFont font = platform::CharFont::Load("/usr/share/unifont");
    EXPECT_TRUE(font.HasJis(0x3021));
    EXPECT_FALSE(font.HasJis(0x2F21));  // a row JIS leaves empty
    EXPECT_EQ(font.Jis(0x2F21), platform::CharFont::JisBox);
    EXPECT_TRUE(font.HasAnk('A'));
}

// A program that never reads a pattern never loads the font: the generator reads the
// files on its first pattern, and a directory set before then is the one it reads.
TEST(CharFontTest, TheFontIsReadOnFirstUse) {
    platform::CharGenerator cg;
    cg.SetFontDirectory("/nonexistent-font-dir");
    EXPECT_EQ(cg.AnkPatternOf('A'), platform::CharFont::AnkBox);
    cg.SetFontDirectory("/usr/share/unifont");  // too late: the first read settled it
    EXPECT_EQ(cg.AnkPatternOf('A'), platform::CharFont::AnkBox);
}

TEST_F(DisplayDevicesTest, ModeFlipFlopSwitchesKacMode) {
    auto& cg = system().char_generator();
    platform::Out(0x68, 0x0B);
    EXPECT_TRUE(cg.DotAccess());
    platform::Out(0x68, 0x09);
    EXPECT_TRUE(cg.FlipFlop(4));
    platform::Out(0x68, 0x08);
    EXPECT_FALSE(cg.FlipFlop(4));
    EXPECT_TRUE(cg.DotAccess());
    platform::Out(0x68, 0x0A);
    EXPECT_FALSE(cg.DotAccess());
}

TEST_F(DisplayDevicesTest, CrtBiosFunctions) {
    auto& memory = system().machine().memory();
    // A record at 2000:0100: the code word, then the pattern.
    memory.WriteWord(0x2000, 0x0100, 0x7640);
    const GlyphPattern p = Ramp(1);
    memory.Write(platform::Memory::Linear(0x2000, 0x0102), p.data(), 32);
    const uint64_t generation = system().char_generator().Generation();
    RegisterBlock r;
    r.ax = 0x1B01;
    platform::Intr(0x18, r);
    EXPECT_TRUE(system().char_generator().DotAccess());
    r = {};
    r.ax = 0x1A00;
    r.dx = 0x7640;
    r.bx = 0x2000;
    r.cx = 0x0100;
    platform::Intr(0x18, r);
    EXPECT_EQ(system().char_generator().Pattern(0x7640), p);
    EXPECT_NE(system().char_generator().Generation(), generation);
    r = {};
    r.ax = 0x1B00;
    platform::Intr(0x18, r);
    EXPECT_FALSE(system().char_generator().DotAccess());

    r = {};
    r.ax = 0x0D00;
    platform::Intr(0x18, r);
    EXPECT_FALSE(system().text_gdc().DisplayOn());
    r.ax = 0x0C00;
    platform::Intr(0x18, r);
    EXPECT_TRUE(system().text_gdc().DisplayOn());

    r = {};
    r.ax = 0x4200;
    r.cx = 0x8000;
    platform::Intr(0x18, r);
    EXPECT_EQ(system().graphics_gdc().display_area(), 0x80);
}

TEST_F(DisplayDevicesTest, GraphicsGdcKeepsCommandAndParameters) {
    platform::Out(0xA2, 0x4B);
    platform::Out(0xA0, 0x01);
    EXPECT_EQ(system().graphics_gdc().command(), 0x4B);
    EXPECT_EQ(system().graphics_gdc().parameter_count(), 1);
    EXPECT_EQ(system().graphics_gdc().parameter(0), 0x01);
}

class CrtBiosLastRowTest : public testing::MachineTest {};

TEST_F(CrtBiosLastRowTest, FollowsTheTextRows) {
    for (auto [rows, last] : std::array<std::pair<uint8_t, uint8_t>, 2>{{{25, 24}, {20, 19}}}) {
        Boot(testing::MachineOptions().Rows(rows));
        EXPECT_EQ(memory().ReadByte(0x0000, address_map::LastTextRowOffset), last);
        memory().WriteByte(0x0000, address_map::LastTextRowOffset, 0);
        system().crt_bios().Reset();
        EXPECT_EQ(memory().ReadByte(0x0000, address_map::LastTextRowOffset), last);
    }
}

}  // namespace
}  // namespace kobri

namespace kobri {
namespace {

// The renderer reads patterns from its own thread while the program defines them: every
// pattern it sees is one that was defined whole, never a mix of two.
TEST(CharGeneratorThreadsTest, ReadsNeverSeeATornPattern) {
    platform::CharGenerator cg;
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            GlyphPattern p;
            p.fill(static_cast<uint8_t>(i));
            cg.DefinePattern(0x7621, p);
        }
        done = true;
    });
    int torn = 0;
    while (!done) {
        const GlyphPattern p = *cg.Pattern(0x7621);
        for (uint8_t b : p) torn += b != p[0];
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace kobri
