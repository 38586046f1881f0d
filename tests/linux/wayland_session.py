"""A private Wayland session for end-to-end tests: weston's headless backend with
Xwayland, in an XDG_RUNTIME_DIR of its own, beside a private session bus on which a
small notification server records every Notify call.

As a module (next to harness.py; every object stops what it started):

    bus = SessionBus()                      # bus.env: DBUS_SESSION_BUS_ADDRESS
    notifications = NotificationServer(bus)  # notifications.received(): one dict per Notify
    session = WaylandSession()              # session.env: XDG_RUNTIME_DIR, WAYLAND_DISPLAY,
                                            #   DISPLAY (Xwayland's), XDG_SESSION_TYPE=wayland
    # or WaylandSession(host_display=":5", repeat=(500, 25)): weston's X11 backend on that
    # X display, with a keyboard in its seat that announces this key repeat
    ... run the program with {**session.env, **bus.env} ...
    session.close(); notifications.close(); bus.close()

Xwayland starts with the first X client; its display number is known before that.
Pitfalls there: `xdotool mousemove` (XWarpPointer) ends Xwayland (use relative moves or
XTest motion); `import -window root` fails on the rootless server (use `-window ID`).
The headless seat has no input devices, so nothing has the keyboard focus.

As a program:

    wayland_session.py [--width W --height H] -- COMMAND [ARGUMENT...]
        runs COMMAND inside the session, prints the notifications it sent, and ends
        with its exit status;
    wayland_session.py --self-test [--fake-seat PATH --probe PATH]
        checks the recipe itself (see self_test).

Debian packages: weston, xwayland, dbus, python3-gi, gir1.2-gtk-3.0, xdotool, x11-utils,
and xvfb for weston's X11 backend.
"""

import argparse
import contextlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

NOTIFICATIONS = "org.freedesktop.Notifications"


class SessionError(RuntimeError):
    pass


def _wait_for(probe, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise SessionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.05)


def _read_line(stream, timeout):
    """One line of a child's output, or "" if none comes in time."""
    lines = []
    reader = threading.Thread(target=lambda: lines.append(stream.readline()), daemon=True)
    reader.start()
    reader.join(timeout)
    return lines[0] if lines else ""


def _stop_group(proc, grace=5.0):
    """Ends a process started in a session of its own, then whatever it left behind.
    The leader goes first, so that it can end and reap its own children (weston ends
    Xwayland and its clients)."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


class SessionBus:
    """A private `dbus-daemon --session`, with the accessibility bus already running on
    it, as a desktop session has it from its start: every GTK program asks for it (the
    web process too), and started on demand on a busy machine it can come too late, when
    the toolkit has printed that it cannot connect."""

    def __init__(self):
        # The services it starts keep their sockets in a runtime folder of this bus's own:
        # the accessibility bus's would otherwise be one fixed path in the user's cache
        # folder, shared by every test session of the machine.
        self.runtime = tempfile.mkdtemp(prefix="tapburn-bus-")
        os.chmod(self.runtime, 0o700)
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            env={**os.environ, "XDG_RUNTIME_DIR": self.runtime},
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
            start_new_session=True, text=True)
        address = self.proc.stdout.readline().strip()
        if not address:
            self.close()
            raise SessionError("dbus-daemon printed no address")
        self.address = address
        self.env = {"DBUS_SESSION_BUS_ADDRESS": address}
        # Debian's at-spi2-core: its launcher, activated by the first call, stays up.
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                        "--method", "org.a11y.Bus.GetAddress", "--timeout", "60"],
                       env={**os.environ, **self.env}, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=70, check=False)

    def close(self):
        _stop_group(self.proc)
        shutil.rmtree(self.runtime, ignore_errors=True)


_SERVER_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>"""


