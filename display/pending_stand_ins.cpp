// Stand-ins for operations other folders own, so the display links and runs before they
// land: driver access (DetectPdr, GetMusicFileName, GetMemo) and IsZunoResident, written
// from their descriptions. Delete this file when the owners' versions are in.
#include <array>

#include "core/startup.h"
#include "driver/driver_access.h"
#include "platform/pc98.h"

namespace kobri {

namespace {

// Reads the zero-terminated text at ds:dx, at most `max` bytes, never past the segment.
template <size_t Max>
Text<Max> ReadText(uint16_t ds, uint16_t dx) {
    Text<Max> text;
    if (ds == 0 || dx == 0) return text;
    for (uint32_t at = dx; at < 0x10000 && text.size() < Max; ++at) {
        const char c = static_cast<char>(platform::PeekByte(ds, static_cast<uint16_t>(at)));
        if (c == 0) break;
        text.PushBack(c);
    }
    return text;
}

bool VectorShows(uint8_t vector, std::string_view signature, uint16_t skip) {
    const FarPointer handler = platform::Pc().GetVector(vector);
    if (handler.IsNull()) return false;
    for (size_t i = 0; i < signature.size(); ++i)
        if (platform::PeekByte(handler.segment, static_cast<uint16_t>(handler.offset + skip + i)) !=
            static_cast<uint8_t>(signature[i]))
            return false;
    return true;
}

}  // namespace

bool DetectPdr() { return VectorShows(0x63, "PDR", 2); }

// Without a driver behind vector 60h the call returns DS:DX = 0:0, which reads as none.
Text<12> GetMusicFileName() {
    RegisterBlock r;
    r.set_ah(0x21);
    platform::Intr(0x60, r);
    return ReadText<12>(r.ds, r.dx);
}

Text<255> GetMemo(int n) {
    RegisterBlock r;
    r.set_ah(0x1D);
    r.set_al(static_cast<uint8_t>(n));
    platform::Intr(0x60, r);
    Text<255> memo = ReadText<255>(r.ds, r.dx);
    if (memo.empty()) {
        if (n == 1) return Text<255>(GetMusicFileName().view());
        if (n == 2 || n == 3) return Text<255>("Unknown");
        return memo;
    }
    while (!memo.empty() && (memo[memo.size() - 1] == ' ' || memo[memo.size() - 1] == '\t'))
        memo.Truncate(memo.size() - 1);
    for (size_t tab = memo.view().find('\t'); tab != std::string_view::npos; tab = memo.view().find('\t')) {
        Text<255> expanded(memo.view().substr(0, tab));
        expanded.Append("        ");
        expanded.Append(memo.view().substr(tab + 1));
        memo = expanded.view();
    }
    return memo;
}

bool IsZunoResident() {
    // No DOS behind the vector (a bare test machine): no chain to walk.
    if (!platform::Pc().HasRoutine(platform::Pc().GetVector(0x21))) return false;
    uint8_t state = 0;
    RegisterBlock r;
    r.set_ah(0x30);
    platform::Intr(0x21, r);
    if (r.al() >= 5) {
        state = 0x0A;
        r = {};
        r.ax = 0x5802;
        platform::Intr(0x21, r);
        state |= r.al() & 1;
        r = {};
        r.ax = 0x5803;
        r.bx = 1;
        platform::Intr(0x21, r);
    }
    r = {};
    r.set_ah(0x52);
    platform::Intr(0x21, r);
    uint16_t segment = platform::PeekWord(r.es, static_cast<uint16_t>(r.bx - 2));
    bool found = false;
    // A sound chain ends at its "Z" block long before this bound; a broken one must not hang.
    for (int blocks = 0; blocks < 0x10000; ++blocks) {
        if (platform::PeekByte(segment, 0) == 'Z') break;
        if (platform::PeekWord(segment, 1) != 0) {
            constexpr std::array<uint8_t, 4> zuno = {'z', 'u', 'n', 'o'};
            bool match = true;
            for (uint16_t i = 0; i < zuno.size(); ++i)
                if (platform::PeekByte(segment, static_cast<uint16_t>(0x10 + i)) != zuno[i]) match = false;
            if (match) {
                found = true;
                break;
            }
        }
        segment = static_cast<uint16_t>(segment + platform::PeekWord(segment, 3) + 1);
    }
    if ((state & 0x0A) == 0x0A) {
        r = {};
        r.ax = 0x5803;
        r.bx = state & 1;
        platform::Intr(0x21, r);
    }
    return found;
}

}  // namespace kobri
