// The shell over GTK 3 and WebKitGTK 4.1: windows, the quillark:// scheme, the command bridge and
// the navigation lock (the context menu's share of it is in gtk_context_menu.cpp). Everything
// GTK-specific of the program lives in this file and its siblings in src/platform/shell/; what the
// shell decides (grants, routing, replies, navigation) is in src/shell/ and knows nothing of GTK.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/console.hpp"
#include "platform/shell/gtk_context_menu.hpp"
#include "platform/shell/gtk_key_marker.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/shell/shell.hpp"
#include "shell/asset_reply.hpp"
#include "shell/bridge_message.hpp"
#include "shell/bridge_script.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/render_node.hpp"
#include "shell/reply_guard.hpp"

namespace quillark {

namespace {

// The scheme every page of the program is served from; make_web_context registers it with the
// assets as its source and marks it secure and CORS-enabled.
constexpr char kScheme[] = "quillark";

struct ShellState;

// One opened window. ShellState::windows owns it through a unique_ptr, so its address stays fixed
// and can be handed as user data to every signal of its window and view. When the window is
// destroyed, `window` and `view` become null, and the page closures check them before acting.
struct WindowRun {
    ShellState* shell = nullptr;
    WindowConfig config;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Set at the first finished load only, so on_page_loaded runs once per window even when the
    // page later reloads or navigates.
    bool loaded = false;
    // The automation handle; its closures capture this WindowRun's address, set up in open_window.
    ShellPage page;
};

// Lives on run_shell's stack for as long as the main loop runs; every WindowRun and every hook
// closure reaches it through a raw pointer.
struct ShellState {
    CommandRouter router;
    ShellHooks hooks;
    const AppContext* context = nullptr;
    WebKitWebContext* web_context = nullptr;
    std::vector<std::unique_ptr<WindowRun>> windows;
    // Incremented in open_window and decremented in on_window_destroyed; the main loop quits when
    // it falls back to zero.
    int open_windows = 0;
};

// ---- the scheme ---------------------------------------------------------------------------

void respond(WebKitURISchemeRequest* request, AssetReply reply) {
    // The body is moved onto the heap and handed to the GBytes, whose free function deletes it
    // when the last reference drops. The bytes therefore stay valid while WebKit reads the stream
    // after this function has returned.
    auto* held = new std::string(std::move(reply.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
    gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    const std::string reason(reply.reason);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status),
                                          reason.c_str());
    const std::string type(reply.content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());

    // Content-Type is also written into the HTTP headers next to set_content_type, followed by
    // each extra header of the reply in order.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    for (const auto& [name, value] : reply.headers) {
        soup_message_headers_append(headers, std::string(name).c_str(), std::string(value).c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers

    webkit_uri_scheme_request_finish_with_response(request, response);
    // The response, stream and bytes were each created here with a reference of their own; these
    // releases balance them once the request has been finished.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// `data` is the EmbeddedAssets registered in make_web_context. A missing URI or path is passed on
// as "", so embedded_asset_reply always receives strings.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const EmbeddedAssets*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    respond(request, embedded_asset_reply(*assets, uri ? uri : "", path ? path : ""));
}

// ---- the bridge ---------------------------------------------------------------------------

// Answers the page's message on the main thread; the JavaScript objects are touched only there.
std::function<void(CommandResult)> reply_to_page(WebKitScriptMessageReply* reply, JSCContext* js) {
    // The reply and the JavaScript context are referenced here and released only inside the
    // main-thread closure below. This lets a result arrive after this message handler has
    // returned.
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    return [reply, js](CommandResult result) {
        // The envelope text is built where the result is delivered, so only a std::string goes
        // into the main-thread closure, not the result itself.
        run_on_main_thread([reply, js, envelope = reply_envelope(result)] {
            JSCValue* value = jsc_value_new_string(js, envelope.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            g_object_unref(js);
            webkit_script_message_reply_unref(reply);
        });
    };
}

// Every path returns TRUE, either after answering through `deliver` or after handing it to the
// router inside `answer`. A message that is not a string, or that does not parse, is answered with
// an error and never routed.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* run = static_cast<WindowRun*>(data);
    auto deliver = reply_to_page(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
        deliver(make_error("malformed bridge message"));
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    auto message = parse_bridge_message(text ? text : "");
    g_free(text);
    if (!message) {
        deliver(make_error(message.error()));
        return TRUE;
    }
    // The caller is named by the window's label and the view's current address ("" when it has
    // none).
    const char* page_url = webkit_web_view_get_uri(run->view);
    Caller caller{run->config.label, page_url ? page_url : ""};
    Reply answer = guarded_reply(message->cmd, std::move(deliver));
    route_call(run->shell->router, caller, message->cmd, std::move(message->payload),
               std::move(answer));
    return TRUE;
}

// ---- the navigation lock ------------------------------------------------------------------

const Plugin* link_plugin(const ShellState& shell) {
    // Picks the first plugin that has both accepts_link and open_link set, so open_link can be
    // called at the open_external case without a further check. Returns null when no plugin
    // qualifies.
    auto it = std::find_if(shell.router.plugins.begin(), shell.router.plugins.end(),
                           [](const Plugin& p) { return p.accepts_link && p.open_link; });
    return it == shell.router.plugins.end() ? nullptr : &*it;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    // Only navigation and new-window actions go through decide_navigation; response decisions keep
    // WebKit's handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;  // responses: the default handling
    }
    auto* run = static_cast<WindowRun*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string url = uri ? uri : "";

    NavigationRequest request;
    request.kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                       ? NavigationKind::new_window
                       : NavigationKind::in_view;
    request.url = url;
    request.link_clicked =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    const Plugin* opener = link_plugin(*run->shell);
    // The opener is asked, with the router's grants, whether it takes this URL; without an opener
    // the answer is false.
    bool opener_may_open = opener && opener->accepts_link(run->shell->router.grants, url);

    switch (decide_navigation(request, opener_may_open)) {
        case NavigationAction::load:
            webkit_policy_decision_use(decision);
            break;
        // The view is told to ignore the address before it is passed to the plugin, so the page
        // itself never loads it.
        case NavigationAction::open_external:
            webkit_policy_decision_ignore(decision);
            opener->open_link(url);
            break;
        case NavigationAction::ignore:
            webkit_policy_decision_ignore(decision);
            break;
    }
    // TRUE: the decision has been used or ignored in every case above.
    return TRUE;
}

// ---- automation handle --------------------------------------------------------------------

void run_script(WindowRun* run, std::string body, std::function<void(Result<std::string>)> done) {
    // The C callback carries only a pointer, so the completion is moved onto the heap. The
    // unique_ptr in the callback frees it on both the failure and the success paths.
    auto* pending = new std::function<void(Result<std::string>)>(std::move(done));
    // A length of -1 marks `body` as NUL-terminated. There are no arguments, the default world is
    // used, and there is no source URI or cancellable.
    webkit_web_view_call_async_javascript_function(
        run->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(Result<std::string>)>> done(
                static_cast<std::function<void(Result<std::string>)>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            // A failed call reports the GError's message, or "script failed" when there is none.
            if (!value) {
                std::string text = error ? error->message : "script failed";
                g_clear_error(&error);
                return (*done)(make_error(std::move(text)));
            }
            // The result becomes JSON text, and undefined becomes "null". For example, a script
            // returning 3 yields "3", one returning nothing yields "null", and a failed conversion
            // also stays "null".
            std::string json = "null";
            if (!jsc_value_is_undefined(value)) {
                char* text = jsc_value_to_json(value, 0);
                if (text) json = text;
                g_free(text);
            }
            g_object_unref(value);
            (*done)(std::move(json));
        },
        pending);
}

// Writes `pixels` as a PNG file and lets them go.
Result<void> save_png(GdkPixbuf* pixels, const std::string& path) {
    // Takes over the caller's reference to `pixels` and releases it whether or not saving worked.
    GError* error = nullptr;
    gboolean saved = gdk_pixbuf_save(pixels, path.c_str(), "png", &error, nullptr);
    g_object_unref(pixels);
    if (saved) return {};
    std::string text = error ? error->message : "the screenshot could not be written";
    g_clear_error(&error);
    return make_error(std::move(text));
}

// A point of `widget` (in its own pixels from its top left) in screen pixels, where a click
// through the display server lands on it; `window` is the toplevel holding the widget. Nothing
// while the window is not realised.
std::optional<std::pair<int, int>> point_on_screen(GtkWidget* widget, GtkWidget* window, int x,
                                                   int y) {
    // Translates the point into the toplevel's coordinates, adds the toplevel's origin on screen
    // and multiplies by the scale factor. For example, an origin of (100, 50), a point at (20, 30)
    // in the window and scale 2 give (240, 160).
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (!gdk_window) return std::nullopt;
    int in_window_x = 0, in_window_y = 0, left = 0, top = 0;
    // GTK cannot relate the two widgets, for example when they share no toplevel; then there is no
    // point.
    if (!gtk_widget_translate_coordinates(widget, window, x, y, &in_window_x, &in_window_y)) {
        return std::nullopt;
    }
    gdk_window_get_origin(gdk_window, &left, &top);
    int scale = gdk_window_get_scale_factor(gdk_window);
    return std::pair{(left + in_window_x) * scale, (top + in_window_y) * scale};
}

std::optional<std::pair<int, int>> page_point_on_screen(WindowRun* run, int x, int y) {
    if (!run->window || !run->view) return std::nullopt;
    // Page points are in CSS pixels and are multiplied by the zoom, then truncated. For example,
    // (100, 41) at zoom 1.5 becomes (150, 61) in the view.
    double zoom = webkit_web_view_get_zoom_level(run->view);
    return point_on_screen(GTK_WIDGET(run->view), run->window, static_cast<int>(x * zoom),
                           static_cast<int>(y * zoom));
}

// Reads the window's own contents from its top left at its full size, so anything drawn over it by
// another window is not in the picture.
Result<void> save_screenshot(WindowRun* run, const std::string& path) {
    GdkWindow* gdk_window = gtk_widget_get_window(run->window);
    if (!gdk_window) return make_error("the window is not realised");
    int width = gdk_window_get_width(gdk_window);
    int height = gdk_window_get_height(gdk_window);
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_window, 0, 0, width, height);
    if (!pixels) return make_error("the window could not be read");
    return save_png(pixels, path);
}

// ---- message boxes ------------------------------------------------------------------------

// The page's alert() as a native modal box over its window, titled like the window (WebKit's own
// box would sit inside the page and be titled with the internal page address). The page's script
// waits until the box is closed, whichever way: its button, Return, Escape, or the window going.
// Start-up's notice uses the same box, without a request.
struct AlertBox {
    // Allocated in show_message_box and deleted only in on_alert_destroyed; the box holds it under
    // the "quillark-alert" data key.
    WindowRun* run = nullptr;
    WebKitScriptDialog* request = nullptr;  // the page's alert() waiting, if it came from one
    GtkWidget* box = nullptr;
    ShellDialog handle;
    // Set when the box is first mapped with a hook present, so each box is announced at most once
    // even if it is mapped again.
    bool announced = false;
};

// Unlike save_screenshot, this reads the screen itself at the window's position and size, so a
// modal box over the window shows in the picture.
Result<void> save_screen_area(GtkWidget* window, const std::string& path) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (!gdk_window) return make_error("the window is not realised");
    int x = 0, y = 0;
    gdk_window_get_origin(gdk_window, &x, &y);
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y,
                                                   gdk_window_get_width(gdk_window),
                                                   gdk_window_get_height(gdk_window));
    if (!pixels) return make_error("the screen could not be read");
    return save_png(pixels, path);
}

