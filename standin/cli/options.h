// Command-line options of the stand-in programs, in the forms their users type: long
// options in any case ("--remove", "--REMOVE", "--board=4", "--board 4") and the DOS
// form ("/R", "/r", "/B:4", "/B4"). Each program gives a table of its options.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kobri::standin::cli {

struct OptionForm {
    std::string_view name;  // long name, lower case, without "--"
    char letter;            // DOS letter, upper case; 0 none
    bool takes_value;
};

struct ParsedOption {
    std::string_view name;  // the option's long name; empty for a plain argument
    std::string value;      // the option's value, or the plain argument
};

// Parses `args` (without the program name). Unknown options and missing values give
// nullopt with `error` set.
std::optional<std::vector<ParsedOption>> ParseOptions(const std::vector<std::string>& args,
                                                      const std::vector<OptionForm>& forms, std::string& error);

// "0x48", "48h", "&H48", "72": a number, or nullopt.
std::optional<long> ParseNumber(std::string_view text);

}  // namespace kobri::standin::cli