def _serve_notifications():
    """The server's own process: owns the name, prints one JSON line per Notify."""
    from gi.repository import Gio, GLib

    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    interface = Gio.DBusNodeInfo.new_for_xml(_SERVER_XML).interfaces[0]
    next_id = [0]

    def on_call(_connection, sender, _path, _interface, method, parameters, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
            next_id[0] += 1
            print(json.dumps({"sender": sender, "app_name": app, "replaces_id": replaces, "app_icon": icon,
                              "summary": summary, "body": body, "actions": actions,
                              "hints": {k: str(v) for k, v in hints.items()}, "expire_timeout": timeout}),
                  flush=True)
            invocation.return_value(GLib.Variant("(u)", (next_id[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("tapburn-test", "tapburn", "1", "1.2")))

    connection.register_object("/org/freedesktop/Notifications", interface, on_call, None, None)
    connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                         GLib.Variant("(su)", (NOTIFICATIONS, 4)), GLib.VariantType("(u)"),
                         Gio.DBusCallFlags.NONE, -1, None)
    print("ready", flush=True)
    GLib.MainLoop().run()


class NotificationServer:
    """org.freedesktop.Notifications on `bus`; `calls` lists what Notify received."""

    def __init__(self, bus):
        self.calls = []
        self._lock = threading.Lock()
        self.proc = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--serve-notifications"],
            env={**os.environ, **bus.env}, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
            start_new_session=True)
        if self.proc.stdout.readline().strip() != "ready":
            _stop_group(self.proc)
            raise SessionError("the notification server did not start")
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            with self._lock:
                self.calls.append(json.loads(line))

    def received(self):
        with self._lock:
            return list(self.calls)

    def close(self):
        _stop_group(self.proc)


X11_SOCKET_DIR = "/tmp/.X11-unix"


def _make_x11_socket_dir():
    """weston's Xwayland listens in /tmp/.X11-unix, which it does not make itself: on a
    desktop the boot makes it, elsewhere the first X server. Without it weston crashes."""
    try:
        os.mkdir(X11_SOCKET_DIR)
    except FileExistsError:
        return
    os.chmod(X11_SOCKET_DIR, 0o1777)  # shared by every user's X servers, as the boot makes it


class WaylandSession:
    """weston (pixman) with Xwayland, in a runtime folder of its own.

    By default weston's headless backend, whose seat has no input device at all. With
    `host_display` (an X display, such as an Xvfb's) weston's X11 backend runs in a window
    there instead, and its seat has a keyboard: the one it announces `repeat` (delay in
    ms, rate per second; weston.ini's [keyboard] section) for, to every client, Xwayland
    included."""

    def __init__(self, width=1280, height=800, timeout=20, host_display=None, repeat=None):
        _make_x11_socket_dir()
        self.runtime = tempfile.mkdtemp(prefix="tapburn-wayland-")
        os.chmod(self.runtime, 0o700)
        self.socket = f"tapburn-wayland-{os.getpid()}-{time.monotonic_ns() % 1000000}"
        self.log = os.path.join(self.runtime, "weston.log")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", self.runtime),
               "XDG_RUNTIME_DIR": self.runtime}
        backend = "--backend=headless-backend.so"
        if host_display:
            backend = "--backend=x11-backend.so"
            env["DISPLAY"] = host_display
        config = os.path.join(self.runtime, "weston.ini")
        with open(config, "w", encoding="utf-8") as ini:
            if repeat:
                ini.write(f"[keyboard]\nrepeat-delay={repeat[0]}\nrepeat-rate={repeat[1]}\n")
        self.proc = subprocess.Popen(
            ["weston", backend, "--use-pixman", "--xwayland", "--idle-time=0", f"--config={config}",
             f"--socket={self.socket}", f"--width={width}", f"--height={height}", f"--log={self.log}"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.runtime, "weston.err"), "wb"), start_new_session=True)
        try:
            display = _wait_for(self._xwayland_display, timeout, "weston's socket and Xwayland's display")
        except SessionError:
            self.close()
            raise
        self.display = display
        self.env = {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.socket, "DISPLAY": display,
                    "XDG_SESSION_TYPE": "wayland"}

    def _xwayland_display(self):
        if self.proc.poll() is not None:
            raise SessionError(f"weston ended ({self.proc.returncode}): {self._log_tail()}")
        if not os.path.exists(os.path.join(self.runtime, self.socket)):
            return None
        try:
            with open(self.log, encoding="utf-8", errors="replace") as log:
                found = re.search(r"xserver listening on display (:\d+)", log.read())
        except FileNotFoundError:
            return None
        return found.group(1) if found else None

    def _log_tail(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as log:
                return log.read()[-2000:]
        except FileNotFoundError:
            return "(no log)"

    def alive(self):
        return self.proc.poll() is None

    def run(self, *args, env=None, timeout=60, check=True):
        result = subprocess.run(args, env={**os.environ, **self.env, **(env or {})}, capture_output=True,
                                text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise SessionError(f"{' '.join(args)} failed ({result.returncode}): {result.stderr.strip()}")
        return result

    def close(self):
        _stop_group(self.proc)
        shutil.rmtree(self.runtime, ignore_errors=True)


# --- The recipe's own check -------------------------------------------------------------

# Run with GDK_BACKEND=x11 (PyGObject opens the display when Gtk is imported, before
# the program could call gdk_set_allowed_backends as tapburn does).
_WINDOW = """
import sys, threading
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk
window = Gtk.Window(title="tapburn-wayland-check")
window.set_default_size(200, 630)
window.connect("destroy", Gtk.main_quit)
def mapped(*_):
    screen = window.get_screen()
    root = screen.get_root_window()
    print("mapped", window.get_window().get_xid(), root.get_width() * root.get_scale_factor(),
          root.get_height() * root.get_scale_factor(), root.get_scale_factor(), flush=True)
window.connect("map-event", mapped)
window.show_all()
threading.Thread(target=lambda: (sys.stdin.read(), GLib.idle_add(Gtk.main_quit)), daemon=True).start()
Gtk.main()
"""


def self_test(fake_seat=None, probe=None):
    """A GTK window opens on Xwayland, not on Wayland; XTest input reaches Xwayland and
    leaves it running; a Notify call on the private bus reaches the server. With the fake
    seat and the probe: the libinput source, run inside the session on devices it cannot
    open, prints its line and sends its one notification to the private bus."""
    failures = []

    def check(condition, message):
        print(("ok: " if condition else "FAILED: ") + message, flush=True)
        if not condition:
            failures.append(message)

    started = contextlib.ExitStack()  # stops what did start, also when a later part fails
    try:
        bus = SessionBus()
        started.callback(bus.close)
        notifications = NotificationServer(bus)
        started.callback(notifications.close)
        session = WaylandSession(1280, 800)
        started.callback(session.close)
        window = subprocess.Popen([sys.executable, "-c", _WINDOW],
                                  env={**os.environ, **session.env, **bus.env, "GDK_BACKEND": "x11"},
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = _read_line(window.stdout, 20).split()
        if line[:1] != ["mapped"]:
            window.kill()
        check(line[:1] == ["mapped"], f"the GTK window was mapped on X11 ({' '.join(line) or window.stderr.read()})")
        if line[:1] == ["mapped"]:
            xid = int(line[1])
            check(line[2:] == ["1280", "800", "1"], "GDK sees Xwayland's 1280x800 screen at scale 1")
            info = session.run("xwininfo", "-id", str(xid)).stdout
            check("tapburn-wayland-check" in info, "xwininfo finds the window on Xwayland's display")
            session.run("xdotool", "key", "a", "mousemove_relative", "--", "5", "5", "click", "1")
            check(session.alive() and window.poll() is None, "XTest input leaves Xwayland and the window running")
        window.stdin.close()
        check(window.wait(10) == 0, "the window ends with 0")

        session.run("gdbus", "call", "--session", "--dest", NOTIFICATIONS, "--object-path",
                    "/org/freedesktop/Notifications", "--method", "org.freedesktop.Notifications.Notify", "--",
                    "'check'", "uint32 0", "''", "'Olá'", "'corpo'", "@as []", "@a{sv} {}", "int32 -1",
                    env=bus.env)
        got = _wait_for(lambda: notifications.received(), 5, "the Notify call")
        check(got[-1]["summary"] == "Olá", "a Notify call reaches the private notification server")

        if fake_seat and probe:
            before = len(notifications.received())
            source = subprocess.Popen(
                [fake_seat, "--unreadable", "keyboard:20", "--unreadable", "mouse:21", "--", probe],
                env={**os.environ, **session.env, **bus.env, "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent"},
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            # The probe keeps running until its input ends. It first says which settings it
            # read: weston's headless seat has no keyboard, so no repeat of weston's.
            settings = _read_line(source.stdout, 20).strip()
            check(settings == "settings repeat 660 25 (X server defaults); libinput's defaults",
                  f"the source reads no settings of the headless session's ({settings!r})")
            said = _read_line(source.stdout, 20).strip()
            source.stdin.close()
            error_line = source.stderr.read()
            source.wait(10)
            check(said == "ended" and error_line == "Erro ao escutar eventos: KeyHookError(7)\n",
                  f"the source prints its line in the session and ends ({said!r}, {error_line!r})")
            got = _wait_for(lambda: len(notifications.received()) > before, 5, "the source's notification")
            check(notifications.received()[-1]["summary"] == "O tapburn não consegue ler o teclado e o mouse",
                  "the source's notification reaches the session bus")
    finally:
        started.close()
    return not failures


def main():
    # Stopped from outside (a test's timeout): still stop everything started here.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--serve-notifications", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--fake-seat")
    parser.add_argument("--probe")
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=800)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if args.serve_notifications:
        _serve_notifications()
        return 0
    if args.self_test:
        return 0 if self_test(args.fake_seat, args.probe) else 1
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    with contextlib.ExitStack() as started:  # stops what did start, also when a later part fails
        bus = SessionBus()
        started.callback(bus.close)
        notifications = NotificationServer(bus)
        started.callback(notifications.close)
        session = WaylandSession(args.width, args.height)
        started.callback(session.close)
        print(" ".join(f"{k}={v}" for k, v in {**session.env, **bus.env}.items()), file=sys.stderr, flush=True)
        child = subprocess.Popen(command, env={**os.environ, **session.env, **bus.env})
        try:
            status = child.wait()
        finally:
            if child.poll() is None:
                child.terminate()
                child.wait()
        time.sleep(0.2)  # a notification sent just before the end
        for call in notifications.received():
            print("notification: " + json.dumps(call, ensure_ascii=False), file=sys.stderr)
        return status


if __name__ == "__main__":
    sys.exit(main())