void announce_alert(AlertBox* alert, GtkWidget* box) {
    // Captures the parent window as it is when the box is announced; the screenshot covers the
    // parent's area.
    alert->handle.save_screenshot = [window = alert->run->window](const std::string& path) {
        return save_screen_area(window, path);
    };
    // Recomputed on each call from the OK button's current allocation, aiming at its centre. For
    // example, an 80 by 30 button is aimed at its own point (40, 15), then translated to screen
    // pixels.
    alert->handle.ok_button_on_screen = [box]() -> std::optional<std::pair<int, int>> {
        GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        if (!ok) return std::nullopt;
        GtkAllocation area;
        gtk_widget_get_allocation(ok, &area);
        return point_on_screen(ok, box, area.width / 2, area.height / 2);
    };
    // Only reached when on_dialog_shown is set, because on_alert_mapped checks the hook before
    // either path that leads here.
    alert->run->shell->hooks.on_dialog_shown(alert->handle);
}

// Automation learns of the box once it has been painted, so a screenshot shows it.
void on_alert_painted(GdkFrameClock* clock, gpointer data) {
    auto* alert = static_cast<AlertBox*>(data);
    // Disconnected at once, so only the first paint after mapping schedules an announcement.
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(on_alert_painted), data);
    GtkWidget* box = alert->box;
    // The idle holds a reference on the box and finds the AlertBox through object data rather than
    // a captured pointer. If the box was destroyed meanwhile, on_alert_destroyed has cleared the
    // data and the idle does nothing.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer widget) -> gboolean {
            auto* alert =
                static_cast<AlertBox*>(g_object_get_data(G_OBJECT(widget), "quillark-alert"));
            if (alert) announce_alert(alert, GTK_WIDGET(widget));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(box), g_object_unref);
}

