#!/usr/bin/python3
"""Plays the desktop services the shell talks to, on the test's own session bus.

Owns org.freedesktop.Notifications, org.kde.StatusNotifierWatcher and
org.freedesktop.FileManager1, and reports what it is sent as JSON lines on standard output. Commands arrive as JSON lines on standard input:
  {"cmd": "markup", "on": true}          list "body-markup" among the server capabilities
  {"cmd": "refuse", "on": true}          answer Notify with an error
  {"cmd": "activate", "x": 1, "y": 2}    call Activate(x, y) on the last registered item
  {"cmd": "icon"}                         read the item's IconPixmap (base64 ARGB bytes)
Each command is answered with {"reply": ..., "ok": true} or {"ok": false, "error": ...}.
"""
import base64
import json
import sys

from gi.repository import Gio, GLib

NOTIFICATIONS_XML = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
<arg type="u" direction="out"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>"""

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
<signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
<signal name="StatusNotifierHostRegistered"/>
</interface></node>"""

FILE_MANAGER_XML = """<node><interface name="org.freedesktop.FileManager1">
<method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
<method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
<method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/>
</method>
</interface></node>"""

NAMES = ("org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher",
         "org.freedesktop.FileManager1")


class Service:
    def __init__(self, connection):
        self.connection = connection
        self.markup = False
        self.refuse = False
        self.next_id = 1
        self.items = []  # (bus name or path, sender)
        self.register(NOTIFICATIONS_XML, "/org/freedesktop/Notifications", self.notifications)
        self.register(WATCHER_XML, "/StatusNotifierWatcher", self.watcher, self.watcher_property)
        self.register(FILE_MANAGER_XML, "/org/freedesktop/FileManager1", self.file_manager)
        connection.signal_subscribe(
            None, "org.kde.StatusNotifierItem", "NewIcon", None, None,
            Gio.DBusSignalFlags.NONE, lambda *a: report({"event": "new-icon", "sender": a[1]}))

    def register(self, xml, path, method, prop=None):
        interface = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        self.connection.register_object(path, interface, method, prop, None)

    def notifications(self, conn, sender, path, iface, method, params, invocation):
        if method == "GetCapabilities":
            caps = ["body", "actions"] + (["body-markup"] if self.markup else [])
            invocation.return_value(GLib.Variant("(as)", (caps,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test", "tolvane", "1", "1.2")))
        elif method == "Notify" and self.refuse:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "refused by test")
        elif method == "Notify":
            app_name, _, _, summary, body = params.unpack()[:5]
            report({"event": "notify", "appName": app_name, "summary": summary, "body": body,
                    "markup": self.markup})
            invocation.return_value(GLib.Variant("(u)", (self.next_id,)))
            self.next_id += 1
        else:
            invocation.return_value(None)

    def file_manager(self, conn, sender, path, iface, method, params, invocation):
        uris, startup_id = params.unpack()
        report({"event": "file-manager", "method": method, "uris": uris,
                "startupId": startup_id})
        invocation.return_value(None)

    def watcher(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            self.items.append((service, sender))
            report({"event": "item-registered", "service": service, "sender": sender})
            conn.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                             "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def watcher_property(self, conn, sender, path, iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [s for s, _ in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def item_address(self):
        if not self.items:
            raise RuntimeError("no item registered")
        service, sender = self.items[-1]
        if service.startswith("/"):
            return sender, service
        return service, "/StatusNotifierItem"

    # Calls into the application are asynchronous: the application may itself be waiting on this
    # loop (its registration reads a watcher property), and a blocking call would hold both.
    def command(self, request, answer, fail):
        cmd = request["cmd"]
        if cmd in ("markup", "refuse"):
            setattr(self, cmd, bool(request["on"]))
            answer(None)
            return
        name, path = self.item_address()
        if cmd == "activate":
            self.call(name, path, "org.kde.StatusNotifierItem", "Activate",
                      GLib.Variant("(ii)", (int(request["x"]), int(request["y"]))),
                      lambda _reply: None, answer, fail)
            return
        if cmd == "icon":
            def icon(reply):
                props = reply.unpack()[0]
                pixmaps = [{"width": w, "height": h,
                            "argb": base64.b64encode(bytes(data)).decode()}
                           for (w, h, data) in props["IconPixmap"]]
                return {"id": props["Id"], "title": props["Title"],
                        "tooltip": props["ToolTip"][2], "itemIsMenu": props["ItemIsMenu"],
                        "pixmaps": pixmaps}
            self.call(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                      GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), icon, answer, fail)
            return
        raise RuntimeError("unknown command " + cmd)

    def call(self, name, path, iface, method, params, shape, answer, fail):
        def done(conn, result):
            try:
                reply = conn.call_finish(result)
                answer(shape(reply))
            except Exception as error:  # the test reads the message
                fail(error)
        self.connection.call(name, path, iface, method, params, None, Gio.DBusCallFlags.NONE,
                             5000, None, done)


def report(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def main():
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    service = Service(connection)
    loop = GLib.MainLoop()
    owned = set()

    def acquired(_conn, name):
        owned.add(name)
        if len(owned) == len(NAMES):
            report({"event": "ready"})

    for name in NAMES:
        Gio.bus_own_name_on_connection(connection, name, Gio.BusNameOwnerFlags.NONE,
                                       acquired, lambda *a: loop.quit())

    def on_input(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        def answer(reply):
            report({"ok": True, "reply": reply})

        def fail(error):
            report({"ok": False, "error": str(error)})

        try:
            service.command(json.loads(line), answer, fail)
        except Exception as error:  # the test reads the message
            fail(error)
        return True

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      on_input)
    loop.run()


if __name__ == "__main__":
    main()
