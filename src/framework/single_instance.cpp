// The name is asked for with DO_NOT_QUEUE, as GApplication asks: a launch either owns it at once
// or talks to its owner. An owner that is ending (killed, or quitting after giving the name up)
// answers no call; the bus then reports it gone and the later launch asks for the name again.
#include "framework/single_instance.h"

#include <gio/gio.h>

#include <cstdio>
#include <memory>

#include "util/fnv1a.h"

namespace framework {

namespace {

// Names the interface in the outgoing Activate call, while the owner exports the one spelled out
// in INTERFACE_XML: the two must stay the same, or a later launch asks for an interface nobody
// serves.
constexpr const char* APPLICATION_INTERFACE = "org.freedesktop.Application";
constexpr const char* INTERFACE_XML =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";
constexpr const char* OBJECT_PATH = "/org/freedesktop/Application";
constexpr int ACTIVATE_TIMEOUT_MS = 10'000;
constexpr int CLAIM_ATTEMPTS = 3;

// Replies of RequestName. The queued reply, 2, is left out because DO_NOT_QUEUE rules it out;
// claim_instance takes a code it does not know as a refusal.
enum : guint32 { NAME_PRIMARY_OWNER = 1, NAME_EXISTS = 3, NAME_ALREADY_OWNER = 4 };
enum : guint32 { DO_NOT_QUEUE = 4 };

// Made once, when the name is owned, and kept until the process ends. It holds the reference to
// the connection, and with it the name.
struct Held {
    GDBusConnection* connection = nullptr;
    guint registration = 0;
    std::string name;
    ActivateRequest activate;
};

// GTK thread, except release_instance's read of the name, after which nothing changes.
Held* held = nullptr;

// unique_ptr skips its deleter for null, so an OwnedError can wrap the error of a call that
// succeeded; g_error_free itself must not be given null.
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, GErrorFree>;

// Runs in the loop of the thread that registered the object, hence claim_instance's rule about the
// GTK thread. An invocation must be answered exactly once, and each path here does so; the
// answering call also takes over the invocation.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant*, GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "Activate") != 0 || held == nullptr || !held->activate) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "No such method");
        return;
    }
    util::Status status = held->activate();
    if (status.ok()) {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        // The text travels to the later launch, where activate_owner hands it on as the reason for
        // its failure.
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   status.error().c_str());
    }
}

const GDBusInterfaceVTable VTABLE = {on_method_call, nullptr, nullptr, {}};

// Fails only when the call itself failed. A name that is already taken is a success here, carrying
// NAME_EXISTS.
util::Result<guint32> request_name(GDBusConnection* connection, const std::string& name) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), guint32{DO_NOT_QUEUE}),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
    OwnedError error(raw);
    if (reply == nullptr) return util::fail(error ? error->message : "RequestName failed");
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
    return code;
}

// The owner has gone between the two calls: the name can be asked for again.
bool owner_gone(const GError* error) {
    // The first two mean that nobody held the name when the call reached the bus, the third that
    // the owner left with the call unanswered. A timeout on this side is a GIO error and matches
    // none of them, so an owner that hangs counts as a failure and is not tried again. A null
    // error matches nothing.
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

enum class Activation { Done, OwnerGone };

util::Result<Activation> activate_owner(GDBusConnection* connection, const std::string& name) {
    GVariantBuilder platform_data;
    g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
    GError* raw = nullptr;
    // Without NO_AUTO_START the bus could start a service for a name whose owner has gone, instead
    // of reporting it gone. The builder stays empty and is consumed by g_variant_new.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, name.c_str(), OBJECT_PATH, APPLICATION_INTERFACE, "Activate",
        g_variant_new("(a{sv})", &platform_data), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        ACTIVATE_TIMEOUT_MS, nullptr, &raw);
    OwnedError error(raw);
    if (reply != nullptr) {
        g_variant_unref(reply);
        return Activation::Done;
    }
    if (owner_gone(error.get())) return Activation::OwnerGone;
    // Takes off the prefix GDBus adds: "GDBus.Error:org.freedesktop.DBus.Error.Failed: busy"
    // becomes "busy", the owner's own words.
    if (error && g_dbus_error_is_remote_error(error.get())) {
        g_dbus_error_strip_remote_error(error.get());
    }
    return util::fail(error ? error->message : "Activate failed");
}

}  // namespace

