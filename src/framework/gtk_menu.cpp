// The GTK side of the menu bar. The first installation moves the web view into a vertical box
// under the menu bar; later ones swap only the bar and its accelerator group. Standard items act
// on the window that holds the bar; edit items go to the web view's editing commands and carry
// their usual shortcut only as a label, since the web view handles those keys itself.
#include "framework/gtk_menu.h"

#include <set>

namespace framework {

namespace {

// A bar stored under this key also tells install_gtk_menu_bar that the window's child is already
// the vertical box and no longer the bare web view.
constexpr const char* BAR_KEY = "tolvane-menu-bar";
constexpr const char* ACCELS_KEY = "tolvane-menu-accels";

// The built-in label and shortcut of a standard item. At most one of the two shortcuts is set, and
// both point to string literals, so they stay valid after the struct is gone.
struct Standard {
    std::string label;
    const char* accelerator;  // bound
    const char* shown;        // label only
};

// The application's name goes into the About, Hide and Quit labels: with "Notes" as `app`, Quit
// becomes "Quit Notes" bound to Control+Q.
Standard standard_of(StandardItem item, const std::string& app) {
    switch (item) {
        case StandardItem::About:
            return {"About " + app, nullptr, nullptr};
        case StandardItem::Hide:
            return {"Hide " + app, nullptr, nullptr};
        case StandardItem::Quit:
            return {"Quit " + app, "<Control>q", nullptr};
        case StandardItem::CloseWindow:
            return {"Close Window", "<Control>w", nullptr};
        case StandardItem::Undo:
            return {"Undo", nullptr, "<Control>z"};
        case StandardItem::Redo:
            return {"Redo", nullptr, "<Shift><Control>z"};
        case StandardItem::Cut:
            return {"Cut", nullptr, "<Control>x"};
        case StandardItem::Copy:
            return {"Copy", nullptr, "<Control>c"};
        case StandardItem::Paste:
            return {"Paste", nullptr, "<Control>v"};
        case StandardItem::SelectAll:
            return {"Select All", nullptr, "<Control>a"};
        case StandardItem::Fullscreen:
            return {"Toggle Full Screen", "F11", nullptr};
        case StandardItem::Minimize:
            return {"Minimize", nullptr, nullptr};
        case StandardItem::Maximize:
            return {"Zoom", nullptr, nullptr};
    }
    // Reached only for a value outside the cases above; the item then shows the bare application
    // name and has no shortcut.
    return {app, nullptr, nullptr};
}

// What one menu item needs when it is activated. Each item owns a heap copy, freed with its signal
// connection; the shared actions stay alive as long as an item holds them, while the window and
// view are plain pointers without a reference.
struct ItemData {
    std::shared_ptr<MenuActions> actions;
    MenuItem item;
    GtkWindow* window;
    WebKitWebView* view;
};

// Returns at once, without waiting for the dialog: its "response" signal destroys it when the user
// closes it. An item without about details still gets a dialog, with GTK's defaults.
void show_about(const ItemData& data) {
    GtkWidget* dialog = gtk_about_dialog_new();
    if (data.item.about) {
        const auto& about = *data.item.about;
        gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), about.name.c_str());
        gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), about.version.c_str());
        gtk_about_dialog_set_comments(GTK_ABOUT_DIALOG(dialog), about.comments.c_str());
    }
    gtk_window_set_transient_for(GTK_WINDOW(dialog), data.window);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

void run_standard(const ItemData& data) {
    GtkWindow* window = data.window;
    auto edit = [&](const char* command) {
        webkit_web_view_execute_editing_command(data.view, command);
    };
    switch (data.item.standard) {
        case StandardItem::About:
            show_about(data);
            break;
        case StandardItem::Hide:
        case StandardItem::Minimize:
            gtk_window_iconify(window);
            break;
        case StandardItem::Quit:
            if (data.actions->quit) data.actions->quit();
            break;
        case StandardItem::CloseWindow:
            // Asks for the close as the title bar's button would, so a "delete-event" handler can
            // still refuse it.
            gtk_window_close(window);
            break;
        case StandardItem::Undo:
            edit(WEBKIT_EDITING_COMMAND_UNDO);
            break;
        case StandardItem::Redo:
            edit(WEBKIT_EDITING_COMMAND_REDO);
            break;
        case StandardItem::Cut:
            edit(WEBKIT_EDITING_COMMAND_CUT);
            break;
        case StandardItem::Copy:
            edit(WEBKIT_EDITING_COMMAND_COPY);
            break;
        case StandardItem::Paste:
            edit(WEBKIT_EDITING_COMMAND_PASTE);
            break;
        case StandardItem::SelectAll:
            edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
            break;
        case StandardItem::Fullscreen: {
            GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
            // The full-screen state is read from the GDK window, which is null until the widget is
            // realized; such a window counts as not full screen.
            bool full = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
            full ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
            break;
        }
        case StandardItem::Maximize:
            gtk_window_is_maximized(window) ? gtk_window_unmaximize(window)
                                            : gtk_window_maximize(window);
            break;
    }
}

