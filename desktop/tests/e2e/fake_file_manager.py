"""A file manager for the end-to-end tests: owns org.freedesktop.FileManager1 on the session bus
and appends every call it receives, as a JSON line, to the file named on its command line. With a
number of seconds as the second argument it answers each call that long after recording it,
without keeping other calls waiting. Prints "ready" once it owns the name."""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" name="uris" direction="in"/><arg type="s" name="startupId" direction="in"/></method>
    <method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startupId" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" name="uris" direction="in"/><arg type="s" name="startupId" direction="in"/></method>
  </interface>
</node>
"""

record = sys.argv[1]
delay = float(sys.argv[2]) if len(sys.argv) > 2 else 0
interface = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]


def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
    uris, startup_id = parameters.unpack()
    with open(record, "a") as f:
        f.write(json.dumps({"method": method, "uris": uris, "startupId": startup_id}) + "\n")
    if not delay:
        invocation.return_value(None)
        return

    def answer():
        invocation.return_value(None)
        return GLib.SOURCE_REMOVE
    GLib.timeout_add(int(delay * 1000), answer)


def on_bus(connection, _name):
    connection.register_object("/org/freedesktop/FileManager1", interface, on_call, None, None)


def on_name(_connection, _name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE, on_bus, on_name, None)
GLib.MainLoop().run()
