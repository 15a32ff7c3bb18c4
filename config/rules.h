// The extension rules and the user-menu entries that KOBRI.CFG fills: the records, the
// tables' sizes, the fixed directory rule and the reset state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text.h"

namespace kobri {

// The command of directory entries; other Parts tell directories from files by it.
inline constexpr std::string_view DirectoryMarker = "DIREXECSTRING";
inline constexpr uint8_t DirectoryColour = 6;  // yellow

inline constexpr size_t ExtensionRuleCount = 21;  // slot 0 the directory rule, 1-20 from EXT:
inline constexpr size_t MenuEntryCount = 5;       // A to E

struct ExtensionRule {
    Text<12> pattern;  // DOS wildcard pattern, upper case; empty marks a free slot
    Text<30> command;  // command template run when an entry of this kind is opened
    uint8_t colour = 0;
};

struct MenuEntry {
    Text<255> label;  // one word
    Text<255> command;
};

constexpr std::array<ExtensionRule, ExtensionRuleCount> InitialExtensionRules() {
    std::array<ExtensionRule, ExtensionRuleCount> rules = {};
    rules[0].command = DirectoryMarker;
    rules[0].colour = DirectoryColour;
    return rules;
}

inline std::array<ExtensionRule, ExtensionRuleCount> extension_rules = InitialExtensionRules();
inline std::array<MenuEntry, MenuEntryCount> menu_entries = {};

// Slot 0 becomes the directory rule; slots 1-20 and the menu become empty.
void ResetRuleTables();

}  // namespace kobri
