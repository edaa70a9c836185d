// How the windows look: the default icon, and a window's own chrome in the theme's dark variant.
// GtkSettings' dark preference would do it for every window of the screen and is also what the web
// views read as prefers-color-scheme, so the dark variant's style sheet is given to this window's
// widgets alone, and its X11 decorations are asked for in the dark variant.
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

}  // namespace framework
