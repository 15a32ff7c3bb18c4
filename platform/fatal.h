// The end of the process on a broken invariant (no system to run on, interrupts restored
// more often than disabled, ...). The message goes to "kobri.log" in the machine
// directory once a host system has named one, where it outlives the alternate screen the
// terminal is showing; to standard error when there is no such directory or it cannot be
// written. Then the process aborts (the host back end gives the terminal back on the way).
#pragma once

#include <string>
#include <string_view>

namespace kobri::platform {

inline constexpr std::string_view FatalLogName = "kobri.log";

// The directory the log goes into; empty: none (standard error).
void SetFatalLogDirectory(std::string directory);

[[noreturn]] void Fatal(std::string_view message);

}  // namespace kobri::platform
