/*
 * Keeps a non-owning pointer to the current machine; it must be set before Pc() is called.
 */
#include "platform/pc98.h"


#include "platform/fatal.h"

namespace kobri::platform {

namespace {
Machine* g_machine = nullptr;
}

Machine& Pc() {
    if (!g_machine) {
        Fatal("no machine to run on");
    }
    return *g_machine;
}

void SetCurrentMachine(Machine* machine) { g_machine = machine; }
bool HasCurrentMachine() { return g_machine != nullptr; }

}  // namespace kobri::platform
