/*
 * Loads a .PPC file whole, checks its length and signature, decodes the 256 little-endian address
 * pairs and keeps what follows as the sample memory's contents.
 */
#include "standin/sound/pcm_bank.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "standin/sound/adpcm.h"

namespace kobri::standin::sound {

namespace {
constexpr char Signature[] = "ADPCM DATA for  PMD ver.4.4-  ";
constexpr size_t SignatureBytes = 30;
constexpr size_t HeaderBytes = SignatureBytes + 2 + 256 * 4;
}  // namespace

std::optional<PcmBank> ReadPpc(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> file;
    file.reserve(HeaderBytes);
    // Never more than the header and the sample memory.
    for (int c; file.size() < HeaderBytes + AdpcmMemoryBytes && (c = in.get()) != EOF;) file.push_back(static_cast<uint8_t>(c));
    if (file.size() < HeaderBytes || std::memcmp(file.data(), Signature, SignatureBytes) != 0) return std::nullopt;
    PcmBank bank;
    bank.path = path;
    uint32_t lowest = 0xFFFF;
    for (size_t n = 0; n < 256; ++n) {
        const uint8_t* p = &file[SignatureBytes + 2 + 4 * n];
        bank.samples[n] = {static_cast<uint16_t>(p[0] | p[1] << 8), static_cast<uint16_t>(p[2] | p[3] << 8)};
        // An unused entry, 0 and 0, must not pull the base down to 0.
        if (bank.samples[n].stop > bank.samples[n].start || bank.samples[n].start != 0)
            lowest = std::min<uint32_t>(lowest, bank.samples[n].start);
    }
    // Addresses count 32-byte units: a lowest start of 0x40 gives byte 2048. 0xFFFF left over
    // means no entry lowered it.
    bank.base = lowest == 0xFFFF ? 0 : lowest * 32;
    bank.memory.assign(file.begin() + static_cast<std::ptrdiff_t>(HeaderBytes), file.end());
    // Trims contents that would run past the sample memory; the inner min keeps the subtraction
    // from wrapping when the base itself lies beyond the end.
    if (bank.base + bank.memory.size() > AdpcmMemoryBytes) bank.memory.resize(AdpcmMemoryBytes - std::min(bank.base, AdpcmMemoryBytes));
    return bank;
}

}  // namespace kobri::standin::sound
