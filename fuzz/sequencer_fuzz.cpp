// The sequencer on bytes nobody checked: whatever the stream holds, a tick reads only
// inside the image and returns after a bounded number of commands per part.
#include <cstdint>

#include "standin/driver_core/sequencer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kobri::standin;
    static Sequencer sequencer;
    sequencer.Start({data, size}, (size & 1) != 0);
    for (int i = 0; i < 2000 && sequencer.playing(); ++i) sequencer.Tick();
    return 0;
}
