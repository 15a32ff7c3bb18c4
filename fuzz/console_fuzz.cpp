// The console over any bytes a program (or a memo text from driver memory) can write:
// what reaches the host is valid UTF-8 with no control byte but CR, LF, TAB and BS and no
// escape but the console's own colour form, and it does not depend on how the bytes were
// split into writes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace {

bool ValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 0x06 ? 2 : (b >> 4) == 0x0E ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

bool OnlyOwnEscapesAndControls(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<uint8_t>(s[i]);
        if (b == 0x1B) {
            if (i + 1 >= s.size() || s[i + 1] != '[') return false;
            size_t k = i + 2;
            while (k < s.size() && ((s[k] >= '0' && s[k] <= '9') || s[k] == ';')) ++k;
            if (k >= s.size() || s[k] != 'm') return false;
            i = k;
        } else if ((b < 0x20 && b != '\r' && b != '\n' && b != '\t' && b != '\b') || b == 0x7F) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string whole, pieces;
    {
        kobri::platform::Console console([&](std::string_view s) { whole.append(s); });
        console.Write(bytes);
    }
    {
        kobri::platform::Console console([&](std::string_view s) { pieces.append(s); });
        for (char c : bytes) console.Write(std::string_view(&c, 1));
    }
    if (whole != pieces || !ValidUtf8(whole) || !OnlyOwnEscapesAndControls(whole)) std::abort();
    return 0;
}
