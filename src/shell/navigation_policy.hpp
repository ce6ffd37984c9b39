#pragma once
// Where a navigation may go. The view stays on its own origin; links the user clicks to other
// places go to the URL opener, when it is registered and the URL is in its scope.
#include <string_view>

namespace quillark {

enum class NavigationKind {
    in_view,     // the page, or a frame inside it, is being replaced
    new_window,  // target=_blank, window.open
};

struct NavigationRequest {
    NavigationKind kind = NavigationKind::in_view;
    std::string_view url;
    bool link_clicked = false;  // started by the user clicking a link
};

enum class NavigationAction {
    load,           // let the view load it
    open_external,  // hand the URL to the opener, keep the view where it is
    ignore,         // neither
};

// `opener_may_open` says whether the URL opener (registered with clicked-link opening on) would
// open this URL: the caller asks the opener's scope.
NavigationAction decide_navigation(const NavigationRequest& request, bool opener_may_open);

}  // namespace quillark