gboolean on_alert_mapped(GtkWidget* box, GdkEvent*, gpointer data) {
    auto* alert = static_cast<AlertBox*>(data);
    if (alert->announced || !alert->run->shell->hooks.on_dialog_shown) return FALSE;
    alert->announced = true;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(box);
    // A box without a frame clock cannot report a paint, so it is announced straight away.
    if (!clock) {
        announce_alert(alert, box);
        return FALSE;
    }
    g_signal_connect(clock, "after-paint", G_CALLBACK(on_alert_painted), alert);
    // Forces a paint, so after-paint is sure to fire once.
    gtk_widget_queue_draw(box);
    return FALSE;
}

void on_alert_destroyed(GtkWidget* box, gpointer data) {
    auto* alert = static_cast<AlertBox*>(data);
    // Cleared before the AlertBox is freed, so a pending idle from on_alert_painted finds null.
    g_object_set_data(G_OBJECT(box), "quillark-alert", nullptr);
    // A box destroyed before its first paint would otherwise leave the after-paint handler
    // pointing at a freed AlertBox.
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(box)) {
        g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(on_alert_painted),
                                             data);
    }
    // Closing the request releases the page's waiting alert(), and the unref balances the
    // reference taken in show_message_box.
    if (alert->request) {
        webkit_script_dialog_close(alert->request);  // the page's alert() returns
        webkit_script_dialog_unref(alert->request);
    }
    delete alert;
}

