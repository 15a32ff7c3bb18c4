// terminal_probe: the terminal back end on its own, for the end-to-end tests and for
// trying it by hand. It takes the screen as KOBRI's start-up does, draws a framed test
// card into the text planes (graphic characters, colours, double-width Japanese, a
// user-defined glyph), and shows every key and mouse event it gets. ESC ends it the way
// KOBRI's shutdown does: the screen is handed back and a last line goes to the normal screen.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "../../support/host_events.h"
#include "core/program_state.h"
#include "display/play_state.h"
#include "display/standard_output.h"
#include "display/status_panel.h"
#include "display/text_screen.h"
#include "platform/address_map.h"
#include "platform/console.h"
#include "platform/host/host_program.h"
#include "platform/host/host_terminal.h"
#include "platform/host/terminal_back_end.h"
#include "platform/machine.h"
#include "platform/pc98_system.h"
#include "roof/set_up.h"

using namespace kobri::platform;

namespace {

class ProbeDevices : public HostInputSink {
public:
    void OnKey(const HostKey& k) override { Push(kobri::testing::DescribeKey(k)); }
    void OnShiftState(uint8_t s) override { Push(kobri::testing::DescribeShift(s)); }
    void OnMouse(const HostMouse& m) override { Push(kobri::testing::DescribeMouse(m)); }
    void OnReleaseAll() override { Push("release all"); }

    bool Pop(std::string& line, bool& esc) {
        std::lock_guard lock(mutex_);
        if (lines_.empty()) return false;
        line = lines_.front();
        lines_.pop_front();
        esc = line.rfind("key 00 1B", 0) == 0;
        return true;
    }

private:
    void Push(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::deque<std::string> lines_;
};

class ProbeGlyphs : public host::GlyphSource {
public:
    bool ReadGlyph(uint16_t jis, host::GlyphPattern& p) const override {
        if (jis != 0x7621) return false;
        for (int y = 0; y < 16; ++y) {
            p[2 * y] = 0xFF;                     // left half full
            p[2 * y + 1] = y < 8 ? 0xFF : 0x00;  // right half: upper half
        }
        return true;
    }
};

void Poke(Machine& m, int x, int y, uint16_t word, uint16_t attr) {
    auto offset = static_cast<uint16_t>((y * 80 + x) * 2);
    m.memory().WriteWord(kobri::address_map::TextCharSegment, offset, word);
    m.memory().WriteWord(kobri::address_map::TextAttrSegment, offset, attr);
}

void DrawCard(Machine& m, int rows) {
    constexpr uint16_t Cyan = 0x04A1, Yellow = 0x04C1;
    for (int x = 0; x < 80; ++x) {
        Poke(m, x, 0, x == 0 ? 0x9C : x == 79 ? 0x9D : 0x95, Cyan);
        Poke(m, x, rows - 1, x == 0 ? 0x9E : x == 79 ? 0x9F : 0x95, Cyan);
    }
    for (int y = 1; y < rows - 1; ++y) {
        Poke(m, 0, y, 0x96, Cyan);
        Poke(m, 79, y, 0x96, Cyan);
    }
    const char* title = " terminal probe ";
    for (int i = 0; title[i]; ++i) Poke(m, 12 + i, 0, static_cast<uint8_t>(title[i]), Yellow);
    Poke(m, 2, 3, 0x2156, 0x04E1);  // user-defined 7621h, both halves
    Poke(m, 3, 3, 0x21D6, 0x04E1);
    for (int i = 0; i < 8; ++i) Poke(m, 6 + i, 3, 0x80 + i, 0x0481);  // meter bars, green
}

}  // namespace

// The program's own status panel, drawn by the display's operations on a host system.
// With `faces`, the faces and key glyphs of the level meters too, as the meters draw them.
int ShowPanel(bool faces) {
    Pc98System system(MachineMode::Host, SettingsFromEnvironment());
    SetCurrentSystem(&system);
    host::TerminalSession terminal(system);
    {
        kobri::ResetProgramState();
        kobri::SetUpScreen();
        kobri::DrawStatusPanel();
        kobri::UpdatePlayState(0x7FFF);
        kobri::DrawFunctionKeyLabels(false);
        if (faces) {
            constexpr uint16_t Codes[] = {0x7621, 0x7622, 0x7623, 0x762A, 0x762B, 0x762C,
                                          0x762D, 0x7660, 0x7663, 0x7659, 0x765C, 0x765D};
            for (int i = 0; i < 11; ++i)
                kobri::PutCell(static_cast<uint16_t>(46 + 3 * i), 4, 0x04E1, Codes[i]);
            for (int i = 0; i < 20; ++i)
                kobri::PutCell(static_cast<uint16_t>(2 + i * 2), 1, 0x04E1,
                               static_cast<uint16_t>(0x7630 + i));
        }
        while (!system.machine().HostQuitRequested()) system.machine().Idle();
        kobri::WriteStandardOutput(
            "\x1b"
            "1"
            "\x1b"
            "3"
            "\x1b[>1l\x1b[>5l\x1b[2J\r\n");
    }
    SetCurrentSystem(nullptr);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--panel") return ShowPanel(false);
    if (argc > 1 && std::string(argv[1]) == "--faces") return ShowPanel(true);
    if (const char* pid_file = std::getenv("TERMINAL_PROBE_PID_FILE")) {
        if (FILE* f = std::fopen(pid_file, "w")) {
            std::fprintf(f, "%d\n", static_cast<int>(getpid()));
            std::fclose(f);
        }
    }
    const int rows = 25;
    Machine machine(MachineMode::Host);
    Console console([](std::string_view s) { (void)!::write(1, s.data(), s.size()); }, &machine, rows);
    ProbeDevices devices;
    ProbeGlyphs glyphs;
    host::TerminalBackEnd back_end(machine, console, devices, &glyphs, rows);
    console.Write("probe: before start-up\r\n");
    if (!back_end.Start()) {
        std::fprintf(stderr, "terminal_probe: standard input and output must be a terminal\n");
        return 1;
    }
    console.Write("probe: on the normal screen\r\n");
    console.Write(
        "\x1b"
        "2"
        "\x1b"
        "0"
        "\x1b[>1h\x1b[>5h\x1b[2J\r\n");
    DrawCard(machine, rows);
    console.Write(
        "\x1b[3;3H\x1b[36m\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8e\x9a\x1b[m");  // NIHONGO NO MOJI
    console.Write("\x1b[5;3Hready");
    int line = 0;
    for (;;) {
        std::string event;
        bool esc = false;
        while (devices.Pop(event, esc)) {
            char text[96];
            std::snprintf(text, sizeof text, "\x1b[%d;3H%-40s", 7 + line, event.c_str());
            console.Write(text);
            line = (line + 1) % 15;
            if (esc) break;
        }
        if (esc || machine.HostQuitRequested()) break;
        machine.Idle();
    }
    console.Write(
        "\x1b"
        "1"
        "\x1b"
        "3"
        "\x1b[>1l\x1b[>5l\x1b[2J\r\n");
    console.Write(machine.HostQuitRequested() ? "probe: host quit\r\n" : "probe: bye\r\n");
    back_end.Stop();
    return 0;
}
