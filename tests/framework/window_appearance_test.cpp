// Needs a display (run under xvfb-run); skipped without one.
#include "framework/window_appearance.h"

#include <gtest/gtest.h>

#include "framework/gtk_menu.h"

namespace {

// Weighs the red, green and blue of the widget's text colour into one brightness from 0 for black
// to 1 for white. It measures the text and not the background, so a high value means dark chrome:
// white text gives 0.2126 + 0.7152 + 0.0722 = 1.
double lightness(GtkWidget* widget) {
    GdkRGBA color{};
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &color);
    return 0.2126 * color.red + 0.7152 * color.green + 0.0722 * color.blue;
}

// The label of the first item of the window's menu bar, and of that item's first menu entry.
std::pair<GtkWidget*, GtkWidget*> menu_labels(GtkWidget* window) {
    // Relies on the menu bar being the first child of the container that fills the window. A
    // layout that puts something above the bar would make every lookup below read the wrong
    // widget.
    GList* rows = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(window))));
    GtkWidget* bar = GTK_WIDGET(rows->data);
    // Frees the list cells alone. The widgets still belong to their containers, so the pointers
    // stay valid until the window is destroyed.
    g_list_free(rows);
    GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
    GtkWidget* item = GTK_WIDGET(items->data);
    g_list_free(items);
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    GList* entries = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkWidget* entry = GTK_WIDGET(entries->data);
    g_list_free(entries);
    // Both labels are needed because GTK shows a drop-down in a popup toplevel of its own, outside
    // the window's child tree. A theme could reach the bar and miss the entries.
    return {gtk_bin_get_child(GTK_BIN(item)), gtk_bin_get_child(GTK_BIN(entry))};
}

// The view goes into the window before the menu bar is installed around it. The caller owns the
// result and must destroy it.
GtkWidget* window_with_menu() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    framework::MenuBar bar;
    framework::Submenu file{"", "File", true, {}};
    file.items.push_back(framework::own_menu_item("scan", "Scan", "", true).value());
    bar.submenus.push_back(std::move(file));
    auto actions = std::make_shared<framework::MenuActions>();
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed install is
    // recorded here and the test goes on.
    EXPECT_TRUE(framework::install_gtk_menu_bar(GTK_WINDOW(window), view, bar, actions).ok());
    gtk_widget_show_all(window);
    return window;
}

TEST(WindowTheme, DarkChromeLeavesTheDesktopPreferenceAndOtherWindowsAlone) {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    GtkSettings* settings = gtk_settings_get_default();
    // These settings are shared by both windows. Pinning the theme and the light preference makes
    // the expected text colours independent of the machine.
    g_object_set(settings, "gtk-theme-name", "Adwaita", "gtk-application-prefer-dark-theme", FALSE,
                 nullptr);
    GtkWidget* dark = window_with_menu();
    GtkWidget* light = window_with_menu();
    framework::apply_window_theme(dark, framework::WindowTheme::Dark);
    framework::apply_window_theme(light, framework::WindowTheme::Desktop);
    while (gtk_events_pending()) gtk_main_iteration();

    auto [dark_bar, dark_entry] = menu_labels(dark);
    auto [light_bar, light_entry] = menu_labels(light);
    // The gap between 0.3 and 0.7 keeps a mid grey of 0.5 from passing as either light or dark
    // text.
    EXPECT_GT(lightness(dark_bar), 0.7);
    EXPECT_GT(lightness(dark_entry), 0.7);
    EXPECT_LT(lightness(light_bar), 0.3);
    EXPECT_LT(lightness(light_entry), 0.3);

    // Starts as TRUE so that a read which leaves it untouched fails the check below.
    gboolean prefers_dark = TRUE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefers_dark, nullptr);
    EXPECT_FALSE(prefers_dark);
    gtk_widget_destroy(dark);
    gtk_widget_destroy(light);
}

TEST(WindowTheme, AChosenThemeReplacesTheStartUpChromeInEveryWindow) {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
    using framework::ThemePreference;
    struct Case {
        // Expected both as the application-wide preference and as the look of the two windows.
        ThemePreference preference;
        bool dark;
    };
    // The desktop here prefers light, so its own preference comes back last.
    for (auto c : {Case{ThemePreference::Light, false}, Case{ThemePreference::Dark, true},
                   Case{ThemePreference::Desktop, false}}) {
        // One window carries its own dark chrome and the other never had any, so the preference
        // has to reach both kinds.
        GtkWidget* started = window_with_menu();
        framework::apply_window_theme(started, framework::WindowTheme::Dark);
        GtkWidget* other = window_with_menu();
        while (gtk_events_pending()) gtk_main_iteration();
        // The window's own theme is removed before the preference is applied, so what is measured
        // afterwards comes from the preference alone. In the Light case, leftover dark chrome
        // would keep the text above 0.7 and fail.
        framework::clear_window_theme(started);
        framework::apply_theme_preference(c.preference);
        while (gtk_events_pending()) gtk_main_iteration();

        EXPECT_EQ(framework::application_prefers_dark(), c.dark);
        for (GtkWidget* window : {started, other}) {
            auto [bar, entry] = menu_labels(window);
            // Light text on dark chrome, dark text on light chrome.
            EXPECT_EQ(lightness(bar) > 0.7, c.dark) << static_cast<int>(c.preference);
            EXPECT_EQ(lightness(entry) > 0.7, c.dark) << static_cast<int>(c.preference);
        }
        gtk_widget_destroy(started);
        gtk_widget_destroy(other);
    }
}

}  // namespace
