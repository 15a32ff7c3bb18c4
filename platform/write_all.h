// Writing a whole byte string to a host descriptor: a write may take only part of it, or
// be interrupted by a signal before it takes any. Async-signal-safe (write(2) alone), for
// the terminal's restore in a signal handler.
#pragma once

#include <cstddef>
#include <string_view>

namespace kobri::platform {

// What a full buffer of a non-blocking descriptor (EAGAIN) means: a failure, or a wait
// for room (the terminal's last bytes, which must get out).
enum class WhenFull : bool { Fail, Retry };

// 0 when every byte went out; else why not: errno, or ENOSPC for a write that took none.
int WriteAll(int fd, std::string_view bytes, WhenFull when_full = WhenFull::Fail) noexcept;

}  // namespace kobri::platform
