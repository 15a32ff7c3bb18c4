// The DOS name layer: any host name gets a DOS name that is a plain 8.3 Shift-JIS name;
// the names of one directory are unique; the wildcard match never reads out of bounds.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/dos_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kobri::platform::dos;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Names of one directory, split at NUL and "/" (bytes a host name cannot hold).
    std::vector<std::string> names;
    std::set<std::string> distinct;
    std::string current;
    for (char c : input) {
        if (c == '\0' || c == '/') {
            if (!current.empty() && distinct.insert(current).second) names.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty() && distinct.insert(current).second) names.push_back(current);

    const auto dos_names = AssignDosNames(names);
    std::set<std::string> seen;
    for (const auto& name : dos_names) {
        if (!IsPlainDosName(name.view())) std::abort();
        if (UpperDos(name.view()) != name.view()) std::abort();
        if (!seen.insert(name.str()).second) std::abort();
        std::string utf8;
        kobri::platform::SjisToUtf8Exact(name.view(), utf8);
    }
    if (!names.empty()) {
        MatchesPattern(names[0], dos_names.back().view());
        MatchesPattern(input, input);
        if (!MatchesPattern("*.*", dos_names[0].view())) std::abort();
    }
    return 0;
}
