/*
 * Passes bytes on to the platform's console output, first appending them to a string when a
 * capture is set.
 */
#include "display/standard_output.h"

#include "platform/console.h"

namespace kobri {

namespace {
std::string* g_capture = nullptr;
}

void WriteStandardOutput(std::string_view bytes) {
    if (g_capture) g_capture->append(bytes);
    platform::WriteStandardOutput(bytes);
}

void CaptureStandardOutput(std::string* capture) { g_capture = capture; }

}  // namespace kobri
