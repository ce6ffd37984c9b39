#pragma once
// The marker key that lets the page wait for every key typed before a click. Part of the GTK
// shell: only its siblings include this.
#include <webkit2/webkit2.h>

namespace quillark {

// Answers the page's requests on `handler` (see shell/bridge_script.hpp) with a marker key sent
// into `view` behind every key it has received so far.
void send_key_markers_on_request(WebKitUserContentManager* content, const char* handler,
                                 WebKitWebView* view);

}  // namespace quillark
