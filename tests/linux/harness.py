"""Shared pieces of the end-to-end tests: a private Xvfb per test (or a private Wayland
session with Xwayland), the program under test, its page read through WebKit's remote
inspector, and XTest input.

Each test module registers its cases with @case; `python3 MODULE --list` names them
and `python3 MODULE --build DIR CASE` runs one (exit 0 on success).
"""

import argparse
import collections
import itertools
import json
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import traceback

from gi.repository import GLib  # Debian: python3-gi

import wayland_session

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PIXELS_PER_METER = 96.0 * 39.37

# XTest input (xtest_driver.cpp's steps) that RECORD counts as 6 keys, 5 clicks and 10 px.
# The first move only sets the position; then 5 px there and 5 px back. Buttons at (0, 0),
# on the bare desktop, away from any window.
XTEST_INPUT = ("m", 0, 0, "m", 3, 4, "m", 0, 0,
               "k", "a",                                    # 1 key
               "kd", "Alt_L", "k", "x", "ku", "Alt_L",      # 2 more: Alt itself and Alt+x
               "kd", "Shift_L", "k", "y", "ku", "Shift_L",  # 2 more
               "k", "b",                                    # 1 more: 6 key presses
               "b", 1, "b", 2, "b", 3, "b", 8, "b", 9,      # 5 clicks
               "b", 4, "b", 5, "b", 6, "b", 7)              # wheel steps: no clicks

_cases = {}


def case(func):
    _cases[func.__name__] = func
    return func


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(probe, timeout, interval=0.05, what="condition"):
    """Polls `probe` until it returns a true value; returns that value."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = probe()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout:.1f} s waiting for {what} (last: {last!r})")
        time.sleep(interval)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Context:
    """Owns everything a test starts and stops it all, newest first."""

    def __init__(self, build):
        self.build = build
        self.tmp = tempfile.mkdtemp(prefix="tapburn-e2e-")
        self._cleanups = []
        self._displays = []  # what evidence() shows when the case fails
        self._apps = []

    def on_exit(self, fn):
        self._cleanups.append(fn)

    def close(self):
        for fn in reversed(self._cleanups):
            try:
                fn()
            except Exception:  # noqa: BLE001 - best effort
                pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    def program(self, name="tapburn"):
        return os.path.join(self.build, "src", "linux", name)

    @property
    def driver_path(self):
        return os.path.join(self.build, "tests", "linux", "tapburn_xtest_driver")

    @property
    def fake_seat_path(self):
        return os.path.join(self.build, "tests", "linux", "fakes", "fake_seat")

    def xvfb(self, size="1920x1080", extra=(), favoured=False, depth=24):
        """A private Xvfb; `favoured` runs it at a higher scheduling priority when the
        tests run as root (as display servers are often run), so that its own timers,
        the key repeat's among them, keep time on a busy machine."""
        display = Xvfb(self, size, extra, favoured, depth)
        self._displays.append(display)
        return display

    def xvnc(self, size="1920x1080"):
        """A private X server whose screen can be resized and given more monitors while
        programs run (see Xvnc)."""
        display = Xvnc(self, size)
        self._displays.append(display)
        return display

    def wayland(self, width=1280, height=800, repeat=None):
        """A Wayland session; with `repeat` (delay ms, rate/s) weston runs on an Xvfb of
        its own with a keyboard in its seat, which announces that repeat."""
        display = Xwayland(self, width, height, repeat)
        self._displays.append(display)
        return display

    def app(self, display, env=None, inspector=True, program="tapburn", wrapper=()):
        """The program on `display`; `wrapper` is a command line that runs it (its last word
        is followed by the program's path)."""
        app = App(self, display, env or {}, inspector, [*wrapper, self.program(program)])
        self._apps.append(app)
        return app

    def evidence(self, name):
        """What a failed case leaves for the reader, before anything is stopped: a
        screenshot of each display and each program's standard error, kept in
        $TAPBURN_E2E_ARTIFACTS or the build's e2e-failures folder. Lines to print."""
        folder = os.environ.get("TAPBURN_E2E_ARTIFACTS") or os.path.join(self.build, "e2e-failures")
        os.makedirs(folder, exist_ok=True)
        lines = []
        for number, display in enumerate(self._displays, 1):
            path = os.path.join(folder, f"{name}-display{number}.png")
            try:
                display.screenshot(path)
                lines.append(f"screenshot of {display.name}: {path}")
            except Exception as error:  # noqa: BLE001 - evidence is best effort
                lines.append(f"no screenshot of {display.name}: {error}")
        for number, display in enumerate(self._displays, 1):
            log = getattr(display, "log_path", None)
            if log and os.path.getsize(log) > 0:
                kept = os.path.join(folder, f"{name}-display{number}.log")
                shutil.copyfile(log, kept)
                lines.append(f"X server's log: {kept}")
                with open(log, encoding="utf-8", errors="replace") as f:
                    lines.extend(f"  | {line}" for line in f.read().splitlines()[-5:])
        for number, app in enumerate(self._apps, 1):
            path = os.path.join(folder, f"{name}-program{number}.err")
            shutil.copyfile(app.stderr_path, path)
            status = app.proc.poll()
            lines.append(f"program {number} ({'running' if status is None else f'exit {status}'}), "
                         f"standard error: {path}")
            lines.extend(f"  | {line}" for line in app.stderr().splitlines()[-8:])
            if app._inspector:
                lines.append(f"program {number}, the inspector server's last messages (-> sent, <- received):")
                lines.extend(f"  | {line}" for line in app._inspector.traffic)
        return lines

    def started(self, display=None):
        """The program on `display` (by default a fresh 1920x1080 Xvfb), its window shown
        and its page drawn: (display, app, window, page)."""
        display = display or self.xvfb()
        app = self.app(display)
        window = app.window()
        page = app.page()
        return display, app, window, page

    def panel(self, display=None):
        """started(), and the window placed: (display, app, window, page)."""
        display, app, window, page = self.started(display)
        wait_until(lambda: display.geometry(window)["x"] == 1670, 5, 0.1, "placement")
        return display, app, window, page

    def session_bus(self):
        """The address of a private D-Bus session bus, started on first use. A desktop
        session has one; without it GLib would start one tied to the X display."""
        if not hasattr(self, "_bus_address"):
            bus = wayland_session.SessionBus()
            self.on_exit(bus.close)
            self._bus_address = bus.address
        return self._bus_address


