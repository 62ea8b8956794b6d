"""A status notifier watcher for the end-to-end tests: owns org.kde.StatusNotifierWatcher on the
session bus, as a desktop's status area does, and appends every item registered with it, as a JSON
line {"sender", "service"}, to the file named on its command line. Prints "ready" once it owns the
name."""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

record = sys.argv[1]
interface = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
items = []


def on_call(connection, sender, path, _interface, method, parameters, invocation):
    (service,) = parameters.unpack()
    if method == "RegisterStatusNotifierItem":
        with open(record, "a") as f:
            f.write(json.dumps({"sender": sender, "service": service}) + "\n")
        items.append(service)
        connection.emit_signal(None, path, "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                               GLib.Variant("(s)", (service,)))
    invocation.return_value(None)


def on_property(_connection, _sender, _path, _interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def on_bus(connection, _name):
    connection.register_object("/StatusNotifierWatcher", interface, on_call, on_property, None)


def on_name(_connection, _name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, on_bus, on_name, None)
GLib.MainLoop().run()
