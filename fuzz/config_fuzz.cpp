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
#include "core/ems_store.h"
#include "core/program_state.h"
#include "fuzz_world.h"
#include "roof/set_up.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kobri::fuzz::World world;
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
