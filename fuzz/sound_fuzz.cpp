// The sequencer with the chip attached, on bytes nobody checked: whatever the stream holds,
// every command reaches the sound driver with its own argument bytes, voices are looked up
// inside the image only, and the chip renders every tick without reading out of bounds.
#include <cstdint>
#include <vector>

#include "standin/driver_core/sequencer.h"
#include "standin/sound/sound_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kobri::standin;
    static sound::DrumKit kit = sound::LoadDrumKit({});
    static sound::SoundDriver driver(kit);
    static Sequencer sequencer;
    static std::vector<int32_t> out;
    sequencer.SetSoundPort(&driver);
    sequencer.Start({data, size}, (size & 1) != 0);
    SoundMix mix;
    for (int i = 0; i < 120 && sequencer.playing(); ++i) {
        sequencer.Tick();
        mix.masked[static_cast<size_t>(i % 24)] = (i & 64) != 0;
        mix.fade_level = static_cast<uint8_t>(i / 8);
        mix.slow_steps = static_cast<uint32_t>(i % 5);  // the slow clock's 0-4 steps a tick
        driver.AfterTick(sequencer, mix);
        out.clear();
        driver.RenderChip(150'000, out);  // a few chip frames a tick
    }
    return 0;
}