// Returns as soon as the box is shown, without running a nested loop. The box ends on any
// response, or with its parent through DESTROY_WITH_PARENT, and both ways run on_alert_destroyed.
void show_message_box(WindowRun* run, GtkMessageType type, const char* message,
                      WebKitScriptDialog* request) {
    // Plain text: "%s" keeps the text from being read as a format or as markup.
    GtkWidget* box = gtk_message_dialog_new(
        GTK_WINDOW(run->window),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_OK, "%s", message ? message : "");
    gtk_window_set_title(GTK_WINDOW(box), run->config.title.c_str());
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);

    // The request is referenced so that it stays alive until the box is destroyed, however late
    // that is.
    auto* alert =
        new AlertBox{run, request ? webkit_script_dialog_ref(request) : nullptr, box, {}, false};
    g_object_set_data(G_OBJECT(box), "quillark-alert", alert);
    alert->handle.title = run->config.title;
    alert->handle.message = message ? message : "";
    // Every response destroys the box, whatever button or key produced it.
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer) {
                         gtk_widget_destroy(GTK_WIDGET(self));
                     }),
                     nullptr);
    g_signal_connect(box, "destroy", G_CALLBACK(on_alert_destroyed), alert);
    // Connected after the default handler, so the box is mapped by the time it is announced.
    g_signal_connect_after(box, "map-event", G_CALLBACK(on_alert_mapped), alert);
    gtk_widget_show_all(box);
}