def _stop(proc, grace=3.0):
    if proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class XDisplay:
    """What the tests do on an X server: run X clients on it, inject input, find windows."""

    def run(self, *args, check_rc=True, timeout=60):
        result = subprocess.run(args, env={**os.environ, **self.env}, capture_output=True, text=True,
                                timeout=timeout)
        if check_rc and result.returncode != 0:
            raise Failure(f"{' '.join(args)} failed ({result.returncode}): {result.stderr.strip()}")
        return result.stdout

    def drive(self, *steps):
        """XTest input and other requests through the test driver (see xtest_driver.cpp)."""
        return self.run(self.ctx.driver_path, *[str(s) for s in steps])

    def watch_first_map(self, title):
        """Starts watching for the first map of a top-level window titled `title`; the
        returned function waits for it and gives (x, y, width, height) as the server had
        them at that map. Start it before the window's program."""
        proc = subprocess.Popen([self.ctx.driver_path, "firstmap", title], env={**os.environ, **self.env},
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.ctx.on_exit(lambda: _stop(proc))
        if proc.stdout.readline().strip() != "watching":
            raise Failure(f"the map watcher did not start: {proc.stderr.read().strip()}")

        def first_map(timeout=20):
            try:
                out, err = proc.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                raise Failure(f"no window titled {title!r} was mapped within {timeout} s") from None
            words = out.split()
            if proc.returncode != 0 or words[:1] != ["mapped"]:
                raise Failure(f"the map watcher said {out.strip()!r} ({proc.returncode}): {err.strip()}")
            return tuple(int(w) for w in words[1:5])
        return first_map

    def windows_named(self, title):
        out = self.run("xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$", check_rc=False)
        return [int(w) for w in out.split()]

    def geometry(self, window):
        out = self.run("xwininfo", "-id", str(window))
        value = lambda label: int(re.search(rf"{label}:\s+(-?\d+)", out).group(1))  # noqa: E731
        return {"x": value("Absolute upper-left X"), "y": value("Absolute upper-left Y"),
                "width": value("Width"), "height": value("Height"), "depth": value("Depth")}

    def prop(self, window, name):
        return self.run("xprop", "-id", str(window), name)


class Xvfb(XDisplay):
    """A private X server on the first free display number."""

    def __init__(self, ctx, size, extra, favoured=False, depth=24):
        priority = ["nice", "-n", "-10"] if favoured and os.geteuid() == 0 else []
        self._start(ctx, "Xvfb",
                    [*priority, "Xvfb", "-screen", "0", f"{size}x{depth}", "-nolisten", "tcp", "-noreset", *extra])

    def _start(self, ctx, server, command):
        """Runs the X server `command` with -displayfd and waits for its display number."""
        self.ctx = ctx
        read_end, write_end = os.pipe()
        self.log_path = os.path.join(ctx.tmp, f"{server.lower()}-{time.monotonic_ns()}.log")
        log = open(self.log_path, "ab")
        self.proc = subprocess.Popen([*command, "-displayfd", str(write_end)], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
        os.close(write_end)
        ctx.on_exit(lambda: _stop(self.proc))
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                raise Failure(f"{server} did not report a display number")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()
        self.env = {"DISPLAY": self.name}

    def window_manager(self):
        """openbox on this display, with its default configuration; returns once it manages
        the screen. Its configuration and log folders are the test's own."""
        folders = {name: os.path.join(self.ctx.tmp, "openbox", name) for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME")}
        for folder in folders.values():
            os.makedirs(folder, exist_ok=True)
        proc = subprocess.Popen(["openbox", "--sm-disable"], env={**os.environ, **self.env, **folders},
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.ctx.on_exit(lambda: _stop(proc))
        wait_until(lambda: "window id #" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check_rc=False),
                   10, 0.1, "openbox to manage the screen")

    def compositor(self):
        self.drive("wallpaper")
        proc = subprocess.Popen(["xcompmgr"], env={**os.environ, **self.env}, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        self.ctx.on_exit(lambda: _stop(proc))
        time.sleep(0.5)

    def screenshot(self, path):
        self.run("import", "-window", "root", path, timeout=20)
        return path

    def pixel(self, png, x, y):
        text = subprocess.run(["convert", png, "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                              capture_output=True, text=True, check=True).stdout
        return tuple(int(round(float(v))) for v in re.findall(r"[\d.]+", text)[:3])


class Xvnc(Xvfb):
    """A private X server whose screen changes while programs run, as a desktop's does:
    TigerVNC's Xvnc. Xvfb keeps the size it started with; Xvnc's RandR takes other modes
    (`xrandr -s`), and a VNC client that asks for a layout of several screens
    (SetDesktopSize) makes it add and remove RandR outputs: monitors that come and go."""

    def __init__(self, ctx, size):
        self.rfb_path = os.path.join(ctx.tmp, f"vnc-{time.monotonic_ns()}.sock")
        self._start(ctx, "Xvnc", ["Xvnc", "-geometry", size, "-depth", "24", "-SecurityTypes", "None", "-rfbport", "-1",
                          "-rfbunixpath", self.rfb_path, "-nolisten", "tcp", "-noreset"])

    def monitors(self):
        """The active monitors as RandR lists them: [(x, y, width, height)]."""
        out = self.run("xrandr", "--listmonitors")
        return [(int(x), int(y), int(w), int(h))
                for w, h, x, y in re.findall(r" (\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+) ", out)]

    def set_resolution(self, width, height):
        """The one monitor's mode, as a display settings tool sets it."""
        self.run("xrandr", "-s", f"{width}x{height}")
        wait_until(lambda: self.monitors() == [(0, 0, width, height)], 5, 0.05, f"the screen at {width}x{height}")

    def set_monitors(self, *monitors):
        """Lays the screen out as these monitors, (x, y, width, height) each, as a VNC
        client with that many screens asks for it; returns once RandR shows them."""
        width = max(x + w for x, _, w, _ in monitors)
        height = max(y + h for _, y, _, h in monitors)
        with socket.socket(socket.AF_UNIX) as rfb:
            rfb.settimeout(10)
            rfb.connect(self.rfb_path)

            def take(size):
                data = b""
                while len(data) < size:
                    chunk = rfb.recv(size - len(data))
                    check(chunk, "the VNC server closed the connection")
                    data += chunk
                return data
            version = take(12)
            check(version.startswith(b"RFB 003."), f"not a VNC server: {version!r}")
            rfb.sendall(b"RFB 003.008\n")
            check(1 in take(take(1)[0]), "the VNC server asks for a password")
            rfb.sendall(b"\x01")  # security: none
            check(take(4) == b"\0\0\0\0", "the VNC server refused the connection")
            rfb.sendall(b"\x01")  # shared
            take(20)  # size and pixel format
            take(struct.unpack(">I", take(4))[0])  # the desktop's name
            # The client takes the server's layout replies (pseudo-encoding ExtendedDesktopSize):
            # Xvnc 1.12 crashes on a layout request from a client that has not said so.
            rfb.sendall(struct.pack(">BxHi", 2, 1, -308))
            # SetDesktopSize: the screen's size, then each screen (id, x, y, width, height, flags).
            request = struct.pack(">BxHHBx", 251, width, height, len(monitors))
            for number, (x, y, w, h) in enumerate(monitors, 1):
                request += struct.pack(">IHHHHI", number, x, y, w, h, 0)
            rfb.sendall(request)
            expected = sorted(monitors)
            wait_until(lambda: sorted(self.monitors()) == expected, 5, 0.05, f"the monitors {expected}")


class Xwayland(XDisplay):
    """A private Wayland session (weston headless) and its Xwayland, with a session bus of
    its own on which `notifications` records every desktop notification. `env` is what a
    program of that session has: DISPLAY (Xwayland's), WAYLAND_DISPLAY, XDG_SESSION_TYPE,
    XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS."""

    def __init__(self, ctx, width, height, repeat=None):
        self.ctx = ctx
        self.bus = bus = wayland_session.SessionBus()
        ctx.on_exit(bus.close)
        self.notifications = wayland_session.NotificationServer(bus)
        ctx.on_exit(self.notifications.close)
        host = Xvfb(ctx, f"{width}x{height}", ()).name if repeat else None
        self.session = wayland_session.WaylandSession(width, height, host_display=host, repeat=repeat)
        ctx.on_exit(self.session.close)
        self.name = self.session.display
        self.env = {**self.session.env, **bus.env}

    def alive(self):
        return self.session.alive()

    def screenshot(self, path):
        # Rootless: there is no root picture, only each window's.
        windows = self.windows_named("tapburn")
        if not windows:
            raise Failure("no window to take a picture of")
        self.run("import", "-window", str(windows[0]), path, timeout=20)
        return path

    def compositor_clients(self):
        """Process ids with a connection to the compositor's own socket."""
        return set(self.compositor_connections())

    def compositor_connections(self):
        """For each connection to the compositor's own socket, the id of the process on
        the client's end, from `ss`: the compositor's end of each connection names the
        socket, the client's end is its peer."""
        path = os.path.join(self.session.runtime, self.session.socket)
        lines = self.run("ss", "-x", "-a", "-p", "-n").splitlines()
        # Netid State Recv-Q Send-Q Local-Address Local-Port Peer-Address Peer-Port [Process]
        rows = [line.split(None, 8) for line in lines[1:]]
        peers = {row[7] for row in rows if len(row) >= 8 and row[4] == path}
        return [int(pid) for row in rows if len(row) == 9 and row[5] in peers
                for pid in sorted(set(re.findall(r"pid=(\d+)", row[8])))]


class App:
    """The shipped program, on one display, with its own profile folders."""

    def __init__(self, ctx, display, env, inspector, command):
        self.ctx = ctx
        self.display = display
        home = os.path.join(ctx.tmp, "home")
        self.data_home = os.path.join(home, ".local", "share")
        self.cache_home = os.path.join(home, ".cache")
        runtime = os.path.join(ctx.tmp, "runtime")
        for d in (self.data_home, self.cache_home, runtime):
            os.makedirs(d, exist_ok=True)
        os.chmod(runtime, 0o700)
        self.port = free_port() if inspector else None
        full_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "LANG": "C.UTF-8",
                    "XDG_DATA_HOME": self.data_home, "XDG_CACHE_HOME": self.cache_home,
                    "XDG_RUNTIME_DIR": runtime, **(display.env if display else {})}
        if "DBUS_SESSION_BUS_ADDRESS" not in full_env:
            full_env["DBUS_SESSION_BUS_ADDRESS"] = ctx.session_bus()
        for sanitizer in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"):
            if sanitizer in os.environ:
                full_env[sanitizer] = os.environ[sanitizer]
        if inspector:
            full_env["WEBKIT_INSPECTOR_SERVER"] = f"127.0.0.1:{self.port}"
        full_env.update(env)
        self.full_env = {k: v for k, v in full_env.items() if v is not None}
        self.stderr_path = os.path.join(ctx.tmp, f"tapburn-{time.monotonic_ns()}.err")
        self.proc = subprocess.Popen(command, env=self.full_env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=open(self.stderr_path, "wb"),
                                     start_new_session=True)
        ctx.on_exit(self.stop)
        self._inspector = None
        self._drawn = False  # the panel seen drawn in the page's current session

    def stop(self):
        if self._inspector:
            self._inspector.close()
        # The program and its web processes share one session.
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(3)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
            # And whatever it left in its group: a web process that a case stopped with
            # SIGSTOP never acts on the SIGTERM above.
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def window(self, timeout=20):
        def probe():
            check(self.proc.poll() is None, f"the program exited early ({self.proc.returncode}): {self.stderr()}")
            found = self.display.windows_named("tapburn")
            return found[0] if len(found) == 1 else None
        return wait_until(probe, timeout, 0.1, "the window")

    def page(self, timeout=30):
        """The page, once the panel has been drawn."""
        if self._inspector is None:
            self._inspector = Inspector(self.port, timeout)
        elif not self._drawn:  # reattach() was called, or the last wait for the panel failed
            self._inspector.attach(timeout)
        if not self._drawn:
            wait_until(lambda: self._inspector.evaluate(
                "document.readyState === 'complete' && document.querySelectorAll('#root .value').length === 7",
                timeout), timeout, 0.1, "the panel to be drawn")
            self._drawn = True
        return self._inspector

    def close_window(self, window, within=10):
        """Closes `window` as a window manager would and returns the program's exit status."""
        self.display.drive("close", window)
        try:
            return self.proc.wait(within)
        except subprocess.TimeoutExpired:
            raise Failure(f"still running {within} s after the window was closed") from None

    def reattach(self):
        """After the page's web process has gone: the next page() opens a new inspector
        session on the page, in whatever process now runs it, and waits for the panel."""
        self._drawn = False

    def web_processes(self):
        """Process ids of the program's live WebKitWebProcess children."""
        found = []
        for pid in self.children():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    name = f.read().split(b"\0")[0]
                with open(f"/proc/{pid}/stat") as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                continue
            if name.endswith(b"WebKitWebProcess") and state != "Z":
                found.append(pid)
        return found

    def processes(self):
        """Process ids of the program (or of its wrapper) and of all its descendants."""
        parents = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
                except OSError:
                    continue
        found = {self.proc.pid}
        while True:
            more = {pid for pid, parent in parents.items() if parent in found} - found
            if not more:
                return found
            found |= more

    def children(self):
        """Process ids of the started process's children: the program's WebKit helper
        processes, or the wrapper's children where a wrapper (fake_seat) runs the program."""
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if int(fields[1]) == self.proc.pid:
                    found.append(int(entry))
        return found


class Inspector:
    """Evaluates JavaScript in the page through WebKit's remote inspector server
    (WEBKIT_INSPECTOR_SERVER), with the test as the server's one client.

    Everything goes over one TCP connection that lasts as long as the program: after the
    page's web process has been replaced, attach() closes the old session and opens a new
    one on that same connection. (The server's HTTP front end keys its sessions by page,
    so a new WebSocket that it handles before the old one's close gets no session, and the
    late close then ends the new one: a reconnection there can go silent now and then.)

    A close takes effect later than it is read: WebKit ends the old session on a later
    turn of its main loop, while a Setup read in the same batch connects at once. A new
    session that joins while the old one is still connected is not told of the page's
    target (only a page's first session is), nor is the target connected to a new web
    process: no Target.targetCreated ever comes. On a busy machine the program reads both
    messages in one go (WebKitGTK 2.54 every time when they arrive together, 2.50 now and
    then), so every close waits for the listing update that WebKit sends once the
    session has ended, and attach() checks that the new session was told of the target,
    closing it and setting up again if not.

    The wire format: each message is a 32-bit big-endian body length, a flags byte (1:
    the parameters are little-endian), then the body: the message's name, a NUL, and its
    parameters as one serialised GVariant."""

    # Parameter types of the server's messages that we read; the others are skipped.
    INCOMING = {"SetTargetList": "(ta(tsssb))", "SendMessageToFrontend": "(tts)"}

    def __init__(self, port, timeout):
        deadline = time.monotonic() + timeout

        def connected():
            try:
                return socket.create_connection(("127.0.0.1", port), timeout=1)
            except OSError:  # not listening yet: the program is starting
                return None
        self.sock = wait_until(connected, timeout, 0.1, "the inspector server")
        self.buffer = b""
        self.page_id = None  # (connection, target): the page in the server's target list
        self.listings = 0  # target lists received from the page's connection
        self.fence, self.fenced = None, False  # attach()'s last command, and whether answered
        self.target = None  # the page's target id in the inspector protocol, once attached
        self.session = False  # a session asked for and not closed since
        self.next_id = 0
        self.replies = {}
        # The last messages each way, for a failed case's evidence.
        self.started = time.monotonic()
        self.traffic = collections.deque(maxlen=40)
        # Any hash: the server answers with its protocol description, which we do not need.
        self._send("SetupInspectorClient", "(ay)", (b"\0",))
        self._receive_until(lambda: self.page_id, deadline, "the page in the inspector's target list")
        self.attach(max(0.1, deadline - time.monotonic()))

    def attach(self, timeout=10):
        """Opens a session on the page, in whatever web process now runs it."""
        deadline = time.monotonic() + timeout
        for attempt in itertools.count(1):
            try:
                self._close_session(deadline)
                self._send("Setup", "(tt)", self.page_id)
                self.session = True
                # The page's target is announced while the Setup is handled, so before the
                # answer to a command sent right after it, which the page's own target agent
                # (in the program, not in the web process) gives at once. That answer with no
                # announcement before it: the session joined one that was still connected.
                self.next_id += 1
                self.fence, self.fenced = self.next_id, False
                self._send("SendMessageToBackend", "(tts)", (*self.page_id, json.dumps(
                    {"id": self.fence, "method": "Target.setPauseOnStart", "params": {"pauseOnStart": False}})))
                self._receive_until(lambda: self.fenced, deadline,
                                    "answer from the page's new inspector session (the program busy or gone?)")
            except Failure as failure:
                if attempt == 1:
                    raise
                raise Failure(f"{failure}; {attempt - 1} earlier session(s) joined one still connected") from None
            if self.target:
                return
            self._note("  ", f"attempt {attempt}: the session joined one still connected; again")

    def close(self):
        self.sock.close()

    def detach(self, timeout=10):
        """Closes the session on the page, so that the page runs as it would with no
        inspector; attach() opens a new one."""
        self._close_session(time.monotonic() + timeout)

    def _close_session(self, deadline):
        """Closes the session, if any, and waits for the page's next target list: WebKit
        sends one once it has ended the session, so a Setup sent after that finds the page
        free. (A list already on its way when the close was sent ends the wait early now
        and then; attach() notices a session that joined the old one.)"""
        self.target = None
        if not self.session:
            return
        listed = self.listings
        self._send("FrontendDidClose", "(tt)", self.page_id)
        self.session = False
        self._receive_until(lambda: self.listings > listed, deadline,
                            "the page's target list after its inspector session was closed")

    def _note(self, direction, name, detail=""):
        self.traffic.append(f"{time.monotonic() - self.started:7.3f} s {direction} {name} {detail}"[:300])

    def _send(self, name, signature, value):
        self._note("->", name, "" if name == "SetupInspectorClient" else repr(value))
        body = name.encode() + b"\0" + GLib.Variant(signature, value).get_data_as_bytes().get_data()
        self.sock.sendall(struct.pack(">IB", len(body), 1) + body)

    def _receive_until(self, condition, deadline, what):
        """Handles the server's messages until `condition()` holds; returns its value."""
        while not (found := condition()):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise Failure(f"no {what} from the inspector server in time")
            message = self._read(remaining)
            if message:
                self._handle(*message)
        return found

    def _read(self, timeout):
        """The next message as (name, parameters, flags), or None after `timeout`."""
        while True:
            if len(self.buffer) >= 5:
                size, flags = struct.unpack(">IB", self.buffer[:5])
                if len(self.buffer) >= 5 + size:
                    body, self.buffer = self.buffer[5:5 + size], self.buffer[5 + size:]
                    name, _, data = body.partition(b"\0")
                    return name.decode(), data, flags
            self.sock.settimeout(timeout)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return None
            if not chunk:
                raise Failure("the inspector server closed the connection (the program ended?)")
            self.buffer += chunk

    def _handle(self, name, data, flags):
        signature = self.INCOMING.get(name)
        if signature is None:
            self._note("<-", name)
            return
        value = GLib.Variant.new_from_bytes(GLib.VariantType(signature), GLib.Bytes(data), False)
        if not flags & 1:
            value = value.byteswap()
        value = value.unpack()
        self._note("<-", name, repr(value))
        if name == "SetTargetList":
            connection, targets = value
            if self.page_id and connection == self.page_id[0]:
                self.listings += 1
            for target, kind, *_ in targets:
                if kind == "WebPage":
                    self.page_id = (connection, target)
        elif name == "SendMessageToFrontend" and (value[0], value[1]) == self.page_id:
            message = json.loads(value[2])
            if self.fence is not None and message.get("id") == self.fence:
                self.fenced = True
            elif message.get("method") == "Target.targetCreated":
                self.target = message["params"]["targetInfo"]["targetId"]
            elif message.get("method") == "Target.dispatchMessageFromTarget":
                reply = json.loads(message["params"]["message"])
                self.replies[reply.get("id")] = reply
            elif "error" in message:  # the outer command failed: no target of that id
                self.replies[message.get("id")] = message

    def _call(self, method, params, timeout=30):
        if self.target is None:
            raise Failure("no inspector session on the page: attach() first")
        self.next_id += 1
        ident = self.next_id
        inner = json.dumps({"id": ident, "method": method, "params": params})
        self._send("SendMessageToBackend", "(tts)", (*self.page_id, json.dumps(
            {"id": ident, "method": "Target.sendMessageToTarget",
             "params": {"targetId": self.target, "message": inner}})))
        reply = self._receive_until(lambda: self.replies.pop(ident, None), time.monotonic() + timeout,
                                    f"answer to {method} (the page's web process gone?)")
        if "error" in reply:
            raise Failure(f"inspector: {reply['error']}")
        return reply["result"]

    def evaluate(self, source, timeout=30):
        """The completion value of `source` (statements allowed), as JSON; a promise is
        awaited by polling, since the inspector's own await can miss settled promises.
        A thrown error or a rejection fails the test."""
        self.next_id += 1
        slot = f"__e2e_{self.next_id}"
        wrapped = f"""(() => {{
            const result = (0, eval)({json.dumps(source)});
            if (result && typeof result.then === "function") {{
                window.{slot} = null;
                result.then((value) => {{ window.{slot} = {{ value }}; }},
                            (error) => {{ window.{slot} = {{ error: String(error) }}; }});
                setTimeout(() => {{}}, 0);  // a task, so that the reactions above run soon
                return {{ pending: true }};
            }}
            return {{ value: result }};
        }})()"""
        outcome = self._value(wrapped, timeout)
        if outcome.get("pending"):
            outcome = wait_until(lambda: self._value(f"window.{slot}", timeout), timeout, 0.01,
                                 f"the promise of {source!r}")
            self._value(f"delete window.{slot}", timeout)
        if "error" in outcome:
            raise Failure(f"page promise rejected: {outcome['error']}")
        return outcome.get("value")

    def _value(self, expression, timeout=30):
        result = self._call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, timeout)
        if result.get("wasThrown"):
            raise Failure(f"page threw: {result['result'].get('description')}")
        return result["result"].get("value")

    # What the panel shows, figure by figure, in the order the view draws them.
    FIGURES = ("total_calories", "key_count", "key_calories", "click_count", "click_calories",
               "distance_meters", "mouse_calories")

    def panel(self):
        texts = self.evaluate("[...document.querySelectorAll('#root .value')].map(e => e.textContent)")
        return dict(zip(self.FIGURES, texts))

    def stats(self):
        return self.evaluate("window.tapburnHost.invoke('get_stats', {})")


def main():
    # Stopped from outside (run.sh's timeout): still stop everything the case started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "dev"))
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    if args.list:
        print("\n".join(_cases))
        return 0
    failed = 0
    for name in args.cases or list(_cases):
        ctx = Context(os.path.abspath(args.build))
        started = time.monotonic()
        try:
            _cases[name](ctx)
            print(f"ok   {name} ({time.monotonic() - started:.1f} s)")
        except Exception as error:  # noqa: BLE001 - report every kind of failure
            failed += 1
            print(f"FAIL {name}: {error}")
            if not isinstance(error, Failure):
                traceback.print_exc(file=sys.stdout)
            for line in ctx.evidence(name):
                print(f"evidence: {line}")
        finally:
            ctx.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
