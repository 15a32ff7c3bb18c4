// The program's standard output as the display uses it (cursor placement, memo
// lines): the program-wide helper, platform::WriteStandardOutput, with a
// capture a test may ask for.
#pragma once

#include <string>
#include <string_view>

namespace kobri {

void WriteStandardOutput(std::string_view bytes);

// Tests: every byte written is appended to `capture` until it is reset with nullptr.
void CaptureStandardOutput(std::string* capture);

}  // namespace kobri
