// The reset state of the rule and menu tables.
#include "config/rules.h"

namespace kobri {

void ResetRuleTables() {
    extension_rules = InitialExtensionRules();
    menu_entries = {};
}

}  // namespace kobri
