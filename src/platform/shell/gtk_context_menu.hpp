#pragma once
// The page's context menu under WebKitGTK. Part of the GTK shell: only its siblings include this.
#include <webkit2/webkit2.h>

#include <functional>

#include "platform/shell/shell.hpp"

namespace quillark {

// Takes the navigation entries out of every context menu the view opens (which ones stay is
// decided in shell/context_menu_policy.hpp). `report`, when it holds a function, learns what each
// menu shows; it must outlive the view.
void trim_context_menus(WebKitWebView* view, const std::function<void(ShellContextMenu&)>* report);

}  // namespace quillark
