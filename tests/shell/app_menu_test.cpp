/*
 * Checks the application menu from three sides: the model that build_app_menu returns, the menu
 * that set_app_menu_state installs, and what handle_menu_event does with an item's id. Submenus
 * are flattened to text lines, so that one comparison covers order, labels, accelerators and
 * enabled flags. Effects are read from FakeApp, which keeps the installed menus, the window
 * records and an ordered list of calls.
 */
#include "shell/app_menu.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_app.h"
#include "shell/windows.h"

namespace {

using framework::MenuItem;
using shell_test::FakeApp;

// One line per item: "own id label accelerator enabled", "standard N", "separator".
std::vector<std::string> lines(const framework::Submenu& submenu) {
    std::vector<std::string> out;
    for (const auto& item : submenu.items) {
        // A standard item's enabled flag is not part of its line, so these comparisons say nothing
        // about it.
        switch (item.kind) {
            case MenuItem::Kind::Own:
                out.push_back("own " + item.id + " " + item.label + " [" + item.accelerator + "] " +
                              (item.enabled ? "on" : "off"));
                break;
            case MenuItem::Kind::Standard:
                // The label is added only when one is set: About gives "standard N About Tolvane",
                // while a plain Quit gives just "standard N".
                out.push_back("standard " + std::to_string(static_cast<int>(item.standard)) +
                              (item.label.empty() ? "" : " " + item.label));
                break;
            case MenuItem::Kind::Separator:
                out.push_back("separator");
                break;
        }
    }
    return out;
}

// Must format exactly as lines() does for an item without a label. Expectations can then name the
// enumerator, and renumbering the enum does not break them.
std::string standard(framework::StandardItem item) {
    return "standard " + std::to_string(static_cast<int>(item));
}

TEST(AppMenuTest, SignedOutMenuBar) {
    FakeApp app;
    auto menu = shell::build_app_menu(app, false);
    // The result holds either a menu or an error, so this has to pass before menu-> is used below.
    ASSERT_TRUE(menu.ok()) << menu.error();
    using S = framework::StandardItem;
    std::vector<std::string> titles;
    for (const auto& submenu : menu->submenus) titles.push_back(submenu.title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Tolvane", "File", "Edit", "View", "Window", "Help"}));
    // Empty brackets mean that the item has no accelerator. The "off" items further down are
    // present in the menu but disabled.
    EXPECT_EQ(lines(menu->submenus[0]),
              (std::vector<std::string>{
                  standard(S::About) + " About Tolvane",
                  "own desktop.check_updates Check for Updates [] on",
                  "separator",
                  "own desktop.sign_in_cloud Sign in to Cloud... [] on",
                  "separator",
                  "own desktop.show_prefs Settings... [<Control>comma] on",
                  "separator",
                  standard(S::Hide),
                  "separator",
                  standard(S::Quit),
              }));
    EXPECT_EQ(lines(menu->submenus[1]),
              (std::vector<std::string>{
                  "own desktop.scan_drive Scan Drive... [<Control>o] off",
                  "own desktop.rescan_last Rescan Last Drive [] off",
                  "own desktop.export_catalogue Export Catalogue... [] off",
                  "separator",
                  standard(S::CloseWindow),
              }));
    EXPECT_EQ(lines(menu->submenus[2]),
              (std::vector<std::string>{standard(S::Undo), standard(S::Redo), "separator",
                                        standard(S::Cut), standard(S::Copy), standard(S::Paste),
                                        standard(S::SelectAll)}));
    EXPECT_EQ(lines(menu->submenus[3]),
              (std::vector<std::string>{"own desktop.show_sidebar Show Sidebar [] off",
                                        "own desktop.show_scan_details Show Scan Details [] off",
                                        "separator", standard(S::Fullscreen)}));
    // The Window and Help submenus are compared with the framework's own id constants, so a
    // changed title would not affect this check.
    EXPECT_EQ(menu->submenus[4].id, framework::WINDOW_SUBMENU_ID);
    EXPECT_EQ(lines(menu->submenus[4]),
              (std::vector<std::string>{standard(S::Minimize), standard(S::Maximize), "separator",
                                        standard(S::CloseWindow)}));
    EXPECT_EQ(menu->submenus[5].id, framework::HELP_SUBMENU_ID);
    EXPECT_EQ(lines(menu->submenus[5]),
              (std::vector<std::string>{"own desktop.help_docs Tolvane Help [] off",
                                        "own desktop.send_feedback Send Feedback... [] off"}));
    // A submenu stays enabled even when its own items are all off, as in Help.
    for (const auto& submenu : menu->submenus) EXPECT_TRUE(submenu.enabled);

    // The about data hangs on the first item as an optional, so its presence is asserted before it
    // is read.
    const auto& about = menu->submenus[0].items[0].about;
    ASSERT_TRUE(about.has_value());
    EXPECT_EQ(about->name, "Tolvane");
    EXPECT_EQ(about->version, TOLVANE_VERSION);
    EXPECT_EQ(about->comments, "Local catalogue for offline drives.");
}

// Signing in drops only the sign-in item. Signed out, it sits at index 3 between separators at 2
// and 4; without it the second separator moves to 3 and Settings from 5 to 4.
TEST(AppMenuTest, SigningInLeavesTwoAdjacentSeparators) {
    FakeApp app;
    auto menu = shell::build_app_menu(app, true);
    ASSERT_TRUE(menu.ok());
    auto items = lines(menu->submenus[0]);
    // Stops the test before the indexing below could run past the end of a shorter list.
    ASSERT_GE(items.size(), 5u);
    EXPECT_EQ(items[1], "own desktop.check_updates Check for Updates [] on");
    EXPECT_EQ(items[2], "separator");
    EXPECT_EQ(items[3], "separator");
    EXPECT_EQ(items[4], "own desktop.show_prefs Settings... [<Control>comma] on");
}

// The third argument turns the item off but keeps it in its place, so index 3 still finds it. Left
// out, as in the signed-out test, the item is on.
TEST(AppMenuTest, WithoutAWorkspaceServiceTheSignInItemIsOff) {
    FakeApp app;
    auto menu = shell::build_app_menu(app, false, false);
    ASSERT_TRUE(menu.ok());
    EXPECT_EQ(lines(menu->submenus[0])[3], "own desktop.sign_in_cloud Sign in to Cloud... [] off");
    ASSERT_TRUE(shell::set_app_menu_state(app, false, false).ok());
    // Reads the menu that was really installed. at(0) throws if the state change installed none.
    EXPECT_FALSE(app.menus.at(0).submenus[0].items[3].enabled);
}

TEST(AppMenuTest, StateChangeInstallsTheRebuiltMenu) {
    FakeApp app;
    ASSERT_TRUE(shell::set_app_menu_state(app, true).ok());
    ASSERT_TRUE(shell::set_app_menu_state(app, false).ok());
    ASSERT_EQ(app.menus.size(), 2u);
    // The first menu was built signed in and lacks the sign-in item: 9 + 1 equals the 10 items of
    // the second.
    EXPECT_EQ(app.menus[0].submenus[0].items.size() + 1, app.menus[1].submenus[0].items.size());

    // The key is the name that FakeApp::set_app_menu looks up. The failure lasts for as long as
    // the entry stays in the map.
    app.failing["set_app_menu"] = "window not found: main";
    auto failed = shell::set_app_menu_state(app, true);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Could not update app menu: window not found: main");
}

// One command goes to each web view in two forms, a DOM event run as a script and an emitted
// event. Only "main" is focused, and the hidden window gets both forms without a "show" or "focus"
// call.
TEST(AppMenuTest, CheckUpdatesReachesEveryWebViewOnceEachWithoutShowingHiddenOnes) {
    FakeApp app;
    app.add_window("main", true);
    app.add_window("menubar", false);
    shell::handle_menu_event(app, "desktop.check_updates");
    // The id desktop.check_updates arrives as "check-updates", with a hyphen and without the
    // prefix. It is quoted here because the detail is a string literal.
    const std::string script =
        "window.dispatchEvent(new CustomEvent('tolvane-desktop-menu-command', { detail: "
        "\"check-updates\" }))";
    // The comparison covers the order too: focus comes first, then script before event for each
    // window. FakeApp lists its labels sorted, which puts "main" before "menubar".
    EXPECT_EQ(app.calls, (std::vector<std::string>{
                             "focus main",
                             "script main " + script,
                             "emit_to main desktop-menu-command \"check-updates\"",
                             "script menubar " + script,
                             "emit_to menubar desktop-menu-command \"check-updates\"",
                         }));
    EXPECT_FALSE(app.windows["menubar"].visible);
}

// The input holds a quote, a backslash and a newline. Each must come out as a backslash escape, or
// it would end the literal early, change its meaning or break the script's line.
TEST(AppMenuTest, DomEventDetailIsAnEscapedStringLiteral) {
    EXPECT_EQ(shell::desktop_menu_command_script("a\"b\\c\n"),
              "window.dispatchEvent(new CustomEvent('tolvane-desktop-menu-command', { detail: "
              "\"a\\\"b\\\\c\\n\" }))");
}

TEST(AppMenuTest, SettingsAndSignInOpenOneSettingsWindow) {
    FakeApp app;
    app.add_window("main", true);
    for (const char* id : {"desktop.show_prefs", "desktop.sign_in_cloud", "desktop.show_prefs"}) {
        shell::handle_menu_event(app, id);
    }
    // std::count compares whole strings. Of the three events only the first creates the window,
    // but each one shows it, whichever of the two ids it came from.
    EXPECT_EQ(std::count(app.calls.begin(), app.calls.end(), "create preferences"), 1);
    EXPECT_EQ(std::count(app.calls.begin(), app.calls.end(), "show preferences"), 3);
    EXPECT_TRUE(app.windows["preferences"].visible);
}

// Covers ids of items that are in the menu but disabled, an empty id and an unknown one. The empty
// call list shows that not even "main" is focused.
TEST(AppMenuTest, OtherIdsDoNothing) {
    FakeApp app;
    app.add_window("main", true);
    for (const char* id : {"desktop.scan_drive", "desktop.help_docs", "", "desktop.unknown"}) {
        shell::handle_menu_event(app, id);
    }
    EXPECT_TRUE(app.calls.empty());
}

}  // namespace
