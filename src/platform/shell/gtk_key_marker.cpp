// WebKitGTK hands the page keys and pointer events through two queues of their own: a key waits
// in the UI process until the page has handled the key before it, a click waits for no key. While
// the page is slow with keys (WebKit's own editing of a text area costs about a millisecond a
// thousand characters a key), a click made after the last key reaches the page before the keys
// still waiting, and a Save clicked at once stores the text without them. The page asks for a
// marker when it needs every key typed so far: sent now, the marker joins the key queue behind
// them, and its arrival in the page tells that they have all been handled.
#include "platform/shell/gtk_key_marker.hpp"

#include <gtk/gtk.h>

#include <string>

namespace quillark {

namespace {

// F24 with no key of its own (hardware code 0): no keyboard sends it, and the page knows it as
// keyCode 135 with key and code "Unidentified" (see shell/bridge_script.cpp).
void send_key(WebKitWebView* view, GdkEventType type) {
    GtkWidget* widget = GTK_WIDGET(view);
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window) return;
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = GDK_KEY_F24;
    event->key.hardware_keycode = 0;
    event->key.state = 0;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    if (seat) gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

void on_marker_request(WebKitUserContentManager*, JSCValue*, gpointer data) {
    auto* view = WEBKIT_WEB_VIEW(data);
    send_key(view, GDK_KEY_PRESS);
    send_key(view, GDK_KEY_RELEASE);
}

}  // namespace

void send_key_markers_on_request(WebKitUserContentManager* content, const char* handler,
                                 WebKitWebView* view) {
    webkit_user_content_manager_register_script_message_handler(content, handler);
    const std::string signal = std::string("script-message-received::") + handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_marker_request), view);
}

}  // namespace quillark
