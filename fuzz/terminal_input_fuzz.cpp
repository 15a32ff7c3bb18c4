// Fuzz target: the terminal input decoder over arbitrary bytes, fed in pieces at moving
// times, with the invariants that hold for any input: the mouse stays on the screen and a
// pending sequence never outlives its timeout.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/host/terminal_decoder.h"

namespace {

class CheckingSink : public kobri::platform::HostInputSink {
public:
    void OnMouse(const kobri::platform::HostMouse& m) override {
        if (m.column < 0 || m.column > 79 || m.row < 0 || m.row > 24) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckingSink sink;
    kobri::platform::host::TerminalDecoder decoder(sink);
    uint64_t now = 0;
    size_t i = 0;
    while (i < size) {
        // First byte of each piece: its length and how much time passes before it.
        uint8_t control = data[i++];
        size_t length = control & 0x1F;
        now += (control >> 5) * 10'000;
        if (length > size - i) length = size - i;
        decoder.Feed(std::string_view(reinterpret_cast<const char*>(data + i), length), now);
        i += length;
    }
    now += 1'000'000;
    decoder.Advance(now);
    if (!decoder.in_paste() && decoder.NextDeadlineUs() != 0 && decoder.NextDeadlineUs() <= now) std::abort();
    return 0;
}
