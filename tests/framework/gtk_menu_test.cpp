// Needs a display (run under xvfb-run); skipped without one.
#include "framework/gtk_menu.h"

#include <gtest/gtest.h>

namespace {

using framework::MenuBar;

// Gives each test a real window holding a web view, plus actions that record what the menu
// triggers. The tests install a bar, send key presses to the window and then read chosen_ and
// quits_.
class GtkMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping leaves SetUp here, but TearDown still runs, which is why it checks window_ for
        // null.
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
        actions_ = std::make_shared<framework::MenuActions>();
        actions_->app_name = "Tolvane";
        // Both callbacks capture this fixture, so they may run only while the test object exists.
        actions_->chosen = [this](const std::string& id) { chosen_.push_back(id); };
        actions_->quit = [this] { ++quits_; };
    }
    void TearDown() override {
        if (window_ != nullptr) gtk_widget_destroy(window_);
    }

    // Builds one submenu with an enabled item, a disabled item and the standard Quit item. The
    // label is a parameter so that a test can tell one installed bar from another. The value()
    // calls rely on both accelerators being valid, since own_menu_item returns an error for a bad
    // one.
    MenuBar menu(std::string label) {
        MenuBar bar;
        framework::Submenu app{"", "tolvane", true, {}};
        app.items.push_back(
            framework::own_menu_item("desktop.show_prefs", std::move(label), "CmdOrCtrl+,", true)
                .value());
        app.items.push_back(framework::menu_separator());
        app.items.push_back(
            framework::own_menu_item("desktop.scan_drive", "Scan", "CmdOrCtrl+O", false).value());
        app.items.push_back(framework::standard_menu_item(framework::StandardItem::Quit));
        bar.submenus.push_back(std::move(app));
        return bar;
    }

    // Looks the key up in the accelerator groups attached to the window, with Control held, so no
    // real keyboard focus is needed.
    bool press(guint key) {
        return gtk_accel_groups_activate(G_OBJECT(window_), key, GDK_CONTROL_MASK);
    }

    // Works only after a bar is installed, when the window's single child is a box rather than the
    // web view. The caller frees the returned list with g_list_free, but the widgets in it still
    // belong to the box.
    GList* box_children() {
        return gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(window_))));
    }

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::shared_ptr<framework::MenuActions> actions_;
    std::vector<std::string> chosen_;
    int quits_ = 0;
};

TEST_F(GtkMenuTest, AcceleratorsReachTheHandlerAndDisabledItemsStayQuiet) {
    ASSERT_TRUE(
        framework::install_gtk_menu_bar(GTK_WINDOW(window_), view_, menu("Settings..."), actions_)
            .ok());
    press(GDK_KEY_comma);
    press(GDK_KEY_o);
    press(GDK_KEY_q);
    // Control+O belongs to the disabled item and leaves no entry. Quit goes to its own callback
    // instead of chosen, and it answers Control+Q although the menu set no accelerator for it.
    EXPECT_EQ(chosen_, std::vector<std::string>{"desktop.show_prefs"});
    EXPECT_EQ(quits_, 1);
}

TEST_F(GtkMenuTest, ReinstallingReplacesTheBarAndItsShortcuts) {
    auto* window = GTK_WINDOW(window_);
    ASSERT_TRUE(framework::install_gtk_menu_bar(window, view_, menu("First"), actions_).ok());
    ASSERT_TRUE(framework::install_gtk_menu_bar(window, view_, menu("Second"), actions_).ok());
    GList* children = box_children();
    // Two children mean one bar and the web view; a first bar left in place would make three. The
    // bar has to come first to sit above the page.
    ASSERT_EQ(g_list_length(children), 2u);
    GtkWidget* bar = GTK_WIDGET(children->data);
    EXPECT_TRUE(GTK_IS_MENU_BAR(bar));
    EXPECT_EQ(children->next->data, static_cast<gpointer>(view_));
    g_list_free(children);

    GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(tops->data));
    GList* items = gtk_container_get_children(GTK_CONTAINER(submenu));
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items->data)), "Second");
    g_list_free(items);
    g_list_free(tops);

    // The shortcut is tested as well as the widgets, because an accelerator group left on the
    // window could fire even after its bar had gone.
    press(GDK_KEY_comma);
    EXPECT_EQ(chosen_, std::vector<std::string>{"desktop.show_prefs"});  // once, not twice
}

TEST_F(GtkMenuTest, AWindowWithoutItsWebViewIsRefused) {
    gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    auto installed =
        framework::install_gtk_menu_bar(GTK_WINDOW(window_), view_, menu("Settings..."), actions_);
    EXPECT_FALSE(installed.ok());
}

}  // namespace
