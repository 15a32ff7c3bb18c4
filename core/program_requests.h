// The two requests that commands leave for the main loop: quit (honoured at the end of
// the pass, after the input is flushed) and the user menu (opened by the next refresh).
#pragma once

namespace kobri {

struct ProgramRequests {
    bool quit = false;
    bool menu = false;
};

inline ProgramRequests program_requests = {};

inline void ResetProgramRequests() { program_requests = {}; }

}  // namespace kobri
