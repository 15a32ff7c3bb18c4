// KOBRI.CFG loader: any bytes as the file must load without crashing or hanging, and the
// tables it fills must stay within their limits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "browser/file_table.h"
#include "config/configuration.h"
#include "config/rules.h"
#include "core/program_state.h"
#include "core/ems_store.h"
#include "platform/pc98_system.h"

namespace {

struct World {
    World() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kobri-fuzz-XXXXXX").string();
        root = mkdtemp(pattern.data());
        kobri::platform::Settings settings = kobri::platform::DefaultSettings();
        settings.drives = {{'A', root}};
        system = std::make_unique<kobri::platform::Pc98System>(kobri::platform::MachineMode::Deterministic, settings);
        kobri::platform::SetCurrentSystem(system.get());
        system->dos().set_program_dos_path("A:\\KOBRI.EXE");
    }
    ~World() {
        kobri::platform::SetCurrentSystem(nullptr);
        std::filesystem::remove_all(root);
    }
    std::string root;
    std::unique_ptr<kobri::platform::Pc98System> system;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    const std::string path = world.root + "/KOBRI.CFG";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    chmod(path.c_str(), 0644);
    kobri::ResetProgramState();
    kobri::EmsAllocate(4, kobri::core_state.file_table_handle);
    kobri::SetUpEnvironment();
    if (!kobri::LoadConfiguration()) std::abort();  // the file is there and ours
    for (const auto& rule : kobri::extension_rules)
        if (rule.pattern.size() > 12 || rule.command.size() > 30) std::abort();
    if (kobri::extension_rules[0].command.view() != kobri::DirectoryMarker) std::abort();
    kobri::EmsFree(kobri::core_state.file_table_handle);
    return 0;
}
