// The loader's check of a music file, and what a file that passes it does in the driver:
// loaded, played for a while, jumped about (1Ch), its memos looked up. Nothing may read
// outside the file or the segment, and every call must return.
#include <cstdint>
#include <vector>

#include "standin/driver_core/driver_core.h"
#include "standin/driver_core/music_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kobri::standin;
    const ImageCheck check = ValidateMusicImage({data, size});
    if (!check.ok) return 0;
    static std::vector<uint8_t> segment(kobri::layout::SegmentBytes);
    DriverCore core(segment.data(), 0x8000, {.board = static_cast<uint8_t>(size & 1 ? 4 : 1)});
    core.Install();
    if (!core.LoadMusic({data, size}, "FUZZ.M").ok) __builtin_trap();  // the check said yes
    kobri::RegisterBlock r;
    for (int n = -2; n <= 8; ++n) (void)core.Memo(n);
    for (int i = 0; i < 3000; ++i) core.Tick();
    r.set_ah(0x1C);
    r.dx = 3;
    core.Request(r);
    for (int i = 0; i < 500; ++i) core.Tick();
    return 0;
}
