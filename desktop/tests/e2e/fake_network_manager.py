"""A stand-in for the system's network service on a private system bus: it owns the service's
name and object, says the network is down, and switches on each line read from standard input
("online" or "offline"), announcing the change as the service does. GIO's network monitor
follows it when the application's system bus address points at that private bus."""

import sys

from gi.repository import Gio, GLib

INTERFACE = "org.freedesktop.NetworkManager"
PATH = "/org/freedesktop/NetworkManager"
INTROSPECTION = f"""<node><interface name="{INTERFACE}">
<property name="State" type="u" access="read"/>
<property name="Connectivity" type="u" access="read"/>
<property name="Metered" type="u" access="read"/>
</interface></node>"""

# The service's numbers: state "disconnected" 20, "connected globally" 70; connectivity "none" 1,
# "full" 4; metered "guess no" 4.
STATES = {"offline": {"State": 20, "Connectivity": 1}, "online": {"State": 70, "Connectivity": 4}}

state = dict(STATES["offline"], Metered=4)
loop = GLib.MainLoop()


def get_property(connection, sender, path, interface, name):
    return GLib.Variant("u", state[name])


def on_bus_acquired(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION).interfaces[0]
    connection.register_object(PATH, info, None, get_property, None)

    def on_line(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        state.update(STATES[line.strip()])
        changed = {key: GLib.Variant("u", value) for key, value in state.items()}
        connection.emit_signal(None, PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                               GLib.Variant("(sa{sv}as)", (INTERFACE, changed, [])))
        print("now", line.strip(), flush=True)
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_line)


def on_name_acquired(connection, name):
    print("owned", name, flush=True)


Gio.bus_own_name(Gio.BusType.SYSTEM, INTERFACE, Gio.BusNameOwnerFlags.NONE, on_bus_acquired, on_name_acquired, None)
loop.run()
