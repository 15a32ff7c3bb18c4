// The ADPCM samples of a tune: a .PPC file (PMD's ADPCM sample file, named by the tune's
// #PCMFile memo and found in the "PMD" directories). Its layout: a 30-byte text
// "ADPCM DATA for  PMD ver.4.4-  ", a word (the first free address), 256 pairs of words
// (start and stop address of sample n, in 32-byte units of the board's sample memory;
// 0, 0 for none), then the sample memory's contents from the lowest start address on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kobri::standin::sound {

struct PcmBank {
    std::string path;
    struct Sample {
        uint16_t start = 0, stop = 0;
    };
    std::array<Sample, 256> samples = {};
    uint32_t base = 0;          // byte address where `memory` goes
    std::vector<uint8_t> memory;
};

// Reads a .PPC file; nullopt when it is not one.
std::optional<PcmBank> ReadPpc(const std::string& path);

}  // namespace kobri::standin::sound