std::string instance_bus_name(std::string_view identifier, const std::filesystem::path& data_dir) {
    // 16 hex digits and the closing NUL. The "d" before them is needed because an element of a
    // well-known name must not begin with a digit. The path is hashed as spelled, so launches meet
    // only when they spell the folder alike.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(util::fnv1a_64(data_dir.native())));
    return std::string(identifier) + ".d" + hash;
}

util::Result<ClaimOutcome> claim_instance(const std::string& bus_name, ActivateRequest activate) {
    // g_dbus_is_name also accepts unique names such as ":1.5", which the bus hands out itself and
    // no one can request.
    if (!g_dbus_is_name(bus_name.c_str()) || g_dbus_is_unique_name(bus_name.c_str())) {
        return ClaimOutcome{InstanceClaim::Unguarded, "not a bus name: " + bus_name};
    }
    GError* raw = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    OwnedError error(raw);
    if (connection == nullptr) {
        return ClaimOutcome{InstanceClaim::Unguarded, error ? error->message : "no session bus"};
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
    // Registered before the name is asked for, so the first call under the name finds it.
    guint registration = g_dbus_connection_register_object(
        connection, OBJECT_PATH, node->interfaces[0], &VTABLE, nullptr, nullptr, &raw);
    g_dbus_node_info_unref(node);
    // The connection succeeded, so raw was still null when the registration got it, as GLib
    // demands, and error held nothing that this reset could lose.
    error.reset(raw);
    if (registration == 0) {
        g_object_unref(connection);
        return ClaimOutcome{InstanceClaim::Unguarded,
                            error ? error->message : "could not export the application"};
    }
    auto unguarded = [&](std::string message) {
        g_dbus_connection_unregister_object(connection, registration);
        g_object_unref(connection);
        return ClaimOutcome{InstanceClaim::Unguarded, std::move(message)};
    };
    // If the first attempt finds the name taken and the owner quits before answering Activate, the
    // second attempt asks again and usually becomes the owner.
    for (int attempt = 0; attempt < CLAIM_ATTEMPTS; ++attempt) {
        auto code = request_name(connection, bus_name);
        if (!code.ok()) return unguarded(code.error());
        if (*code == NAME_PRIMARY_OWNER || *code == NAME_ALREADY_OWNER) {
            // Kept for the process: the connection holds the name until the process ends.
            held = new Held{connection, registration, bus_name, std::move(activate)};
            return ClaimOutcome{InstanceClaim::Owned, {}};
        }
        if (*code != NAME_EXISTS) return unguarded("the bus did not give the name");
        auto activated = activate_owner(connection, bus_name);
        // Not unguarded: the other instance still holds the name, and running beside it would put
        // two processes on one data folder.
        if (!activated.ok()) {
            g_dbus_connection_unregister_object(connection, registration);
            g_object_unref(connection);
            return util::fail("the running instance did not come forward: " + activated.error());
        }
        if (*activated == Activation::Done) {
            g_dbus_connection_unregister_object(connection, registration);
            g_dbus_connection_flush_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
            return ClaimOutcome{InstanceClaim::HandedOver, {}};
        }
    }
    // Reached only when every attempt found an owner that then vanished; the launch goes on
    // without the guard.
    return unguarded("the running instance went away during every attempt to reach it");
}

// Does nothing when this process never owned the name. The request is sent without waiting for the
// bus, and held stays set so that on_method_call can still answer.
void release_instance() {
    Held* owner = held;
    if (owner == nullptr) return;
    // The handler stays: a call already on its way is answered while the process ends.
    g_dbus_connection_call(owner->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "ReleaseName",
                           g_variant_new("(s)", owner->name.c_str()), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace framework
