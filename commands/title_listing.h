// The title listing ("Res.", F6): the playing tune's file name, title, composer and
// arranger added to the results file named by RESFILE: (a command template), unless a
// line of it already holds the name, and then the editor on the tune's document (its
// base name with ".DOC", else ".TXT", in the browser directory) and the results file.
//
//   entry:  ""
//           "[ " NAME " ]"
//           "         Title : " TITLE
//           "         Composer : " COMPOSER "    Arranger : " ARRANGER
//           ""
#pragma once

#include <string_view>

#include "platform/text.h"

namespace kobri {

inline constexpr std::string_view TitlePrefix = "         Title : ";
inline constexpr std::string_view ComposerPrefix = "         Composer : ";
inline constexpr std::string_view ArrangerPrefix = "    Arranger : ";
// Written to the error file when the results file cannot be read or written:
// "結果ファイルに記録できません: " (cannot record in the results file), then its name.
inline constexpr std::string_view ResultsFileMessage =
    "\x8C\x8B\x89\xCA\x83t\x83@\x83" "C\x83\x8B\x82\xC9\x8B" "L\x98^\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: ";

void ListTitle();

// The document of a music name in the current directory: NAME.DOC, else NAME.TXT, else
// empty.
Text<12> FindDocument(std::string_view music_name);

}  // namespace kobri
