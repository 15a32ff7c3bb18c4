// The machine's settings from the environment: the DOS version as DOS writes it, and the
// values that are refused with a message that names the variable.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kobri::platform {
namespace {

TEST(SettingsFromEnvironment, DosVersionAsDosWritesIt) {
    struct Case {
        const char* value;
        int major;
        int minor;
        bool refused;
    };
    const Case cases[] = {
        {"6.20", 6, 20, false}, {"6.2", 6, 20, false}, {"3.3", 3, 30, false}, {"5.0", 5, 0, false},
        {"7.10", 7, 10, false}, {"6.02", 6, 2, false}, {"4", 4, 0, false},    {"6.200", 6, 20, true},
        {"6.2x", 6, 20, true},  {"6.", 6, 20, true},   {"1.25", 6, 20, true}, {"10.0", 6, 20, true},
        {"-6.2", 6, 20, true},  {"6.-2", 6, 20, true}, {"six", 6, 20, true},  {" 6.2", 6, 20, true},
    };
    for (const Case& c : cases) {
        setenv("KOBRI_DOS", c.value, 1);
        std::string error;
        const Settings s = SettingsFromEnvironment(&error);
        EXPECT_EQ(s.dos_major, c.major) << c.value;
        EXPECT_EQ(s.dos_minor, c.minor) << c.value;
        EXPECT_EQ(error.find("KOBRI_DOS") != std::string::npos, c.refused) << c.value << ": " << error;
    }
    unsetenv("KOBRI_DOS");
}

}  // namespace
}  // namespace kobri::platform
