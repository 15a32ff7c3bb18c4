// Copy, rename and delete of a list entry: a box over the browser asks for a destination,
// a new name or a yes, then the interpreter's own COPY, REN or DEL runs silently with its
// output in the error file, and the rescanned list shows what came of it. The program does
// no file operation itself, so whatever the interpreter refuses stays as it was.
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

// Each takes the entry by its file-table column and row.
void CopyEntry(uint8_t column, int row);
void RenameEntry(uint8_t column, int row);
void DeleteEntry(uint8_t column, int row);

// The command lines the operations run, for an entry name as listed (padded to 12).
// Copy: a destination ending in "\" is completed with the padded name.
std::string CopyCommandLine(std::string_view name, std::string_view destination);
std::string RenameCommandLine(std::string_view name, std::string_view new_name);
std::string DeleteCommandLine(std::string_view name);

}  // namespace kobri
