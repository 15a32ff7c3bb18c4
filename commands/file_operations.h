// Copy, rename and delete of a list entry: a box over the browser asks for a destination,
// a new name or a yes, then the interpreter's own COPY, REN or DEL runs silently with its
// output in the error file, and the rescanned list shows what came of it. The program does
// no file operation itself, so whatever the interpreter refuses stays as it was.
//
// A typed destination or new name that holds a character DOS forbids in names is refused
// in the box, with the character shown until a key or a click, and nothing runs: the
// line would otherwise reach the interpreter as its syntax ("Y.M > A.M" empties A.M,
// "X.M | DEL C.M" deletes C.M).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace kobri {

inline constexpr std::string_view CopyPrompt = "Copy to : ";
inline constexpr std::string_view RenamePrompt = "Rename to : ";
// "このファイルを削除します" (This file will be deleted)
inline constexpr std::string_view DeleteFirstLine =
    "\x82\xb1\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x8d\xed\x8f\x9c\x82\xb5\x82\xdc\x82\xb7";
// "よろしいですか？(Yes/No)" (Is that all right? (Yes/No))
inline constexpr std::string_view DeleteSecondLine =
    "\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48(Yes/No)";

// "名前に使えない文字があります : " (the name holds a character names cannot hold), then
// the character, or "空白" (a blank).
inline constexpr std::string_view ForbiddenCharacterText =
    "\x96\xbc\x91\x4f\x82\xc9\x8e\x67\x82\xa6\x82\xc8\x82\xa2\x95\xb6\x8e\x9a\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x20\x3a\x20";
inline constexpr std::string_view BlankText = "\x8b\xf3\x94\x92";

// Each takes the entry by its file-table column and row.
void CopyEntry(uint8_t column, int row);
void RenameEntry(uint8_t column, int row);
void DeleteEntry(uint8_t column, int row);

// The command lines the operations run, for an entry name as listed (padded to 12).
// Copy: a destination ending in "\" is completed with the padded name.
std::string CopyCommandLine(std::string_view name, std::string_view destination);
std::string RenameCommandLine(std::string_view name, std::string_view new_name);
std::string DeleteCommandLine(std::string_view name);

// A destination or a new name is one name or path: the first character of `line` that
// DOS forbids in names (a control byte, `" + , / ; < = > [ ] |`) or a blank between its
// words, as it stands in the line (a double-byte character is never taken apart);
// empty when there is none. Drive, "\" and wildcards are allowed.
std::string_view ForbiddenNameCharacter(std::string_view line);

}  // namespace kobri
