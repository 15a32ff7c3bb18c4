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
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "platform/pc98.h"

namespace {

struct World {
    World() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kobri-fuzz-XXXXXX").string();
        root = mkdtemp(pattern.data());
        files = std::make_unique<kobri::platform::dos::DosFiles>(
            std::vector<kobri::platform::DriveMapping>{{'A', root}}, root);
        files->SetConsoleSink([](std::string_view) {});
        kobri::platform::dos::SetCurrentDosFiles(files.get());
        kobri::platform::SetCurrentMachine(&machine);
    }
    ~World() { std::filesystem::remove_all(root); }
    std::string root;
    kobri::platform::Machine machine{kobri::platform::MachineMode::Deterministic};
    std::unique_ptr<kobri::platform::dos::DosFiles> files;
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
    kobri::SetUpEnvironment();
    if (!kobri::LoadConfiguration()) std::abort();  // the file is there and ours
    for (const auto& rule : kobri::extension_rules)
        if (rule.pattern.size() > 12 || rule.command.size() > 30) std::abort();
    if (kobri::extension_rules[0].command.view() != kobri::DirectoryMarker) std::abort();
    return 0;
}
