// A plain description of an application menu bar: submenus of own items (an id reported to the
// menu-event handler), standard items (behaviour supplied by the framework) and separators.
// The framework builds it as a GTK menu bar in the window "main".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace framework {

// Standard items that have a meaning on this desktop.
enum class StandardItem {
    About,
    Hide,
    Quit,
    CloseWindow,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Fullscreen,
    Minimize,
    Maximize,
};

struct AboutMetadata {
    std::string name;
    std::string version;
    std::string comments;
};

struct MenuItem {
    enum class Kind { Own, Standard, Separator };
    Kind kind = Kind::Separator;
    std::string id;           // own items
    std::string label;        // empty for a standard item: the framework's label
    std::string accelerator;  // GTK syntax ("<Control>comma"), empty for none
    bool enabled = true;
    StandardItem standard = StandardItem::About;
    std::optional<AboutMetadata> about;  // StandardItem::About only
};

// Reserved submenu ids that mark the window and help menus.
inline constexpr std::string_view WINDOW_SUBMENU_ID = "__tolvane_window_menu";
inline constexpr std::string_view HELP_SUBMENU_ID = "__tolvane_help_menu";

struct Submenu {
    std::string id;
    std::string title;
    bool enabled = true;
    std::vector<MenuItem> items;
};

struct MenuBar {
    std::vector<Submenu> submenus;
};

// Converts "CmdOrCtrl+," style accelerators to GTK's syntax ("<Control>comma"); Cmd and
// CmdOrCtrl become Control. Fails for an unknown modifier or key.
util::Result<std::string> gtk_accelerator(std::string_view accelerator);

// An own item; fails when the accelerator cannot be read.
util::Result<MenuItem> own_menu_item(std::string id, std::string label,
                                     std::string_view accelerator, bool enabled);
MenuItem standard_menu_item(StandardItem item);
MenuItem about_menu_item(std::string label, AboutMetadata about);
MenuItem menu_separator();

}  // namespace framework
