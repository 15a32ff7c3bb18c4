/*
 * Sorts arguments into options and plain arguments, keeping their order, by matching them against
 * the caller's table of forms. A "--" name that matches no form fails the whole parse, while a "/"
 * argument that fits none passes through as plain. Values stay text; ParseNumber is a separate
 * step that the parsing does not call.
 */
#include "standin/cli/options.h"

#include <cctype>
#include <cstdlib>

namespace kobri::standin::cli {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<long> ParseNumber(std::string_view text) {
    std::string s = Lower(text);
    int base = 10;
    // "0x48", "&H48" and "48h" all leave "48" in base 16, which is 72. A bare "0x" is too short
    // for this branch and fails below, where strtol stops at the x.
    if (s.size() > 2 && ((s[0] == '0' && s[1] == 'x') || (s[0] == '&' && s[1] == 'h'))) {
        s = s.substr(2);
        base = 16;
    } else if (s.size() > 1 && s.back() == 'h') {
        s.pop_back();
        base = 16;
    }
    // strtol would skip leading blanks and take a sign, so the first character is tested here: "
    // 5" and "-5" are no numbers.
    if (s.empty() || !std::isxdigit(static_cast<unsigned char>(s[0]))) return std::nullopt;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, base);
    if (*end != 0) return std::nullopt;
    return v;
}

std::optional<std::vector<ParsedOption>> ParseOptions(const std::vector<std::string>& args,
                                                      const std::vector<OptionForm>& forms, std::string& error) {
    std::vector<ParsedOption> out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const OptionForm* form = nullptr;
        std::optional<std::string> value;
        if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
            std::string body = arg.substr(2);
            if (const size_t eq = body.find('='); eq != std::string::npos) {
                value = body.substr(eq + 1);
                body.resize(eq);
            }
            const std::string name = Lower(body);
            for (const auto& s : forms)
                if (s.name == name) form = &s;
        } else if (arg.size() >= 2 && arg[0] == '/') {
            const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
            for (const auto& s : forms)
                if (s.letter == letter) form = &s;
            // "/B:4" and "/B4" both give "4". "/B:" gives an empty value, which still counts as
            // given, so the next argument is not taken.
            if (form && arg.size() > 2) value = arg.substr(arg[2] == ':' || arg[2] == '=' ? 3 : 2);
            // Anything else that starts with "/" is a host path ("/srv/music/A.M"), not an
            // option: "/X" alone, or "/X:value" of an option that takes one.
            const bool option = form && (arg.size() == 2 || (form->takes_value && arg.find('/', 1) == std::string::npos));
            if (!option) {
                out.push_back({{}, arg});
                continue;
            }
        } else {
            out.push_back({{}, arg});
            continue;
        }
        if (!form) {
            error = "unknown option " + arg;
            return std::nullopt;
        }
        if (form->takes_value && !value) {
            if (i + 1 >= args.size()) {
                error = "option " + arg + " wants a value";
                return std::nullopt;
            }
            // The next argument is taken whatever it looks like, even when it starts with "--".
            value = args[++i];
        }
        if (!form->takes_value && value && !value->empty()) {
            error = "option " + arg + " takes no value";
            return std::nullopt;
        }
        // The name is a view of the table's text, which must outlive the result.
        out.push_back({form->name, value.value_or("")});
    }
    return out;
}

}  // namespace kobri::standin::cli
