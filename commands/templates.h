// The command template language: a configured command turned into a command line.
//
//   $$  "$"                 $D  day of the month, two digits
//   $C  the current entry's name as stored (12 bytes, blank-padded; the parent label)
//   $F  that name without its extension (a name without a point keeps its blanks)
//   $M  month, two digits   $N  the program directory, with its backslash
//   $(NAME)  the environment variable NAME (upper case, at most 31 characters), or nothing
//   $K  no key wait         $S  silent: output to the error file, the screen kept
// Any other byte after "$" is dropped with it; letters count in upper case only. A final
// lone "$" ends the expansion; "$(" without ")" takes the rest as the name. The line is
// cut at 255 bytes.
#pragma once

#include <string_view>

#include "platform/text.h"

namespace kobri {

struct ExpandedCommand {
    Text<255> line;
    bool silent = false;   // $S
    bool no_wait = false;  // $K
};

ExpandedCommand ExpandTemplate(std::string_view command_template);

}  // namespace kobri
