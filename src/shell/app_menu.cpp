// The menu is rebuilt from nothing for every state change: an item list per submenu, then the
// bar. The sign-in item is the only one that depends on the state, so while signed in two
// separators follow each other.
#include "shell/app_menu.h"

#include <vector>

#include "shell/windows.h"

namespace shell {

namespace {

using framework::MenuItem;
using framework::StandardItem;

// The application's name as the menus and the About box show it.
constexpr std::string_view APP_NAME = "Tolvane";
constexpr std::string_view ABOUT_COMMENTS = "Local catalogue for offline drives.";

// The three views borrow their text, so an OwnItem must not outlive what it points to. Here each
// one is a temporary used within a single call, and add_own copies the id and label into strings.
// An empty accelerator marks an item without a shortcut.
struct OwnItem {
    std::string_view id;
    std::string_view label;
    std::string_view accelerator;
    bool enabled;
};

// Appends only after the framework has made the item, so on failure `items` is unchanged and the
// error is handed to the caller. The order of calls is the order in the menu.
util::Status add_own(std::vector<MenuItem>& items, const OwnItem& own) {
    auto item = framework::own_menu_item(std::string(own.id), std::string(own.label),
                                         own.accelerator, own.enabled);
    if (!item.ok()) return std::move(item).take_error();
    items.push_back(std::move(item.value()));
    return {};
}

// Stops at the first failure without undoing earlier appends: if the second of three items fails,
// the first stays in `items` and the third is never tried. Callers must then give up the whole
// list, as build_app_menu does by returning.
util::Status add_all(std::vector<MenuItem>& items, std::initializer_list<OwnItem> own) {
    for (const auto& item : own) {
        if (auto added = add_own(items, item); !added.ok()) return added;
    }
    return {};
}

framework::Submenu submenu(std::string id, std::string title, std::vector<MenuItem> items) {
    return framework::Submenu{std::move(id), std::move(title), true, std::move(items)};
}

}  // namespace

// Builds the bar without installing it; the result depends on the two flags alone. Only the
// application's own items can fail here, so separators and standard items are added without a
// check.
util::Result<framework::MenuBar> build_app_menu(framework::App&, bool is_signed_in,
                                                bool has_workspace_service) {
    std::vector<MenuItem> application;
    application.push_back(framework::about_menu_item(
        "About Tolvane", {std::string(APP_NAME), TOLVANE_VERSION, std::string(ABOUT_COMMENTS)}));
    if (auto s = add_own(application, {MENU_CHECK_UPDATES, "Check for Updates", "", true});
        !s.ok()) {
        return std::move(s).take_error();
    }
    application.push_back(framework::menu_separator());
    // `has_workspace_service` matters only while signed out: without the service the item is still
    // listed but disabled. Once signed in, the item is left out and both values of the flag give
    // the same menu.
    if (!is_signed_in) {
        if (auto s = add_own(application, {MENU_SIGN_IN_CLOUD, "Sign in to Cloud...", "",
                                           has_workspace_service});
            !s.ok()) {
            return std::move(s).take_error();
        }
    }
    application.push_back(framework::menu_separator());
    // The comma after the plus sign is the shortcut's key, not a stray separator.
    if (auto s = add_own(application, {MENU_SHOW_PREFS, "Settings...", "CmdOrCtrl+,", true});
        !s.ok()) {
        return std::move(s).take_error();
    }
    application.push_back(framework::menu_separator());
    application.push_back(framework::standard_menu_item(StandardItem::Hide));
    application.push_back(framework::menu_separator());
    application.push_back(framework::standard_menu_item(StandardItem::Quit));

    std::vector<MenuItem> file;
    if (auto s = add_all(file, {{"desktop.scan_drive", "Scan Drive...", "CmdOrCtrl+O", false},
                                {"desktop.rescan_last", "Rescan Last Drive", "", false},
                                {"desktop.export_catalogue", "Export Catalogue...", "", false}});
        !s.ok()) {
        return std::move(s).take_error();
    }
    file.push_back(framework::menu_separator());
    file.push_back(framework::standard_menu_item(StandardItem::CloseWindow));

    // Standard items come back directly rather than as a result, so the list can be written in one
    // go.
    std::vector<MenuItem> edit = {
        framework::standard_menu_item(StandardItem::Undo),
        framework::standard_menu_item(StandardItem::Redo),
        framework::menu_separator(),
        framework::standard_menu_item(StandardItem::Cut),
        framework::standard_menu_item(StandardItem::Copy),
        framework::standard_menu_item(StandardItem::Paste),
        framework::standard_menu_item(StandardItem::SelectAll),
    };

    std::vector<MenuItem> view;
    if (auto s = add_all(view, {{"desktop.show_sidebar", "Show Sidebar", "", false},
                                {"desktop.show_scan_details", "Show Scan Details", "", false}});
        !s.ok()) {
        return std::move(s).take_error();
    }
    view.push_back(framework::menu_separator());
    view.push_back(framework::standard_menu_item(StandardItem::Fullscreen));

    std::vector<MenuItem> window = {
        framework::standard_menu_item(StandardItem::Minimize),
        framework::standard_menu_item(StandardItem::Maximize),
        framework::menu_separator(),
        framework::standard_menu_item(StandardItem::CloseWindow),
    };

    std::vector<MenuItem> help;
    if (auto s = add_all(help, {{"desktop.help_docs", "Tolvane Help", "", false},
                                {"desktop.send_feedback", "Send Feedback...", "", false}});
        !s.ok()) {
        return std::move(s).take_error();
    }

    // The order of these calls is the order of the submenus. Each item list is moved into its
    // submenu and must not be used afterwards.
    framework::MenuBar bar;
    bar.submenus.push_back(submenu("", std::string(APP_NAME), std::move(application)));
    bar.submenus.push_back(submenu("", "File", std::move(file)));
    bar.submenus.push_back(submenu("", "Edit", std::move(edit)));
    bar.submenus.push_back(submenu("", "View", std::move(view)));
    // Window and Help carry the framework's own ids, while the other four submenus have an empty
    // one.
    bar.submenus.push_back(
        submenu(std::string(framework::WINDOW_SUBMENU_ID), "Window", std::move(window)));
    bar.submenus.push_back(
        submenu(std::string(framework::HELP_SUBMENU_ID), "Help", std::move(help)));
    return bar;
}

// Neither flag is remembered, so a caller passes both even when one changed. The bar is built
// completely before it is installed: a failed build returns early and leaves the installed menu
// alone. The two prefixes tell which step failed.
util::Status set_app_menu_state(framework::App& app, bool is_signed_in,
                                bool has_workspace_service) {
    auto menu = build_app_menu(app, is_signed_in, has_workspace_service);
    if (!menu.ok()) return util::fail("Could not rebuild app menu: " + menu.error());
    auto installed = app.set_app_menu(menu.value());
    if (!installed.ok()) return util::fail("Could not update app menu: " + installed.error());
    return {};
}

// Sign-in has no window of its own here: it opens the preferences, as Settings does. An id that
// matches no branch is ignored, so a new item needs a branch here to have an effect.
void handle_menu_event(framework::App& app, const std::string& item_id) {
    if (item_id == MENU_SHOW_PREFS || item_id == MENU_SIGN_IN_CLOUD) {
        (void)show_preferences_window(app);
    } else if (item_id == MENU_CHECK_UPDATES) {
        emit_desktop_menu_command(app, ACTION_CHECK_UPDATES);
    }
}

std::string desktop_menu_command_script(std::string_view action) {
    // The JSON writer's string literal escapes quotes, backslashes and control characters.
    std::string literal = nlohmann::json(std::string(action))
                              .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    return "window.dispatchEvent(new CustomEvent('" + std::string(DESKTOP_MENU_DOM_EVENT) +
           "', { detail: " + literal + " }))";
}

// Every window gets the action twice, as a DOM event through the script and as a framework event,
// so a page listening to both would act twice. Hidden windows get both too and only miss the
// focus. Focus and script results are dropped, so one window's failure result does not keep the
// action from the others.
void emit_desktop_menu_command(framework::App& app, std::string_view action) {
    const std::string script = desktop_menu_command_script(action);
    for (const auto& label : app.window_labels()) {
        // Focusing a hidden window would show it.
        if (app.is_window_visible(label)) (void)app.focus_window(label);
        (void)app.evaluate_script(label, script);
        app.emit_to(label, DESKTOP_MENU_EVENT, std::string(action));
    }
}

}  // namespace shell
