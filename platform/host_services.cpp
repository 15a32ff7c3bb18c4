/*
 * Keeps one process-wide services pointer and falls back to a static default object while it is
 * null.
 */
#include "platform/host_services.h"

namespace kobri::platform {

namespace {
HostServices g_defaults;
HostServices* g_services = nullptr;
}  // namespace

std::unique_ptr<HostDriver> HostServices::AttachDriver(Machine&, const Settings&) { return nullptr; }
int HostServices::RunChild(const ChildRun&, bool, Machine&) { return -1; }

HostServices& Host() { return g_services ? *g_services : g_defaults; }
// Stores only the pointer; ownership stays with the caller.
void SetHostServices(HostServices* services) { g_services = services; }

}  // namespace kobri::platform
