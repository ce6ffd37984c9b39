#include "shell/navigation_policy.hpp"

#include "shell/access_grants.hpp"

namespace quillark {

NavigationAction decide_navigation(const NavigationRequest& request, bool opener_may_open) {
    bool own = is_own_origin(request.url);
    if (own && request.kind != NavigationKind::new_window) return NavigationAction::load;
    // A second window is never opened, not even for an own page: only the one entry exists.
    if (own) return NavigationAction::ignore;
    if (request.link_clicked && opener_may_open) return NavigationAction::open_external;
    return NavigationAction::ignore;
}

}  // namespace quillark