// Returning TRUE tells WebKit the alert is handled here; the request then stays open until the box
// closes. A window that is already gone leaves the alert to WebKit.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* request, gpointer data) {
    auto* run = static_cast<WindowRun*>(data);
    // Only alert() is used by the interface; the other kinds keep WebKit's own handling.
    if (webkit_script_dialog_get_dialog_type(request) != WEBKIT_SCRIPT_DIALOG_ALERT ||
        !run->window) {
        return FALSE;
    }
    show_message_box(run, GTK_MESSAGE_INFO, webkit_script_dialog_get_message(request), request);
    return TRUE;
}

// A notice that came after the window opened: the same box as start-up's notice, over the first
// window still open.
void show_later_notice(ShellState& shell, const std::string& text) {
    // Uses the first window whose GtkWindow still exists; when all are gone, the notice is
    // dropped.
    for (const auto& run : shell.windows) {
        if (!run->window) continue;
        show_message_box(run.get(), GTK_MESSAGE_WARNING, text.c_str(), nullptr);
        return;
    }
}

// ---- windows ------------------------------------------------------------------------------

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* run = static_cast<WindowRun*>(data);
    if (event != WEBKIT_LOAD_FINISHED || run->loaded) return;
    run->loaded = true;
    if (run->shell->hooks.on_page_loaded) run->shell->hooks.on_page_loaded(run->page);
}

// Only logs the failure; FALSE leaves WebKit's own handling of it in place.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    print_error_line(std::string("failed to load ") + (uri ? uri : "(none)") + ": " +
                     (error ? error->message : "unknown error"));
    return FALSE;
}

// Only logs; nothing here reloads the page or closes the window.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    print_error_line(std::string("the web content process ended (") +
                     (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory or ended") +
                     ")");
}

void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* run = static_cast<WindowRun*>(data);
    // The WindowRun itself stays in shell.windows. Nulling these makes the page closures answer
    // "the window is closed" instead of touching destroyed widgets.
    run->view = nullptr;
    run->window = nullptr;
    if (--run->shell->open_windows == 0) gtk_main_quit();
}

// The view's data and cache go under "<user data dir>/<id>/webview" and "<user cache
// dir>/<id>/webview". The id is the identity's identifier, or its product name when the identifier
// is empty.
WebKitWebContext* make_web_context(const AppContext& context) {
    // The view's own storage sits under the application identifier, apart from prompts.db.
    const std::string& id = context.identity.identifier.empty() ? context.identity.product_name
                                                                : context.identity.identifier;
    char* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), "webview", nullptr);
    char* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), "webview", nullptr);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    // The scheme's user data is the context's assets, used by serve_asset for the whole life of
    // the web context.
    webkit_web_context_register_uri_scheme(web_context, kScheme, serve_asset,
                                           const_cast<EmbeddedAssets*>(&context.assets), nullptr);
    // Secure: a secure context for the clipboard; CORS-enabled: module scripts load with
    // `crossorigin` from this scheme.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    return web_context;
}

WebKitWebView* make_web_view(ShellState& shell, WindowRun* run) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge script is injected at document start, only into top frames whose address begins
    // with the program's own origin.
    const std::string own_pages = std::string(kOwnOrigin) + "*";
    const char* allow_list[] = {own_pages.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(
        std::string(bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    const std::string handler(kBridgeHandlerName);
    // Registered with reply support in the default world, so on_script_message receives a
    // WebKitScriptMessageReply for each message.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                           nullptr);
    const std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), run);

    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context,
                                     "user-content-manager", content, nullptr));
    // The marker handler shares this content manager. The local reference is dropped only after
    // the view has been built with the manager.
    send_key_markers_on_request(content, std::string(kKeyMarkerHandlerName).c_str(), view);
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // JavaScript is on, developer tools are off, and scripts cannot open windows on their own.
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                shell.hooks.console_to_stdout);
    // Without a GPU render node, hardware acceleration is turned off entirely.
    if (!has_gpu_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), run);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), run);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), run);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), run);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), run);
    // Passes the hook's address, which stays valid because ShellState outlives every view.
    trim_context_menus(view, &shell.hooks.on_context_menu);
    return view;
}

