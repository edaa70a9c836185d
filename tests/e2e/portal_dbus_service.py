#!/usr/bin/python3
"""Plays the desktop portal's file chooser on the test's own session bus.

Owns org.freedesktop.portal.Desktop with FileChooser version 3 (GTK 3 hands folder choosers to
the portal only from 3), Settings (GDK reads it at start, so it answers at once, empty), and
the proxy resolver and network monitor GIO then asks the portal for.
OpenFile and SaveFile are answered through org.freedesktop.portal.Request.Response on the
request path made from GTK's handle_token. Reports as JSON lines on standard output:
  {"event": "ready"}
  {"event": "open-file", "title": ..., "currentFolder": ..., "directory": ...}
Commands arrive as JSON lines on standard input, each answered {"ok": true, "reply": null}:
  {"cmd": "answer", "uris": ["file:///..."]}   answer the next choosers with these
  {"cmd": "cancel"}                             answer the next choosers with 1 (cancelled)
"""
import json
import sys

from gi.repository import Gio, GLib

FILE_CHOOSER_XML = """<node><interface name="org.freedesktop.portal.FileChooser">
<method name="OpenFile"><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
<method name="SaveFile"><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
<property name="version" type="u" access="read"/>
</interface></node>"""

SETTINGS_XML = """<node><interface name="org.freedesktop.portal.Settings">
<method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
<method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="v" direction="out"/></method>
<signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
<property name="version" type="u" access="read"/>
</interface></node>"""

# GIO asks these of any portal once GTK_USE_PORTAL is set: a direct connection, always online.
PROXY_RESOLVER_XML = """<node><interface name="org.freedesktop.portal.ProxyResolver">
<method name="Lookup"><arg type="s" direction="in"/><arg type="as" direction="out"/></method>
<property name="version" type="u" access="read"/>
</interface></node>"""

NETWORK_MONITOR_XML = """<node><interface name="org.freedesktop.portal.NetworkMonitor">
<method name="GetStatus"><arg type="a{sv}" direction="out"/></method>
<method name="GetAvailable"><arg type="b" direction="out"/></method>
<method name="GetMetered"><arg type="b" direction="out"/></method>
<method name="GetConnectivity"><arg type="u" direction="out"/></method>
<method name="CanReach"><arg type="s" direction="in"/><arg type="u" direction="in"/>
<arg type="b" direction="out"/></method>
<signal name="changed"/>
<property name="version" type="u" access="read"/>
</interface></node>"""

PATH = "/org/freedesktop/portal/desktop"


def text_of(value):
    """current_folder and current_file are NUL-terminated byte arrays."""
    if value is None:
        return None
    return bytes(value).rstrip(b"\0").decode("utf-8", "replace")


class Service:
    def __init__(self, connection):
        self.connection = connection
        self.uris = []
        self.cancel = False
        for xml, method in ((FILE_CHOOSER_XML, self.chooser), (SETTINGS_XML, self.settings),
                            (PROXY_RESOLVER_XML, self.proxy_resolver),
                            (NETWORK_MONITOR_XML, self.network_monitor)):
            interface = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
            connection.register_object(PATH, interface, method, self.prop, None)

    def prop(self, conn, sender, path, iface, name):
        return GLib.Variant("u", 3 if iface.endswith(("FileChooser", "NetworkMonitor")) else 1)

    def proxy_resolver(self, conn, sender, path, iface, method, params, invocation):
        invocation.return_value(GLib.Variant("(as)", (["direct://"],)))

    def network_monitor(self, conn, sender, path, iface, method, params, invocation):
        answers = {
            "GetStatus": GLib.Variant("(a{sv})", ({
                "available": GLib.Variant("b", True), "metered": GLib.Variant("b", False),
                "connectivity": GLib.Variant("u", 4)},)),
            "GetAvailable": GLib.Variant("(b)", (True,)),
            "GetMetered": GLib.Variant("(b)", (False,)),
            "GetConnectivity": GLib.Variant("(u)", (4,)),
            "CanReach": GLib.Variant("(b)", (True,)),
        }
        invocation.return_value(answers[method])

    def settings(self, conn, sender, path, iface, method, params, invocation):
        if method == "ReadAll":
            invocation.return_value(GLib.Variant("(a{sa{sv}})", ({},)))
        else:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "not set")

    def chooser(self, conn, sender, path, iface, method, params, invocation):
        _parent, title, options = params.unpack()
        token = options.get("handle_token", "t")
        request = "%s/request/%s/%s" % (PATH, sender.lstrip(":").replace(".", "_"), token)
        report({"event": "open-file" if method == "OpenFile" else "save-file", "title": title,
                "currentFolder": text_of(options.get("current_folder")),
                "directory": bool(options.get("directory", False))})
        invocation.return_value(GLib.Variant("(o)", (request,)))
        code, results = (1, {}) if self.cancel else (0, {"uris": GLib.Variant("as", self.uris)})

        def respond():
            conn.emit_signal(sender, request, "org.freedesktop.portal.Request", "Response",
                             GLib.Variant("(ua{sv})", (code, results)))
            return False

        GLib.timeout_add(50, respond)

    def command(self, request):
        if request["cmd"] == "answer":
            self.uris, self.cancel = list(request["uris"]), False
        elif request["cmd"] == "cancel":
            self.cancel = True
        else:
            raise RuntimeError("unknown command " + request["cmd"])


def report(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def main():
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    service = Service(connection)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(connection, "org.freedesktop.portal.Desktop",
                                   Gio.BusNameOwnerFlags.NONE,
                                   lambda *a: report({"event": "ready"}), lambda *a: loop.quit())

    def on_input(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        try:
            report({"ok": True, "reply": service.command(json.loads(line))})
        except Exception as error:  # the test reads the message
            report({"ok": False, "error": str(error)})
        return True

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      on_input)
    loop.run()


if __name__ == "__main__":
    main()
