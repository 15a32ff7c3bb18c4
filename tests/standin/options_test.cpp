// The option forms of the stand-ins: long options in any case, DOS letters, values after
// "=", ":" or as the next word, and host paths that only look like DOS options.
#include <gtest/gtest.h>

#include "standin/cli/options.h"

namespace kobri::standin::cli {
namespace {

// Runs ParseOptions on argument lists against three option forms, each a long name, a DOS letter
// and whether it takes a value, and compares the outcome as one line of text. ParseNumber is
// checked on its own for the decimal and hex spellings it takes and refuses.
const std::vector<OptionForm> Specs = {{"remove", 'R', false}, {"board", 'B', true}, {"status", 'S', false}};

std::string Render(const std::vector<std::string>& args) {
    std::string error;
    const auto parsed = ParseOptions(args, Specs, error);
    if (!parsed) return "error: " + error;
    std::string out;
    // A word that is no option comes back without a name and is shown as "arg"; a DOS letter shows
    // its long name, so /B:4 gives board=4.
    for (const auto& o : *parsed) out += (o.name.empty() ? std::string("arg") : std::string(o.name)) + "=" + o.value + ";";
    return out;
}

TEST(Options, AcceptEveryFormTheirUsersType) {
    struct Row {
        std::vector<std::string> args;
        const char* expected;
    };
    // /b4 is a value joined to its letter, but S takes none, so /Stop stays a plain word.
    const Row rows[] = {
        {{"--remove"}, "remove=;"},
        {{"--REMOVE"}, "remove=;"},
        {{"/R"}, "remove=;"},
        {{"/r"}, "remove=;"},
        {{"--board=4"}, "board=4;"},
        {{"--Board", "4"}, "board=4;"},
        {{"/B:4"}, "board=4;"},
        {{"/b4"}, "board=4;"},
        {{"/srv/music/A.M"}, "arg=/srv/music/A.M;"},  // a host path, not /S
        {{"/Stop"}, "arg=/Stop;"},
        {{"/S", "x.m"}, "status=;arg=x.m;"},
        {{"--nothing"}, "error: unknown option --nothing"},
        {{"--board"}, "error: option --board wants a value"},
        {{"--remove=1"}, "error: option --remove=1 takes no value"},
    };
    for (const Row& row : rows) EXPECT_EQ(Render(row.args), row.expected) << row.args.front();
}

TEST(Options, NumbersInDecimalAndHex) {
    EXPECT_EQ(ParseNumber("72"), 72);
    EXPECT_EQ(ParseNumber("0x48"), 0x48);
    EXPECT_EQ(ParseNumber("47h"), 0x47);
    EXPECT_EQ(ParseNumber("47H"), 0x47);
    EXPECT_EQ(ParseNumber("&H48"), 0x48);
    EXPECT_EQ(ParseNumber("0X48"), 0x48);
    // Signs, blanks, trailing letters and a suffix without digits are refused, not read in part.
    EXPECT_FALSE(ParseNumber("-1"));
    EXPECT_FALSE(ParseNumber(" 4"));
    EXPECT_FALSE(ParseNumber("h"));
    EXPECT_FALSE(ParseNumber("4x"));
    EXPECT_FALSE(ParseNumber(""));
}

}  // namespace
}  // namespace kobri::standin::cli
