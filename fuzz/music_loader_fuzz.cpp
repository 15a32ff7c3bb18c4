// The loader's check of a music file, and what a file that passes it does in the driver:
// loaded, played for a while, jumped about (1Ch), its memos looked up. Nothing may read
// outside the file or the segment, and every call must return.
//
// The work per input is bounded, so a run covers many inputs: fifty ticks or so, and the
// 1Ch run in slices as the resident driver takes it, given up after a few (its own bound
// of a whole pass of the tune is the unit tests' to show). The sequencer's target plays
// unchecked streams for longer.
#include <cstdint>
#include <vector>

#include "standin/driver_core/driver_core.h"
#include "standin/driver_core/music_image.h"

namespace {

// A tick costs most of an input's time (the driver compares every byte the programs can
// see, to wake them only for a change), so the ticks are few: about fifty in all.
constexpr int TicksBefore = 24;
constexpr int JumpSlices = 2;
constexpr uint32_t TicksPerSlice = 8;
constexpr int TicksAfter = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kobri::standin;
    const ImageCheck check = ValidateMusicImage({data, size});
    if (!check.ok) return 0;
    static std::vector<uint8_t> segment(kobri::layout::SegmentBytes);
    DriverCore core(segment.data(), 0x8000, {.board = static_cast<uint8_t>(size & 1 ? 4 : 1)});
    core.Install();
    if (!core.LoadMusic({data, size}, "FUZZ.M").ok) __builtin_trap();  // the check said yes
    for (int n = -2; n <= 8; ++n) (void)core.Memo(n);
    for (int i = 0; i < TicksBefore; ++i) core.Tick();
    // Forwards or back to the start, as the last byte says.
    const auto target = static_cast<uint16_t>(data[size - 1] % 8);
    std::optional<uint8_t> answer = core.BeginJump(target);
    for (int slice = 0; slice < JumpSlices && !answer; ++slice) {
        answer = core.StepJump(TicksPerSlice);
        core.Tick();  // the music goes on between the slices
    }
    core.EndJump();
    for (int i = 0; i < TicksAfter; ++i) core.Tick();
    return 0;
}
