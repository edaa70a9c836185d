// Builds a MenuBar description as a GTK menu bar above the web view of one window. Used only by
// the GTK application.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/menu.h"
#include "util/result.h"

namespace framework {

struct MenuActions {
    std::string app_name;                            // for the standard labels
    std::function<void(const std::string&)> chosen;  // an own item's id
    std::function<void()> quit;
};

// Puts `menu` at the top of `window` (whose child is `view`, or a box that this function made
// earlier), replacing the menu bar it installed before, and binds the accelerators.
util::Status install_gtk_menu_bar(GtkWindow* window, WebKitWebView* view, const MenuBar& menu,
                                  std::shared_ptr<MenuActions> actions);

}  // namespace framework
