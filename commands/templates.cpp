#include "commands/templates.h"

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "config/configuration.h"
#include "platform/dos.h"
#include "platform/dos_names.h"
#include "platform/pc98.h"

namespace kobri {

namespace {

constexpr size_t MaxVariableName = 31;

void AppendTwoDigits(Text<255>& out, uint8_t value) {
    out.PushBack(static_cast<char>('0' + value / 10 % 10));
    out.PushBack(static_cast<char>('0' + value % 10));
}

// The entry under the cursor, read once the first time a template asks for it.
class CurrentEntry {
public:
    const Text<12>& name() {
        if (!read_) {
            MapFileTable();
            name_ = EntryAt(list_cursor.column, list_cursor.top + list_cursor.row_in_page).name;
            read_ = true;
        }
        return name_;
    }

private:
    bool read_ = false;
    Text<12> name_;
};

// Characters go from the end while the name still holds a point. A point is never a
// Shift-JIS trail byte, so the bytes can be looked at one by one.
std::string_view WithoutExtension(std::string_view name) {
    while (name.find('.') != std::string_view::npos) name.remove_suffix(1);
    return name;
}

}  // namespace

ExpandedCommand ExpandTemplate(std::string_view command_template) {
    ExpandedCommand result;
    RegisterBlock date;
    date.set_ah(0x2A);
    platform::Intr(0x21, date);
    const uint8_t month = date.dh(), day = date.dl();
    CurrentEntry entry;

    Text<255>& out = result.line;
    for (size_t i = 0; i < command_template.size(); ++i) {
        const char c = command_template[i];
        if (c != '$') {
            out.PushBack(c);
            continue;
        }
        if (++i >= command_template.size()) break;  // a lone "$" at the end
        switch (command_template[i]) {
        case '$': out.PushBack('$'); break;
        case 'C': out.Append(entry.name().view()); break;
        case 'F': out.Append(WithoutExtension(entry.name().view())); break;
        case 'D': AppendTwoDigits(out, day); break;
        case 'M': AppendTwoDigits(out, month); break;
        case 'N': out.Append(start_up_environment.program_directory.view()); break;
        case 'K': result.no_wait = true; break;
        case 'S': result.silent = true; break;
        case '(': {
            const size_t close = command_template.find(')', i + 1);
            const size_t end = close == std::string_view::npos ? command_template.size() : close;
            std::string name = platform::dos::UpperDos(command_template.substr(i + 1, end - i - 1));
            if (name.size() > MaxVariableName) name.resize(MaxVariableName);
            Text<255> value;
            if (platform::dos::GetEnvironment(name, value)) out.Append(value.view());
            i = end;  // the ")" is consumed with the name
            break;
        }
        default: break;  // both bytes are dropped
        }
    }
    return result;
}

}  // namespace kobri
