#pragma once
// Which entries of the page's context menu stay. The page is the program's own interface, not a
// place to browse: an entry that reloads it or moves it away would drop what the user is
// editing, so those go and the text-editing ones stay. No separator is left at either end or
// beside another.
#include <span>
#include <vector>

namespace quillark {

enum class MenuEntryKind {
    separator,
    navigation,  // reloads, stops, goes back or forward, opens elsewhere or downloads
    other,       // editing, copying, spelling
};

// One flag per entry, in order: true for the entries that stay.
std::vector<bool> kept_menu_entries(std::span<const MenuEntryKind> entries);

}  // namespace quillark
