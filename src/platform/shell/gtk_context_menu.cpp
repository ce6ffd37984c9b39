#include "platform/shell/gtk_context_menu.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/context_menu_policy.hpp"

namespace quillark {

namespace {

using Report = std::function<void(ShellContextMenu&)>;

MenuEntryKind entry_kind(WebKitContextMenuItem* item) {
    if (webkit_context_menu_item_is_separator(item)) return MenuEntryKind::separator;
    switch (webkit_context_menu_item_get_stock_action(item)) {
        // The page is the program itself: these reload it, leave it or stop its loading, and a
        // reload or a leave drops whatever the user is editing.
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        // The one window never opens another, and the program writes no file it was not asked
        // for: no new windows, no downloads.
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
            return MenuEntryKind::navigation;
        default:
            return MenuEntryKind::other;
    }
}

// ---- automation: what the menu shows ----------------------------------------------------

// WebKit pops its menu up, attached to the view, right after the context-menu signal returns.
GtkMenu* menu_on_screen(WebKitWebView* view) {
    for (GList* m = gtk_menu_get_for_attach_widget(GTK_WIDGET(view)); m; m = m->next) {
        if (gtk_widget_get_mapped(GTK_WIDGET(m->data))) return GTK_MENU(m->data);
    }
    return nullptr;
}

// The labels of the menu's entries as drawn, top to bottom; separators have none.
std::vector<std::string> shown_labels(GtkMenu* menu) {
    std::vector<std::string> labels;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* c = children; c; c = c->next) {
        GtkWidget* entry = GTK_WIDGET(c->data);
        GtkWidget* label = GTK_IS_BIN(entry) ? gtk_bin_get_child(GTK_BIN(entry)) : nullptr;
        if (gtk_widget_get_visible(entry) && label && GTK_IS_LABEL(label)) {
            labels.emplace_back(gtk_label_get_text(GTK_LABEL(label)));
        }
    }
    g_list_free(children);
    return labels;
}

struct PendingReport {
    WebKitWebView* view;  // a reference of its own
    const Report* report;
    bool shows_menu;
};

gboolean send_report(gpointer data) {
    std::unique_ptr<PendingReport> pending(static_cast<PendingReport*>(data));
    ShellContextMenu shown;
    shown.close = [] {};
    if (GtkMenu* menu = pending->shows_menu ? menu_on_screen(pending->view) : nullptr) {
        shown.entries = shown_labels(menu);
        std::shared_ptr<GtkMenu> held(GTK_MENU(g_object_ref(menu)), g_object_unref);
        shown.close = [held] {
            gtk_menu_shell_cancel(GTK_MENU_SHELL(held.get()));
            // The display server has let go of the pointer before the caller goes on.
            gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(held.get())));
        };
    }
    g_object_unref(pending->view);
    (*pending->report)(shown);
    return G_SOURCE_REMOVE;
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult*, gpointer data) {
    std::vector<WebKitContextMenuItem*> items;
    std::vector<MenuEntryKind> kinds;
    for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
        items.push_back(WEBKIT_CONTEXT_MENU_ITEM(i->data));
        kinds.push_back(entry_kind(items.back()));
    }
    std::vector<bool> kept = kept_menu_entries(kinds);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!kept[i]) webkit_context_menu_remove(menu, items[i]);
    }
    bool empty = webkit_context_menu_get_n_items(menu) == 0;

    const auto* report = static_cast<const Report*>(data);
    if (report && *report) {
        g_idle_add(send_report,
                   new PendingReport{WEBKIT_WEB_VIEW(g_object_ref(view)), report, !empty});
    }
    return empty;  // nothing left (the page's background): no menu at all
}

}  // namespace

void trim_context_menus(WebKitWebView* view, const Report* report) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu),
                     const_cast<Report*>(report));
}

}  // namespace quillark
