// kobri: the program's entry point on the host.
#include "core/startup.h"
#include "platform/host/host_program.h"

int main() {
    return kobri::platform::host::RunOnHost([](kobri::platform::Pc98System&) { return kobri::StartUp(); });
}
