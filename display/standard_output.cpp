#include "display/standard_output.h"

#include <cstdint>

#include "platform/dos.h"

namespace kobri {

namespace {
std::string* g_capture = nullptr;
}

void WriteStandardOutput(std::string_view bytes) {
    if (g_capture) g_capture->append(bytes);
    uint16_t written = 0;
    platform::dos::Write(1, bytes.data(), static_cast<uint16_t>(bytes.size()), written);
}

void CaptureStandardOutput(std::string* capture) { g_capture = capture; }

}  // namespace kobri
