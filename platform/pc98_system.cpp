#include "platform/pc98_system.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/pc98.h"

namespace kobri::platform {

namespace {

Pc98System* g_system = nullptr;

void WriteToHostStdout(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a closed terminal takes nothing more
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

Pc98System::Pc98System(MachineMode mode, Settings settings)
    : machine_(mode),
      settings_(std::move(settings)),
      console_(mode == MachineMode::Host ? Console::HostSink(WriteToHostStdout)
                                         : Console::HostSink([this](std::string_view s) { host_output_.append(s); })) {
    bios18_.Attach(machine_);
    dos_.Attach(machine_, settings_);
    if (mode == MachineMode::Host) dos_.LoadHostEnvironment();
    if (settings_.ems_present) {
        ems_ = std::make_unique<EmsManager>(settings_.ems_free_pages);
        ems_->Attach(machine_);
    }
    console_.set_keep_raw(mode == MachineMode::Deterministic);
}

Pc98System::~Pc98System() {
    if (g_system == this) SetCurrentSystem(nullptr);
    if (ems_) ems_->Detach();
    machine_.StopInterruptThread();
}

Pc98System& CurrentSystem() {
    if (!g_system) {
        std::fprintf(stderr, "kobri: no system to run on\n");
        std::abort();
    }
    return *g_system;
}

void SetCurrentSystem(Pc98System* system) {
    g_system = system;
    SetCurrentMachine(system ? &system->machine() : nullptr);
}

bool HasCurrentSystem() { return g_system != nullptr; }

}  // namespace kobri::platform