// Runs for a click and for a bound shortcut alike, since both emit "activate". Separators are
// never connected, so whatever is not an own item is a standard one.
void on_activate(GtkMenuItem*, gpointer user_data) {
    const auto& data = *static_cast<ItemData*>(user_data);
    if (data.item.kind == MenuItem::Kind::Own) {
        if (data.actions->chosen) data.actions->chosen(data.item.id);
    } else {
        run_standard(data);
    }
}

// Writes the shortcut into the item's label without registering it with an accelerator group, so
// pressing the keys does not activate the item. Text that does not parse leaves `key` at 0 and the
// label unchanged.
void show_accelerator(GtkWidget* widget, const char* accelerator) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accelerator, &key, &mods);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (key != 0 && GTK_IS_ACCEL_LABEL(child)) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, mods);
    }
}

// Registers the shortcut so that pressing it emits "activate" on the item; GTK_ACCEL_VISIBLE makes
// the label show it too. Text that does not parse leaves the item without a shortcut.
void bind_accelerator(GtkWidget* widget, GtkAccelGroup* accels, const char* accelerator) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accelerator, &key, &mods);
    if (key == 0) return;
    gtk_widget_add_accelerator(widget, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
}

// Label and accelerator given in the item win over the standard ones. `bound` collects the
// accelerator texts already taken across the whole bar.
GtkWidget* build_item(const MenuItem& item, const ItemData& base, GtkAccelGroup* accels,
                      std::set<std::string>& bound) {
    if (item.kind == MenuItem::Kind::Separator) return gtk_separator_menu_item_new();
    std::string label = item.label;
    const char* accelerator = item.accelerator.empty() ? nullptr : item.accelerator.c_str();
    const char* shown = nullptr;
    if (item.kind == MenuItem::Kind::Standard) {
        Standard standard = standard_of(item.standard, base.actions->app_name);
        if (label.empty()) label = standard.label;
        if (accelerator == nullptr) accelerator = standard.accelerator;
        shown = standard.shown;
    }
    GtkWidget* widget = gtk_menu_item_new_with_label(label.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    // A shortcut that two items share (Close Window) is bound once.
    if (accelerator != nullptr && bound.insert(accelerator).second) {
        bind_accelerator(widget, accels, accelerator);
    } else if (accelerator != nullptr) {
        // With Close Window in two submenus, the first inserts "<Control>w" and binds it; for the
        // second the insert fails, so it only displays the keys.
        show_accelerator(widget, accelerator);
    }
    if (shown != nullptr) show_accelerator(widget, shown);
    // The item is copied because the handler can run long after the caller's MenuBar is gone. The
    // closure's notifier deletes the copy when the signal is disconnected, which destroying the
    // widget does.
    auto* data = new ItemData{base.actions, item, base.window, base.view};
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(on_activate), data,
        [](gpointer gone, GClosure*) { delete static_cast<ItemData*>(gone); }, GConnectFlags{});
    return widget;
}

}  // namespace

// Fails only on a first installation where the view is not the window's direct child, and does so
// before any widget is changed.
util::Status install_gtk_menu_bar(GtkWindow* window, WebKitWebView* view, const MenuBar& menu,
                                  std::shared_ptr<MenuActions> actions) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    auto* old_bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), BAR_KEY));
    GtkWidget* box = nullptr;
    if (old_bar == nullptr) {
        if (child != GTK_WIDGET(view)) return util::fail("the window holds no web view");
        box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        // Removing the view drops the window's reference, which could be the last one; this
        // temporary reference keeps it alive until the box holds its own.
        g_object_ref(view);
        gtk_container_remove(GTK_CONTAINER(window), GTK_WIDGET(view));
        // Packed from the end and expanding, the view fills what the bar leaves. A bar packed
        // later from the start therefore still lands above it.
        gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
        g_object_unref(view);
        gtk_container_add(GTK_CONTAINER(window), box);
        gtk_widget_show(box);
    } else {
        box = child;
        // Destroying the bar takes it out of the box and frees its items' data.
        gtk_widget_destroy(old_bar);
        auto* old_accels =
            static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(window), ACCELS_KEY));
        if (old_accels != nullptr) gtk_window_remove_accel_group(window, old_accels);
    }

    GtkAccelGroup* accels = gtk_accel_group_new();
    GtkWidget* bar = gtk_menu_bar_new();
    // A template for build_item, which takes the actions, window and view from it and puts in the
    // real item.
    ItemData base{std::move(actions), MenuItem{}, window, view};
    // Starts empty on every installation, so shortcuts of the replaced bar do not count as taken.
    std::set<std::string> bound;
    for (const auto& submenu : menu.submenus) {
        GtkWidget* top = gtk_menu_item_new_with_label(submenu.title.c_str());
        gtk_widget_set_sensitive(top, submenu.enabled);
        GtkWidget* list = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(list), accels);
        for (const auto& item : submenu.items) {
            gtk_menu_shell_append(GTK_MENU_SHELL(list), build_item(item, base, accels, bound));
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), list);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
    gtk_window_add_accel_group(window, accels);
    // The window holds the group; the data keys only remember what to replace next time.
    g_object_set_data(G_OBJECT(window), ACCELS_KEY, accels);
    g_object_set_data(G_OBJECT(window), BAR_KEY, bar);
    // Gives up the creation reference, now that the window has taken its own.
    g_object_unref(accels);
    return {};
}

}  // namespace framework
