// The dark sheet is added to each widget's own style context at the priority GtkSettings gives
// the screen's theme (SETTINGS, not THEME, in GTK 3.24): at equal priority a widget's own sheet
// wins, and application and user CSS still win over both.
// Popup menus are toplevels of their own: they are reached through the menu items.
#include "framework/window_appearance.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <string>

namespace framework {
namespace {

constexpr const char* STYLED = "tolvane-dark-chrome";

GtkCssProvider* dark_sheet(GtkWidget* widget) {
    gchar* name = nullptr;
    g_object_get(gtk_widget_get_settings(widget), "gtk-theme-name", &name, nullptr);
    // Owned by GTK and kept for the process.
    GtkCssProvider* sheet = gtk_css_provider_get_named(name != nullptr ? name : "Adwaita", "dark");
    g_free(name);
    return sheet;
}

// Adds `sheet` to every widget of the tree, or removes the sheet each one was given (null).
void style_tree(GtkWidget* widget, GtkCssProvider* sheet);

void style_child(GtkWidget* child, gpointer sheet) {
    style_tree(child, static_cast<GtkCssProvider*>(sheet));
}

void style_tree(GtkWidget* widget, GtkCssProvider* sheet) {
    auto* given = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), STYLED));
    if (given != sheet) {
        GtkStyleContext* style = gtk_widget_get_style_context(widget);
        if (given != nullptr) gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(given));
        if (sheet != nullptr) {
            gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(sheet),
                                           GTK_STYLE_PROVIDER_PRIORITY_SETTINGS);
        }
        g_object_set_data(G_OBJECT(widget), STYLED, sheet);
    }
    if (GTK_IS_MENU_ITEM(widget)) {
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) {
            style_tree(gtk_widget_get_toplevel(submenu), sheet);
            style_tree(submenu, sheet);
        }
    }
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), style_child, sheet);
    }
}

bool dark_preference() {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark;
}

#ifdef GDK_WINDOWING_X11
// GTK sets the variant from GtkSettings when the window is realized and when that setting
// changes; this runs after it both times.
void set_decorations_variant(GtkWidget* window, bool dark) {
    GdkWindow* surface = gtk_widget_get_window(window);
    if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) {
        static char dark_variant[] = "dark";  // the call takes a non-const text it keeps as is
        gdk_x11_window_set_theme_variant(surface, dark ? dark_variant : nullptr);
    }
}

// Only while the window still wears its start-up chrome.
void ask_dark_decorations(GtkWidget* window) {
    if (g_object_get_data(G_OBJECT(window), STYLED) == nullptr) return;
    set_decorations_variant(window, true);
}

void on_realize(GtkWidget* window, gpointer) {
    ask_dark_decorations(window);
}

void on_preference_changed(GObject*, GParamSpec*, gpointer window) {
    ask_dark_decorations(GTK_WIDGET(window));
}
#endif

}  // namespace

void clear_window_theme(GtkWidget* window) {
    style_tree(window, nullptr);
}

void apply_theme_preference(ThemePreference preference) {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return;
    if (preference == ThemePreference::Desktop) {
        gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    } else {
        g_object_set(settings, "gtk-application-prefer-dark-theme",
                     preference == ThemePreference::Dark ? TRUE : FALSE, nullptr);
    }
}

void follow_theme_preference(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
    // GTK sets the variant only when the preference changes; the start-up chrome set its own.
    set_decorations_variant(window, dark_preference());
#else
    (void)window;
#endif
}

bool application_prefers_dark() {
    return gtk_settings_get_default() != nullptr && dark_preference();
}

void set_default_window_icon(std::string_view png) {
    if (png.empty()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                        png.size(), nullptr);
    read = gdk_pixbuf_loader_close(loader, nullptr) && read;
    GdkPixbuf* icon = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (icon != nullptr) gtk_window_set_default_icon(icon);
    g_object_unref(loader);
}

void apply_window_theme(GtkWidget* window, WindowTheme theme) {
    if (theme != WindowTheme::Dark) return;
    style_tree(window, dark_sheet(window));
#ifdef GDK_WINDOWING_X11
    if (g_object_get_data(G_OBJECT(window), "tolvane-dark-decorations") == nullptr) {
        g_object_set_data(G_OBJECT(window), "tolvane-dark-decorations", window);
        g_signal_connect_after(window, "realize", G_CALLBACK(on_realize), nullptr);
        g_signal_connect_object(gtk_widget_get_settings(window),
                                "notify::gtk-application-prefer-dark-theme",
                                G_CALLBACK(on_preference_changed), window, G_CONNECT_AFTER);
        if (gtk_widget_get_realized(window)) ask_dark_decorations(window);
    }
#endif
}

}  // namespace framework
