#include "platform/pc98.h"

#include <cstdio>
#include <cstdlib>

namespace kobri::platform {

namespace {
Machine* g_machine = nullptr;
}

Machine& Pc() {
    if (!g_machine) {
        std::fprintf(stderr, "kobri: no machine to run on\n");
        std::abort();
    }
    return *g_machine;
}

void SetCurrentMachine(Machine* machine) { g_machine = machine; }
bool HasCurrentMachine() { return g_machine != nullptr; }

}  // namespace kobri::platform
