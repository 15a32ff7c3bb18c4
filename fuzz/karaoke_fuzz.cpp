// The karaoke reader over any bytes as a .KAR file: it is followed through a range of
// measures without crashing, the line to show is always 64 bytes with no half of a
// double-byte character at its end, and nothing the file holds reaches the screen outside
// row 11, columns 13 to 76 (no control byte moves the console's cursor).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "companion/lyrics.h"
#include "core/program_state.h"
#include "driver/polling.h"
#include "fuzz_world.h"
#include "platform/address_map.h"
#include "platform/dos_names.h"
#include "platform/pc98.h"
#include "roof/set_up.h"

namespace {

uint16_t Cell(int column, int row) {
    return kobri::platform::Pc().memory().ReadWord(kobri::address_map::TextCharSegment,
                                                 static_cast<uint16_t>((row * 80 + column) * 2));
}

bool InLyricLine(int column, int row) {
    return row == kobri::LyricRow && column >= kobri::LyricColumn &&
           column < kobri::LyricColumn + static_cast<int>(kobri::LyricBytes);
}

void CheckPending() {
    const auto& pending = kobri::lyrics.pending;
    if (pending.empty()) return;
    if (pending.size() != kobri::LyricBytes) std::abort();
    // Walked from the start, no character may begin on the last byte and need one more.
    for (size_t i = 0; i < pending.size(); ++i) {
        if (kobri::platform::dos::IsLeadByte(static_cast<uint8_t>(pending[i]))) {
            if (i + 1 == pending.size()) std::abort();
            ++i;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kobri::fuzz::World world;
    {
        std::ofstream out(world.root + "/SONG.KAR", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    kobri::ResetProgramState();
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column)
            kobri::platform::Pc().memory().WriteWord(kobri::address_map::TextCharSegment,
                                                       static_cast<uint16_t>((row * 80 + column) * 2), 0x0020);
    kobri::ResetLyrics();
    kobri::driverMirror.musicName = std::string_view("SONG.M");
    kobri::driverMirror.playing = true;
    kobri::LocateLyrics();
    if (!kobri::lyrics.open) std::abort();  // the file is there
    // Measures 0 to 300, each in steps through its ticks, a few passes at each.
    for (uint16_t measure = 0; measure <= 300; ++measure) {
        kobri::driverMirror.measure = measure;
        for (int tick = 0; tick < 96; tick += 24) {
            kobri::driverMirror.measurePosition = static_cast<uint8_t>(tick);
            for (int pass = 0; pass < 2; ++pass) {
                kobri::PumpLyrics();
                CheckPending();
            }
        }
    }
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column)
            if (!InLyricLine(column, row) && Cell(column, row) != 0x0020) std::abort();
    return 0;
}
