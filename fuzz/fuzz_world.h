// The machine a fuzz target runs the program's code on: a deterministic PC-98 whose drive
// A is a fresh temporary directory (the current and the program's directory), removed at
// the end of the run.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/program_state.h"
#include "platform/pc98_system.h"
#include "roof/set_up.h"

namespace kobri::fuzz {

struct World {
    World() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kobri-fuzz-XXXXXX").string();
        root = mkdtemp(pattern.data());
        platform::Settings settings = platform::DefaultSettings();
        settings.drives = {{'A', root}};
        system = std::make_unique<platform::Pc98System>(platform::MachineMode::Deterministic, settings);
        platform::SetCurrentSystem(system.get());
        system->dos().set_program_dos_path("A:\\KOBRI.EXE");
    }
    ~World() {
        ResetProgramState();  // a file the program holds open is closed while its DOS is there
        platform::SetCurrentSystem(nullptr);
        std::filesystem::remove_all(root);
    }
    std::string root;
    std::unique_ptr<platform::Pc98System> system;
};

}  // namespace kobri::fuzz
