// The program's standard output as the display Parts use it (cursor placement, memo
// lines). A stop-gap until the program-wide helper lands: it goes to DOS handle 1, and a
// test may capture what was written.
#pragma once

#include <string>
#include <string_view>

namespace kobri {

void WriteStandardOutput(std::string_view bytes);

// Tests: every byte written is appended to `capture` until it is reset with nullptr.
void CaptureStandardOutput(std::string* capture);

}  // namespace kobri
