/*
 * Marks which context-menu entries stay. Navigation entries go and other entries stay. A separator
 * stays only with a kept entry both before and after it, and a run of separators keeps only its
 * first.
 */
#include "shell/context_menu_policy.hpp"

#include <cstddef>

namespace quillark {

std::vector<bool> kept_menu_entries(std::span<const MenuEntryKind> entries) {
    std::vector<bool> kept(entries.size(), false);
    bool kept_before = false;
    // A separator waits for the next entry that stays: only then does it part two groups.
    bool separator_waits = false;
    std::size_t waiting = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        switch (entries[i]) {
            case MenuEntryKind::navigation:
                break;
            case MenuEntryKind::separator:
                // For [sep, other, sep, nav, sep, other, sep], the first sep has nothing kept
                // before it and the sep at index 4 is skipped because index 2 already waits. Index
                // 2 is kept when index 5 arrives, and the last sep waits forever.
                if (kept_before && !separator_waits) {
                    separator_waits = true;
                    waiting = i;
                }
                break;
            case MenuEntryKind::other:
                if (separator_waits) kept[waiting] = true;
                separator_waits = false;
                kept[i] = true;
                kept_before = true;
                break;
        }
    }
    return kept;
}

}  // namespace quillark
