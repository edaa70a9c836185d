// How the windows look: the default icon, and the theme. Until the interface names the user's
// theme, the main window's chrome wears the dark variant on its own: GtkSettings' dark preference
// is also what the web views read as prefers-color-scheme, which the page must read as the
// desktop's while it starts. Once the theme is named, GtkSettings' preference carries it to every
// window, menu and dialog, and the windows' own sheets go.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "framework/app.h"

namespace framework {

// Every window's icon from PNG bytes; nothing changes when they do not decode.
void set_default_window_icon(std::string_view png);

// Styles `window` and everything inside it (menus of its menu bar included) for `theme`. Call
// again after widgets were added (a new menu bar); widgets styled before are left as they are.
void apply_window_theme(GtkWidget* window, WindowTheme theme);
// Takes the start-up chrome of apply_window_theme off `window` and everything inside it.
void clear_window_theme(GtkWidget* window);

// GTK's dark preference for the application, or the desktop's own again (Desktop).
void apply_theme_preference(ThemePreference preference);
// The window's decorations in the variant the preference now names.
void follow_theme_preference(GtkWidget* window);
bool application_prefers_dark();

}  // namespace framework
