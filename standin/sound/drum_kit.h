// The samples of the chip's six rhythm sounds. PMD users keep recordings of them beside
// their music as 2608_BD.WAV, 2608_SD.WAV, 2608_TOP.WAV, 2608_HH.WAV, 2608_TOM.WAV and
// 2608_RIM.WAV; each one found in the given directories (names compared without case) is
// used, converted to the chip rate, and each one missing is replaced by a short synthesised
// stand-in of the same kind of sound.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "standin/sound/rhythm.h"

namespace kobri::standin::sound {

struct DrumKit {
    std::array<std::vector<int16_t>, RhythmSounds> samples;  // at the chip rate
    std::array<bool, RhythmSounds> from_file = {};
};

DrumKit LoadDrumKit(const std::vector<std::string>& directories);
// The first of `directories` holding a file called `name` (compared without case): its
// host path, or empty.
std::string FindSampleFile(const std::vector<std::string>& directories, const std::string& name);
// The synthesised stand-in of sound 0-5 (BD SD TOP HH TOM RIM).
std::vector<int16_t> SynthesisedDrum(int sound);
// A WAV file's PCM (8 or 16 bits, any channels and rate) as mono at `rate`; empty when it
// is not such a file.
std::vector<int16_t> ReadWavMono(const std::string& path, double rate);

}  // namespace kobri::standin::sound
