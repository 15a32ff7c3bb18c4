// The built programs and sound: `pmp --render` writes the same WAV on every run, as long
// as asked, and refuses what it cannot play; the rhythm samples come from the "PMD"
// directories; `pmd --status` says how the driver is heard under each KOBRI_SOUND setting,
// and the music plays the same whichever it is.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "built_programs.h"
#include "platform/address_map.h"
#include "platform/driver_interface.h"
#include "platform/host/driver_client.h"
#include "platform/machine.h"
#include "standin/sound/drum_kit.h"
#include "standin/sound/opna.h"
#include "standin/sound/render.h"
#include "standin/tunes/mml.h"
#include "test_machine.h"

namespace kobri {
namespace {

using testing::Built;
using testing::Demo;
using testing::Shell;
using testing::ShellRun;

// Puts four bytes together, low byte first, whatever the host's own order. Each char goes through
// uint8_t because a signed char of 80h or more would otherwise spread its sign over the higher
// bytes. The bytes 80 BB 00 00 give BB80h, which is 48000. The caller makes sure that at + 3 is
// inside the string.
uint32_t Le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST(PmpRender, WritesTheSameWavOnEveryRunForTheSecondsAsked) {
    testing::HostTree tree;
    const std::string a = tree.Path("a.wav"), b = tree.Path("b.wav");
    ASSERT_EQ(Shell(Built("pmp") + " --render " + a + " --seconds 2.5 " + Demo("OPENING.M")).status, 0);
    ASSERT_EQ(Shell(Built("pmp") + " --RENDER=" + b + " --SECONDS=2.5 " + Demo("OPENING.M")).status, 0);
    const std::string wav = tree.Read("a.wav");
    EXPECT_EQ(wav, tree.Read("b.wav"));
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(wav, 24), 48000u);
    EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
    EXPECT_EQ(Le32(wav, 40) / 4, 2.5 * 48000);  // exactly the frames of 2.5 s
}

TEST(PmpRender, RefusesWhatItCannotPlayOrWrite) {
    testing::HostTree tree;
    tree.File("bad.m", "not a tune");
    tree.Dir("dir");
    struct Case {
        std::string args;
        int code;
        const char* says;
    };
    // Exit status 1 goes with a tune, length or output that is refused, 2 with a command line that
    // is incomplete: --render without a tune, or --seconds without --render. The lengths 0 and 601
    // lie just outside the accepted range.
    const Case cases[] = {
        {"--render " + tree.Path("o.wav") + " " + tree.Path("none.m"), 1, "no such file"},
        {"--render " + tree.Path("o.wav") + " " + tree.Path("bad.m"), 1, "bad.m"},
        {"--render " + tree.Path("o.wav") + " " + tree.Path("dir"), 1, "not a regular file"},
        {"--render " + tree.Path("o.wav") + " --seconds 0 " + Demo("SAKURA.M"), 1,
         "--seconds wants a number of seconds above 0, at most 600"},
        {"--render " + tree.Path("o.wav") + " --seconds 601 " + Demo("SAKURA.M"), 1, "above 0, at most 600"},
        {"--render " + tree.Path("o.wav") + " --seconds x " + Demo("SAKURA.M"), 1, "--seconds"},
        {"--render " + tree.Path("dir") + " " + Demo("SAKURA.M"), 1, "cannot be written"},
        {"--render " + tree.Path("o.wav"), 2, "usage"},
        {"--seconds 3 " + Demo("SAKURA.M"), 2, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ShellRun o = Shell(Built("pmp") + " " + c.args);
        EXPECT_EQ(o.status, c.code) << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
    }
    // The cases that name o.wav share one path, so this single check after the loop shows that
    // none of them left a file behind.
    EXPECT_FALSE(tree.Exists("o.wav"));
}

// The most memory `pmp --render` held for a render of `seconds` of SAKURA, in KiB.
long RenderPeakKib(const std::string& out, const char* seconds) {
    const std::string pmp = Built("pmp"), tune = Demo("SAKURA.M");
    const pid_t pid = fork();
    if (pid == 0) {
        execl(pmp.c_str(), pmp.c_str(), "--render", out.c_str(), "--seconds", seconds, tune.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// The WAV goes out as it is made: ten times the length takes no more memory (held whole,
// 60 s more would take 11 MiB more).
TEST(PmpRender, TakesNoMoreMemoryForALongerRender) {
    testing::HostTree tree;
    const long short_kib = RenderPeakKib(tree.Path("short.wav"), "6");
    const long long_kib = RenderPeakKib(tree.Path("long.wav"), "66");
    ASSERT_GT(short_kib, 0);
    ASSERT_GT(long_kib, 0);
    EXPECT_LT(long_kib - short_kib, 1024) << short_kib << " KiB for 6 s, " << long_kib << " KiB for 66 s";
    const std::string wav = tree.Read("long.wav");
    EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
    EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
    EXPECT_NEAR(static_cast<double>(Le32(wav, 40)) / 4, 66 * 48000, 100);
}

// A bass drum recording found in a PMD directory (a DOS path through the drive table,
// its name in any case) replaces the stand-in; the other sounds stay synthesised.
TEST(DrumKit, TakesTheUsersSamplesFromThePmdDirectories) {
    testing::HostTree tree;
    // The RIFF length is four dots instead of a number, so the test relies on the loader not
    // checking it.
    std::string wav = "RIFF....WAVEfmt ";
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) wav.push_back(static_cast<char>(v >> (8 * i))); };
    // The format chunk: 16 bytes long, PCM, one channel, 44100 frames a second, 88200 bytes a
    // second, 2 bytes a frame, 16 bits a sample.
    put32(16);
    put16(1);
    put16(1);
    put32(44100);
    put32(88200);
    put16(2);
    put16(16);
    wav += "data";
    // 8820 bytes, which has to match the 4410 two-byte samples written next.
    put32(44100 * 2 / 10);
    // The sine goes through int16_t first, since converting a negative double straight to an
    // unsigned type is undefined.
    for (int i = 0; i < 4410; ++i) put16(static_cast<uint16_t>(static_cast<int16_t>(10000 * std::sin(i * 0.05))));
    tree.File("drums/2608_bd.wav", wav);
    setenv("PMD", "D:\\DRUMS", 1);
    setenv("KOBRI_DRIVES", ("D=" + tree.root()).c_str(), 1);
    const auto dirs = standin::sound::PmdDirectories();
    // Both variables are cleared before the first assertion that could leave the test, so they
    // don't reach later tests in this process. LoadDrumKit therefore works from the directories
    // already found.
    unsetenv("PMD");
    unsetenv("KOBRI_DRIVES");
    ASSERT_EQ(dirs.size(), 1u);
    const auto kit = standin::sound::LoadDrumKit(dirs);
    EXPECT_TRUE(kit.from_file[0]);
    for (int s = 1; s < standin::sound::RhythmSounds; ++s) EXPECT_FALSE(kit.from_file[static_cast<size_t>(s)]);
    // 0.1 s of 44.1 kHz at the chip's rate.
    EXPECT_NEAR(static_cast<double>(kit.samples[0].size()), 0.1 * standin::sound::ChipRateHz, 3);
    EXPECT_EQ(kit.samples[1], standin::sound::SynthesisedDrum(1));
}

class PmdSound : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::MachineOptions().Bare(); }
    testing::ResidentPmd pmd_;  // its machine directory; the driver removed at the end
    // Put in front of each shell command so that the separate programs share one machine
    // directory. It is initialised from pmd_, so it must stay declared after it.
    const std::string env_ = pmd_.env();
};

TEST_F(PmdSound, StatusSaysHowTheDriverIsHeardAndTheMusicPlaysEitherWay) {
    struct Case {
        const char* setting;
        const char* says;
        bool said_at_install;  // a setting that names no output is said when pmd installs
        const char* install_line;  // how it will be heard, the one line of the install
    };
    const Case cases[] = {
        {"off", "pmd: sound off (KOBRI_SOUND=off)", false, "pmd: sound off: playing silently (KOBRI_SOUND=off)\n"},
        {"bogus", "pmd: sound none (KOBRI_SOUND=bogus is not a known output)", true,
         "pmd: no sound device: playing silently (KOBRI_SOUND=bogus is not a known output)\n"},
        {"alsa:no-such-device", "pmd: sound none (ALSA: ", false, "pmd: no sound device: playing silently (ALSA: "},
        {"alsa:null", "pmd: sound ALSA null, latency ", false, "pmd: sound: ALSA null, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const std::string pmd = env_ + "KOBRI_SOUND=" + c.setting + " " + Built("pmd");
        const ShellRun install = Shell(pmd);
        ASSERT_EQ(install.status, 0);
        EXPECT_EQ(install.out.find("KOBRI_SOUND=" + std::string(c.setting) + " is not a known output") !=
                      std::string::npos,
                  c.said_at_install)
            << install.out;
        const std::string said = install.out.substr(std::min(install.out.find("pmd: s"), install.out.find("pmd: no")));
        if (said.find("ALSA: not built in") == std::string::npos) {
            EXPECT_EQ(said.rfind(c.install_line, 0), 0u) << install.out;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line: " << install.out;
            // Heard: the latency the output reports once it has played.
            if (std::string(c.setting) == "alsa:null") {
                EXPECT_NE(said.find(" ms\n"), std::string::npos) << said;
            }
        }
        ASSERT_EQ(Shell(env_ + Built("pmp") + " " + Demo("LOOPER.M")).status, 0);
        const ShellRun status = Shell(env_ + Built("pmd") + " --status");
        if (std::string(c.setting).rfind("alsa", 0) == 0 && status.out.find("ALSA: not built in") != std::string::npos) {
            Shell(env_ + Built("pmd") + " --remove");
            continue;
        }
        EXPECT_NE(status.out.find(c.says), std::string::npos) << status.out;
        // The music goes on: the position in the measure moves.
        auto measure_line = [&] {
            const std::string t = Shell(env_ + Built("pmp") + " --status").out;
            const size_t at = t.find("Measure  : ");
            return at == std::string::npos ? std::string() : t.substr(at);
        };
        const std::string first = measure_line();
        std::string later = first;
        for (int i = 0; i < 200 && later == first; ++i) {
            usleep(10000);
            later = measure_line();
        }
        EXPECT_FALSE(first.empty());
        EXPECT_NE(later, first);
        EXPECT_NE(Shell(env_ + Built("pmp") + " --status").out.find("State    : Play"), std::string::npos);
        ASSERT_EQ(Shell(env_ + Built("pmd") + " --remove").status, 0);
    }
}

// A tune's own F n in the resident driver, heard or not: the fade level the program reads
// (the work area and function 08h) rises from 0, and at FFh the music stops.
TEST_F(PmdSound, AFadeCommandOfTheTuneFadesTheResidentDriver) {
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(standin::CompileMml("G v15 o5 l4 c c F32 L c d e f\n", image, error)) << error;
    const std::string tune = pmd_.tree().Path("FADE.M");
    // The tune goes through a file because pmp runs as a process of its own and is given a path.
    std::FILE* f = std::fopen(tune.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    for (const char* setting : {"off", "alsa:null"}) {
        SCOPED_TRACE(setting);
        ASSERT_EQ(Shell(env_ + "KOBRI_SOUND=" + setting + " " + Built("pmd")).status, 0);
        platform::Settings settings;
        // Points this process at the same machine directory as the shell commands. The driver is
        // installed before the attach, so that the client finds it resident.
        settings.machine_dir = pmd_.dir();
        Boot(testing::MachineOptions().Bare().Host());
        platform::Machine& machine = this->machine();
        auto driver = platform::AttachHostDriver(machine, settings);
        ASSERT_TRUE(driver->resident());
        ASSERT_EQ(Shell(env_ + Built("pmp") + " " + tune).status, 0);
        auto fade_level = [&] {
            return machine.memory().ReadByte(address_map::DriverSegment, layout::DriverWorkBase + layout::work::FadeLevel);
        };
        auto asked = [&] {
            RegisterBlock r;
            r.set_ah(0x08);
            machine.Intr(0x60, r);
            return r.al();
        };
        // The level may never fall between polls, and rising needs a value strictly between 0 and
        // FFh, so a jump straight to the end doesn't count as a fade.
        bool rising = false, stopped = false;
        uint8_t seen = 0;
        for (int i = 0; i < 1000 && !stopped; ++i) {  // two quarter notes, then 32 ticks: under a second
            usleep(5000);
            const uint8_t level = fade_level();
            EXPECT_GE(level, seen);
            seen = level;
            // Function 08h is asked after the byte was read and the fade may have moved on in
            // between, hence >= and not ==: 40h read and then 42h answered is fine.
            rising = rising || (level > 0 && level < 0xFF && asked() >= level);
            stopped = Shell(env_ + Built("pmp") + " --status").out.find("State    : Stop") != std::string::npos;
        }
        EXPECT_TRUE(rising);
        EXPECT_TRUE(stopped);
        EXPECT_EQ(fade_level(), 0xFF);
        // The client lets go of the driver before pmd removes it, and the next setting attaches
        // afresh.
        driver.reset();
        ASSERT_EQ(Shell(env_ + Built("pmd") + " --remove").status, 0);
    }
}

}  // namespace
}  // namespace kobri
