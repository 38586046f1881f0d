"""A fake logind for end-to-end tests of the counting service: seat0 with one session,
c1, of a given user, local, of class "user" and in front of the seat - what the service
asks logind on the system bus before it serves a peer (Manager.GetSeat and ListSessions;
the seat's ActiveSession; the session's User, Class, Remote and Active).

As a module:

    bus = wayland_session.SessionBus()   # any private bus; the service finds it through
    logind = FakeLogind(bus, uid)        #   DBUS_SYSTEM_BUS_ADDRESS=bus.address
    ... logind.close()

As a program (the server's own process): fake_logind.py UID, with DBUS_SESSION_BUS_ADDRESS
naming the bus; prints "ready" once it owns org.freedesktop.login1.
"""

import os
import subprocess
import sys

LOGIND = "org.freedesktop.login1"
MANAGER_PATH = "/org/freedesktop/login1"
SEAT_PATH = "/org/freedesktop/login1/seat/seat0"
SESSION_PATH = "/org/freedesktop/login1/session/c1"

_XML = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSeat"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="ListSessions"><arg type="a(susso)" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.login1.Seat">
    <property name="ActiveSession" type="(so)" access="read"/>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="User" type="(uo)" access="read"/>
    <property name="Class" type="s" access="read"/>
    <property name="Remote" type="b" access="read"/>
    <property name="Active" type="b" access="read"/>
  </interface>
</node>"""


def _serve(uid):
    from gi.repository import Gio, GLib

    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(_XML)
    user_path = f"/org/freedesktop/login1/user/_{uid}"
    properties = {
        (SEAT_PATH, "ActiveSession"): GLib.Variant("(so)", ("c1", SESSION_PATH)),
        (SESSION_PATH, "User"): GLib.Variant("(uo)", (uid, user_path)),
        (SESSION_PATH, "Class"): GLib.Variant("s", "user"),
        (SESSION_PATH, "Remote"): GLib.Variant("b", False),
        (SESSION_PATH, "Active"): GLib.Variant("b", True),
    }

    def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
        if method == "GetSeat":
            (seat,) = parameters.unpack()
            if seat == "seat0":
                invocation.return_value(GLib.Variant("(o)", (SEAT_PATH,)))
            else:
                invocation.return_dbus_error("org.freedesktop.login1.NoSuchSeat", f"No seat '{seat}' known")
        else:  # ListSessions
            invocation.return_value(GLib.Variant("(a(susso))", ([("c1", uid, f"user{uid}", "seat0", SESSION_PATH)],)))

    def on_get(_connection, _sender, path, _interface, name):
        return properties[(path, name)]

    connection.register_object(MANAGER_PATH, node.lookup_interface("org.freedesktop.login1.Manager"), on_call,
                               None, None)
    connection.register_object(SEAT_PATH, node.lookup_interface("org.freedesktop.login1.Seat"), None, on_get, None)
    connection.register_object(SESSION_PATH, node.lookup_interface("org.freedesktop.login1.Session"), None, on_get,
                               None)
    connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                         GLib.Variant("(su)", (LOGIND, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1,
                         None)
    print("ready", flush=True)
    GLib.MainLoop().run()


class FakeLogind:
    """The fake logind on `bus` (a wayland_session.SessionBus), in a process of its own."""

    def __init__(self, bus, uid):
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), str(uid)],
                                     env={**os.environ, **bus.env}, stdout=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, text=True, start_new_session=True)
        if self.proc.stdout.readline().strip() != "ready":
            self.close()
            raise RuntimeError("the fake logind did not start")

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)


if __name__ == "__main__":
    _serve(int(sys.argv[1]))
