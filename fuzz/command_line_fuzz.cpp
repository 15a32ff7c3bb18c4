// Command lines from both ends: any bytes as a command template must expand within 255
// bytes, and as a doscmd command line must split into commands, redirections and words
// without crashing, every word made only of bytes of the line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "commands/templates.h"
#include "core/program_state.h"
#include "platform/pc98_system.h"
#include "standin/doscmd/command_line.h"

namespace {

struct World {
    World() {
        system = std::make_unique<kobri::platform::Pc98System>(kobri::platform::MachineMode::Deterministic,
                                                                kobri::platform::DefaultSettings());
        kobri::platform::SetCurrentSystem(system.get());
        system->dos().SetVariable("TMP", "C:\\TMP");
        system->dos().SetVariable("LONG", std::string(250, 'L'));
    }
    std::unique_ptr<kobri::platform::Pc98System> system;
};

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "command_line_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    const std::string_view line(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
    // Templates without $C and $F: the file table is not set up here.
    std::string template_text(line);
    for (size_t i = 0; i + 1 < template_text.size(); ++i)
        if (template_text[i] == '$' && (template_text[i + 1] == 'C' || template_text[i + 1] == 'F')) template_text[i + 1] = 'X';
    const kobri::ExpandedCommand expanded = kobri::ExpandTemplate(template_text);
    Check(expanded.line.size() <= 255, "an expansion past 255 bytes");

    using namespace kobri::standin::doscmd;
    size_t text_bytes = 0;
    for (const CommandPart& part : SplitPipeline(std::string_view(reinterpret_cast<const char*>(data), size))) {
        text_bytes += part.text.size();
        for (const std::string& word : SplitWords(part.text)) Check(word.size() <= part.text.size(), "a word longer than its command");
        (void)SplitCommandName(part.text);
    }
    Check(text_bytes <= size, "commands longer than their line");
    return 0;
}
