// The item answers the StatusNotifierItem properties from its own record and sends NewIcon when
// the icon changes. Registration is tried once synchronously at creation, so that the start-up
// step knows at once whether a host shows the item, and again whenever the watcher's name gets
// a new owner. ContextMenu, SecondaryActivate and Scroll are accepted and ignored.
#include "platform/status_item.h"

#include <gio/gio.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <memory>
#include <utility>

namespace platform {

namespace {

// Publishes an icon on the session bus and tracks whether anything displays it. Creation exports
// the object, takes a bus name and registers with the watcher, and only then subscribes to the
// watcher's comings and goings, whose callbacks keep watcher_owner and hosted current. The
// exported object and those callbacks hold a raw pointer to the Item, so it must stay at one
// address; the map owns it through a unique_ptr and nothing here erases it. The hosted query reads
// the two fields and makes no bus call.
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr int CALL_TIMEOUT_MS = 5000;

constexpr const char* INTROSPECTION = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

struct Item {
    StatusItemOptions options;
    StatusIcon icon;
    StatusItemActivated activated;
    // Null when there was no session bus at creation; the item then still exists and takes new
    // icons, but sends no signals.
    GDBusConnection* connection = nullptr;
    std::string bus_name;
    std::string watcher_owner;  // the watcher this item is registered with, if any
    // Counts only while watcher_owner is set; the two are filled together on registration and
    // cleared together when the watcher vanishes.
    bool hosted = false;
};

// GTK thread only.
std::map<std::string, std::unique_ptr<Item>, std::less<>>& items() {
    // Never freed, so static destruction at exit does not pull the Items from under the pointers
    // GDBus holds. std::less<> lets find() take a string_view without building a string.
    static auto* all = new std::map<std::string, std::unique_ptr<Item>, std::less<>>();
    return *all;
}

// Takes ownership of the error and frees it, so callers must not touch it afterwards. Null gives
// "unknown error".
std::string take_error(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

// An icon without a positive width and height yields an empty array, which is still a valid value
// of the property's type. The result is a floating reference that the receiver takes over.
GVariant* pixmap_variant(const StatusIcon& icon) {
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    if (icon.width > 0 && icon.height > 0) {
        auto argb = argb32_network_order(icon.rgba);
        // The bytes are copied into the variant, so argb may go out of scope at the end of this
        // block.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(),
                                                    sizeof(std::uint8_t));
        g_variant_builder_add(&pixmaps, "(ii@ay)", icon.width, icon.height, bytes);
    }
    return g_variant_builder_end(&pixmaps);
}

GVariant* empty_pixmaps() {
    // The element type has to be given explicitly, since there is no child to infer it from.
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* name, GError**, gpointer data) {
    const auto& item = *static_cast<Item*>(data);
    std::string_view property = name;
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string(item.options.id.c_str());
    if (property == "Title") return g_variant_new_string(item.options.title.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconPixmap") return pixmap_variant(item.icon);
    if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") {
        return empty_pixmaps();
    }
    if (property == "ToolTip") {
        // "@a(iiay)" inserts a ready-made variant and takes over its floating reference, so
        // nothing is released here.
        return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), item.options.tooltip.c_str(),
                             "");
    }
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (property == "Menu") return g_variant_new_object_path("/NO_DBUSMENU");
    // IconName ends up here as well, so the icon travels through IconPixmap alone. A property of
    // another type added to the introspection needs its own branch above, or it would be answered
    // with a string.
    return g_variant_new_string("");  // the icon, overlay, attention and movie names
}

void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& item = *static_cast<Item*>(data);
    // Replies before the handler runs, so the host's call does not wait for whatever the handler
    // does. The reply uses up the invocation, which must not be answered again.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (std::string_view(method) == "Activate" && item.activated) {
        gint32 x = 0, y = 0;
        g_variant_get(parameters, "(ii)", &x, &y);
        item.activated(x, y);
    }
}

// The null is the property setter; the introspection declares every property read-only.
const GDBusInterfaceVTable VTABLE = {method_call, get_property, nullptr, {}};

// A failed call, an absent watcher and a value that is not a boolean all count as no host. The
// call blocks for up to 5000 ms, and NO_AUTO_START keeps the question from launching a watcher.
bool read_host_registered(GDBusConnection* connection) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, WATCHER_NAME, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", WATCHER_NAME, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, &error);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GVariant* value = nullptr;
    // Unpacking "v" hands out a reference of its own, so both value and reply are released below.
    g_variant_get(reply, "(v)", &value);
    bool registered =
        g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

// Registers with the watcher owned by `owner`; answers the watcher's error text.
util::Status register_with_watcher(Item& item, const std::string& owner) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        item.connection, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
        g_variant_new("(s)", item.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        CALL_TIMEOUT_MS, nullptr, &error);
    if (reply == nullptr) return util::fail(take_error(error));
    g_variant_unref(reply);
    // Recorded only once the watcher has accepted, so a failed attempt is not taken for a
    // registration when watcher_appeared compares owners.
    item.watcher_owner = owner;
    item.hosted = read_host_registered(item.connection);
    return {};
}

// Answers the owner's unique connection name, such as ":1.42", the same form the name watch
// reports, so the two can be compared. Nobody owning the name and a failed call both give an empty
// string.
std::string name_owner(GDBusConnection* connection, const char* name) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
        CALL_TIMEOUT_MS, nullptr, &error);
    if (reply == nullptr) {
        g_clear_error(&error);
        return {};
    }
    const gchar* owner = nullptr;
    // "&s" points into the reply, so the text is copied before the reply is released.
    g_variant_get(reply, "(&s)", &owner);
    std::string text = owner;
    g_variant_unref(reply);
    return text;
}

void watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    auto& item = *static_cast<Item*>(data);
    // The name watch also reports the owner that was present when it started. If creation
    // registered with ":1.42", that first report of ":1.42" stops here, while a restarted watcher
    // at ":1.57" goes on to a new registration.
    if (item.watcher_owner == owner) return;  // registered with it already
    auto registered = register_with_watcher(item, owner);
    if (!registered.ok()) {
        std::cerr << "Could not register the status bar item with " << WATCHER_NAME << ": "
                  << registered.error() << "\n";
    }
}

void watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto& item = *static_cast<Item*>(data);
    // Forgetting the owner lets the next watcher through the comparison in watcher_appeared.
    item.watcher_owner.clear();
    item.hosted = false;
}

void host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                 GVariant*, gpointer data) {
    auto& item = *static_cast<Item*>(data);
    // Host news does not matter while the item is registered nowhere; a later registration reads
    // the state itself.
    if (item.watcher_owner.empty()) return;
    // A host that arrives settles the answer without a call. One that leaves does not, since
    // another may remain, so the watcher is asked.
    item.hosted = std::string_view(signal) == "StatusNotifierHostRegistered" ||
                  read_host_registered(item.connection);
}

}  // namespace

std::vector<std::uint8_t> argb32_network_order(const std::vector<std::uint8_t>& rgba) {
    // Rounds down to whole pixels: 10 input bytes give 8 output bytes, and the last 2 are dropped.
    // One pixel 10, 20, 30, 255 becomes 255, 10, 20, 30.
    std::vector<std::uint8_t> argb(rgba.size() / 4 * 4);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        argb[i] = rgba[i + 3];
        argb[i + 1] = rgba[i];
        argb[i + 2] = rgba[i + 1];
        argb[i + 3] = rgba[i + 2];
    }
    return argb;
}

util::Status create_status_item(const StatusItemOptions& options, const StatusIcon& icon,
                                StatusItemActivated activated) {
    if (items().count(options.id) != 0) {
        return util::fail("a status bar item " + options.id + " exists already");
    }
    auto owned = std::make_unique<Item>();
    // Stays valid after the unique_ptr moves into the map, because the Item itself does not move.
    Item& item = *owned;
    item.options = options;
    item.icon = icon;
    item.activated = std::move(activated);

    GError* error = nullptr;
    item.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (item.connection == nullptr) {
        std::cerr << "No session bus; the status bar item stays unregistered: " << take_error(error)
                  << "\n";
        // Stored all the same, so the id counts as taken and later icon changes succeed.
        items().emplace(options.id, std::move(owned));
        return {};
    }
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
    // Exported before the name is requested and the watcher is told, so the object is in place
    // once others learn of it. &item comes back as `data` in get_property and method_call.
    guint object = g_dbus_connection_register_object(
        item.connection, ITEM_PATH, g_dbus_node_info_lookup_interface(node, ITEM_INTERFACE),
        &VTABLE, &item, nullptr, &error);
    if (object == 0)
        return util::fail("could not export the status bar item: " + take_error(error));

    item.bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    GVariant* owned_name = g_dbus_connection_call_sync(
        item.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", item.bus_name.c_str(), 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
    if (owned_name == nullptr) {
        // The export points at the Item, which is destroyed on return, so it has to be withdrawn
        // first.
        g_dbus_connection_unregister_object(item.connection, object);
        return util::fail("could not own the name " + item.bus_name + ": " + take_error(error));
    }
    g_variant_unref(owned_name);

    // Looked up before registering, because the owner is what watcher_appeared later compares
    // with.
    std::string owner = name_owner(item.connection, WATCHER_NAME);
    if (owner.empty()) {
        std::cerr << "No " << WATCHER_NAME
                  << " on the session bus; the status bar item stays unregistered until one "
                     "appears\n";
    } else if (auto registered = register_with_watcher(item, owner); !registered.ok()) {
        std::cerr << "Could not register the status bar item with " << WATCHER_NAME << ": "
                  << registered.error() << "\n";
    }
    // Started after the synchronous attempt, so its first report finds watcher_owner already
    // filled if that attempt succeeded.
    g_bus_watch_name_on_connection(item.connection, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                   watcher_appeared, watcher_vanished, &item, nullptr);
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
        // The first null accepts any sender; interface, signal name and object path do the
        // filtering.
        g_dbus_connection_signal_subscribe(item.connection, nullptr, WATCHER_NAME, signal,
                                           WATCHER_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                           host_signal, &item, nullptr);
    }
    items().emplace(options.id, std::move(owned));
    return {};
}

bool status_item_exists(std::string_view id) {
    return items().find(id) != items().end();
}

util::Status set_status_item_icon(std::string_view id, const StatusIcon& icon) {
    auto found = items().find(id);
    if (found == items().end()) return util::fail("no status bar item " + std::string(id));
    Item& item = *found->second;
    // Swapped in before the signal goes out, because a host answers NewIcon by reading IconPixmap
    // and must find the new image. If sending fails, the old icon returns and the item still
    // matches what the host was last told.
    StatusIcon previous = std::exchange(item.icon, icon);
    if (item.connection != nullptr) {
        GError* error = nullptr;
        if (!g_dbus_connection_emit_signal(item.connection, nullptr, ITEM_PATH, ITEM_INTERFACE,
                                           "NewIcon", nullptr, &error)) {
            item.icon = std::move(previous);
            return util::fail(take_error(error));
        }
    }
    return {};
}

bool status_item_hosted() {
    for (const auto& [id, item] : items()) {
        // Both tests are needed: a watcher can accept the item while no host is there to draw it.
        if (!item->watcher_owner.empty() && item->hosted) return true;
    }
    return false;
}

}  // namespace platform
