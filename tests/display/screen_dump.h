// Golden text-screen dumps. A dump shows each row three times: as readable text, as the
// run-length character words and as the run-length attribute words, so a diff points at
// the cell that changed.
//
// Regenerating: after a deliberate change of the screen, run
//     KOBRI_UPDATE_GOLDEN=1 build/tests/display_tests --gtest_filter='*Golden*'
// which rewrites tests/display/golden/*.txt; review the diff before committing it. On a
// mismatch the test writes what it saw beside the build as golden/NAME-ACTUAL.txt.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pc98.h"

namespace kobri::testing {

inline char CellGlyph(uint16_t cell) {
    const uint8_t low = cell & 0xFF;
    if (cell >> 8) return (low & 0x80) ? ']' : '[';
    switch (low) {
    case 0x95: return '-';
    case 0x96: return '|';
    case 0x90: case 0x92: case 0x93: case 0x9C: case 0x9D: case 0x9E: case 0x9F: return '+';
    default: return (low >= 0x20 && low < 0x7F) ? static_cast<char>(low) : '?';
    }
}

inline std::string RunLength(const uint16_t* words, int n) {
    std::ostringstream out;
    for (int i = 0; i < n;) {
        int j = i;
        while (j < n && words[j] == words[i]) ++j;
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, j - i > 1 ? " %04X*%d" : " %04X", words[i], j - i);
        out << buffer;
        i = j;
    }
    return out.str();
}

inline std::string DumpScreen(int rows) {
    std::ostringstream out;
    for (int y = 0; y < rows; ++y) {
        uint16_t chars[80], attrs[80];
        std::string text;
        for (int x = 0; x < 80; ++x) {
            chars[x] = platform::PeekWord(0xA000, static_cast<uint16_t>((y * 80 + x) * 2));
            attrs[x] = platform::PeekWord(0xA200, static_cast<uint16_t>((y * 80 + x) * 2));
            text += CellGlyph(chars[x]);
        }
        char label[16];
        std::snprintf(label, sizeof label, "row %02d", y);
        out << label << " text |" << text << "|\n";
        out << label << " char" << RunLength(chars, 80) << "\n";
        out << label << " attr" << RunLength(attrs, 80) << "\n";
    }
    return out.str();
}

inline void ExpectGolden(const std::string& name, const std::string& actual) {
    const std::filesystem::path golden = std::filesystem::path(KOBRI_SOURCE_DIR) / "tests/display/golden" / (name + ".txt");
    if (const char* update = std::getenv("KOBRI_UPDATE_GOLDEN"); update && *update == '1') {
        std::filesystem::create_directories(golden.parent_path());
        std::ofstream(golden, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(golden, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    if (expected.str() == actual) return;
    const std::filesystem::path dir = std::filesystem::path(KOBRI_BUILD_DIR) / "golden";
    std::filesystem::create_directories(dir);
    const std::filesystem::path written = dir / (name + "-ACTUAL.txt");
    std::ofstream(written, std::ios::binary) << actual;
    ADD_FAILURE() << "screen differs from " << golden << "; what was drawn is in " << written
                  << " (see screen_dump.h to regenerate)";
}

}  // namespace kobri::testing