void apply_icon(GtkWindow* window, const WindowIcon& icon) {
    constexpr int side = WindowIcon::kSide;
    // The icon must be exactly kSide × kSide RGBA bytes (for a side of 64, 16384 bytes); otherwise
    // the window keeps no icon.
    if (!icon.rgba || icon.size != static_cast<std::size_t>(side * side * 4)) return;
    // Wraps the icon's bytes with no free function, with rows of side × 4 bytes, so the bytes
    // remain the icon's.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, side, side,
                                                 side * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

void open_window(ShellState& shell, const WindowConfig& config) {
    auto owned = std::make_unique<WindowRun>();
    WindowRun* run = owned.get();
    run->shell = &shell;
    run->config = config;
    // The closures hold the raw WindowRun pointer, which stays valid because the WindowRun lives
    // in shell.windows until run_shell returns.
    run->page.run_script = [run](std::string body, std::function<void(Result<std::string>)> done) {
        if (!run->view) return done(make_error("the window is closed"));
        run_script(run, std::move(body), std::move(done));
    };
    run->page.save_screenshot = [run](const std::string& path) -> Result<void> {
        if (!run->window) return make_error("the window is closed");
        return save_screenshot(run, path);
    };
    run->page.point_on_screen = [run](int x, int y) { return page_point_on_screen(run, x, y); };
    run->page.close = [run] {
        if (run->window) gtk_widget_destroy(run->window);
    };

    // The toplevel takes every setting from the config before it is shown.
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    run->window = GTK_WIDGET(window);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(config.width),
                                static_cast<int>(config.height));
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_position(window, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    apply_icon(window, shell.context->icon);

    run->view = make_web_view(shell, run);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run->view));
    // The destroy handler is connected before the window is counted, so every counted window is
    // also uncounted.
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), run);
    ++shell.open_windows;

    // Maximising and fullscreen are requested before showing, so the window first appears in that
    // state.
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    // The start page is the program's own origin followed by the config's url.
    const std::string start = std::string(kOwnOrigin) + config.url;
    webkit_web_view_load_uri(run->view, start.c_str());
    if (config.visible) {
        gtk_widget_show_all(GTK_WIDGET(window));
        if (config.focus) gtk_window_present(window);
    }
    // Ownership moves to the shell last; `run` was already stable, since it points into the
    // unique_ptr's object.
    shell.windows.push_back(std::move(owned));
}

}  // namespace

Result<void> run_shell(ShellBuilder builder, const AppContext& context) {
    const std::string& name = context.identity.product_name;
    if (!name.empty()) {
        g_set_prgname(name.c_str());
        g_set_application_name(name.c_str());
    }
    // Fails without a reachable display; nothing has been created yet, so there is nothing to
    // release.
    if (!gtk_init_check(nullptr, nullptr)) {
        return make_error(
            "cannot open a display (neither DISPLAY nor WAYLAND_DISPLAY reaches one)");
    }

    ShellState shell;
    shell.router = CommandRouter{context.grants, std::move(builder.plugins),
                                 std::move(builder.command_handler)};
    shell.hooks = std::move(builder.hooks);
    shell.context = &context;
    shell.web_context = make_web_context(context);

    // Only configs marked `create` get a window.
    for (const WindowConfig& config : context.windows) {
        if (config.create) open_window(shell, config);
    }
    // No window was opened, so the web context is released here, because no main loop will run.
    if (shell.open_windows == 0) {
        g_object_unref(shell.web_context);
        return make_error("the context has no window to open");
    }
    // The start-up notice goes over the first window; windows cannot be empty here, since
    // open_windows is above zero.
    if (!builder.notice.empty()) {
        show_message_box(shell.windows.front().get(), GTK_MESSAGE_WARNING, builder.notice.c_str(),
                         nullptr);
    }
    // Touched on the main thread only; cleared when the loop has ended.
    auto running = std::make_shared<ShellState*>(&shell);
    if (builder.later_notices) {
        // Each later notice is deferred to the main loop. The shared pointer lets a notice that
        // arrives after the loop has ended find null and do nothing.
        builder.later_notices([running](std::string text) {
            queue_for_main_loop([running, text = std::move(text)] {
                if (*running) show_later_notice(**running, text);
            });
        });
    }
    // Runs until the last window is destroyed. After it, `running` is cleared, so no queued notice
    // reaches the ShellState that dies with this function.
    gtk_main();
    *running = nullptr;
    g_object_unref(shell.web_context);
    return {};
}

}  // namespace quillark
