// Recording the playing tune's volume balance in the volume-balance file ("PMDVOL"),
// after a confirmation in a small dialog over the memo lines:
//
//   already registered: box (13,7)-(36,11)   not registered: box (13,7)-(36,10)
//     row 8   KEY + "は"                         row 8   KEY + "を"
//     row 9   "すでに登録してあります"            row 9   "登録しますか？(Yes/No)"
//     row 10  "登録しますか？(Yes/No)"
//   texts from column 14, colour 7; "Yes" is columns 29-31 of the prompt's row
//
// Yes is the letter Y, RETURN, or a left click on "Yes"; anything else is no.
#pragma once

#include <cstdint>
#include <string_view>

namespace kobri {

inline constexpr uint8_t BalanceYesFirst = 29;
inline constexpr uint8_t BalanceYesLast = 31;

// The program's texts of the dialogs (Shift-JIS).
inline constexpr std::string_view BalanceRegisteredMark = "\x82\xCD";    // は
inline constexpr std::string_view BalanceUnregisteredMark = "\x82\xF0";  // を
inline constexpr std::string_view BalanceAlreadyText =
    "\x82\xB7\x82\xC5\x82\xC9\x93o\x98^\x82\xB5\x82\xC4\x82\xA0\x82\xE8\x82\xDC\x82\xB7";  // すでに登録してあります
inline constexpr std::string_view BalancePromptText =
    "\x93o\x98^\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H(Yes/No)";  // 登録しますか？(Yes/No)

// What the error file KOBRI.ERR says when the file could not be written (a full disk, a
// size limit, a link out of the drives): "バランスファイルに記録できません: " + the name.
inline constexpr std::string_view BalanceFileMessage = "\x83\x6f\x83\x89\x83\x93\x83\x58\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc9\x8b\x4c\x98\x5e\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x3a\x20";

void RecordVolumeBalance();

}  // namespace kobri
