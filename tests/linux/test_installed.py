"""The installed package's program, started the way its desktop entries start it, on a
fresh Xvfb: its panel is drawn and counts input (xdotool's XTest input); and the
installed counting service, started the way its socket unit starts it. Run by
package.sh once the package is installed: of the build given, only the fake seat and the
fake logind of the Wayland case are used."""

import configparser
import os
import shutil
import signal
import socket
import stat
import subprocess
import time

from fake_devices import NO_SYSTEM_BUS, SeatControl, figures, five_keys, four_clicks, listener_lines, \
    travel_after_five_keys_and_four_clicks, with_login_records
from harness import PIXELS_PER_METER, App, case, check, main, wait_until

ENTRIES = ("/usr/share/applications/tapburn.desktop", "/usr/share/tapburn/tapburn-autostart.desktop")
SOCKET_UNIT = "/usr/lib/systemd/system/tapburn-inputd.socket"
SERVICE_UNIT = "/usr/lib/systemd/system/tapburn-inputd.service"


def ini_value(path, section, key):
    """One key of a desktop entry or a systemd unit (the last one given wins, as in both)."""
    entry = configparser.ConfigParser(interpolation=None, strict=False)
    entry.optionxform = str
    with open(path, encoding="utf-8") as f:
        entry.read_file(f)
    return entry[section][key]


def exec_line(path):
    return ini_value(path, "Desktop Entry", "Exec")


def executable(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def runs(pid, program):
    """Whether process `pid` runs `program`: the same file, which its path may not show when
    the process has a mount namespace of its own (in a chroot it names the chroot's folder)."""
    try:
        running, wanted = os.stat(f"/proc/{pid}/exe"), os.stat(program)
    except (OSError, TypeError):
        return False
    return (running.st_dev, running.st_ino) == (wanted.st_dev, wanted.st_ino)


class Service:
    """The installed service as systemd would start it, with systemd-socket-activate in
    systemd's place (systemd is not process 1 on these machines): a listening socket at
    the installed socket unit's path, with its mode, handed to the unit's ExecStart on
    the first connection. `wrapper` runs systemd-socket-activate (fake_seat: the service
    then reads its fake devices); systemd-socket-activate hands the service none of its
    own environment but `env` and the variables named in `forward`, as systemd gives a
    service only what its unit says. `pid` is systemd-socket-activate's, then the service's."""

    _inspector = None  # (read with the programs' evidence of a failure: it has none)

    def __init__(self, ctx, wrapper=(), env=None, forward=()):
        self.ctx = ctx
        self.path = ini_value(SOCKET_UNIT, "Socket", "ListenStream")
        mode = int(ini_value(SOCKET_UNIT, "Socket", "SocketMode"), 8)
        self.program = ini_value(SERVICE_UNIT, "Service", "ExecStart")
        check(os.access(self.program, os.X_OK), f"ExecStart {self.program} is not an installed program")
        check(not os.path.exists(self.path), f"{self.path} is there already: another service listens, stop it first")
        folder = os.path.dirname(self.path)
        if not os.path.isdir(folder):
            os.makedirs(folder, mode=0o755)
            ctx.on_exit(lambda: os.rmdir(folder))
        ctx.on_exit(lambda: os.path.exists(self.path) and os.unlink(self.path))
        self.stderr_path = os.path.join(ctx.tmp, "service.err")
        log = open(self.stderr_path, "w", encoding="utf-8")
        ctx.on_exit(log.close)
        given = [f"-E{name}={value}" for name, value in (env or {}).items()] + [f"-E{name}" for name in forward]
        self.proc = subprocess.Popen([*wrapper, "systemd-socket-activate", "-l", self.path, *given, self.program],
                                     stdin=subprocess.DEVNULL, stdout=log,
                                     stderr=log, start_new_session=True)
        ctx.on_exit(self.stop)
        ctx._apps.append(self)  # its standard error in the evidence of a failure
        wait_until(lambda: os.path.exists(self.path) or self.proc.poll() is not None, 10, 0.02,
                   f"the socket at {self.path}")
        check(self.proc.poll() is None, f"systemd-socket-activate ended ({self.proc.returncode}): {self.stderr()}")
        os.chmod(self.path, mode)  # what SocketMode= makes of it
        self.pid = self.proc.pid
        if wrapper:  # the wrapper's one child
            with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children", encoding="ascii") as f:
                self.pid = int(f.read().split()[0])

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()


@case
def installed_service_started_by_its_socket(ctx):
    service = Service(ctx)
    # On demand: nothing runs the service before a client connects.
    time.sleep(0.3)
    check(runs(service.pid, shutil.which("systemd-socket-activate")),
          f"the service started before any connection: {executable(service.pid)}")
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    ctx.on_exit(client.close)
    client.connect(service.path)
    wait_until(lambda: runs(service.pid, service.program) or service.proc.poll() is not None, 10, 0.01,
               f"{service.program} to take the socket on")
    check(runs(service.pid, service.program),
          f"the service is not running ({service.proc.poll()}); it printed: {service.stderr()!r}")
    mode = stat.S_IMODE(os.stat(service.path).st_mode)
    print(f"{service.path} (mode {mode:o}): the first connection started {service.program}, pid {service.pid}")


@case
def installed_program_counts_through_the_installed_service_on_wayland(ctx):
    """The installed program on a Wayland session, the installed service on fake devices
    (fake_seat, from the build given) and a fake logind (fake_logind, from there too) that
    puts this user's session in front of seat0. The program cannot open the fake devices
    itself (they exist for the service's process alone): every figure comes through the
    service."""
    logind = subprocess.Popen([os.path.join(ctx.build, "tests", "linux", "fakes", "fake_logind")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ctx.on_exit(lambda: (logind.stdin.close(), logind.wait(10)))  # it ends at the end of its input
    announced = logind.stdout.readline().split()
    check(len(announced) == 2 and announced[0] == "records", f"fake_logind said {announced}")
    control = os.path.join(ctx.tmp, "seat.socket")
    # fake_seat's devices are seen through umockdev's preload library (LD_PRELOAD, UMOCKDEV_DIR).
    service = Service(ctx, [*with_login_records(announced[1]), ctx.fake_seat_path, "--control", control,
                            "keyboard:20", "mouse:21", "--"], {}, ("LD_PRELOAD", "UMOCKDEV_DIR"))
    seat = SeatControl(control, service)
    session = ctx.wayland(1280, 800)
    app = App(ctx, session, NO_SYSTEM_BUS, True, ["/usr/bin/tapburn"])
    ctx._apps.append(app)  # its standard error in the evidence of a failure
    app.window()
    page = app.page()
    seat.wait_reading(20)
    seat.wait_reading(21)
    check(runs(service.pid, service.program), f"the service is {executable(service.pid)}")

    five_keys(seat)
    four_clicks(seat)
    wait_until(lambda: page.stats() == figures(5, 4, 0.0), 5, 0.1, f"5 keys and 4 clicks (has {page.stats()})")
    travel_after_five_keys_and_four_clicks(seat, page)
    panel = wait_until(lambda: (lambda p: p if p["key_count"] == "7" and p["click_count"] == "4" else None)(
        page.panel()), 5, 0.1, "the panel to show them")
    print(f"through the service: get_stats {page.stats()}; the panel shows {panel}")
    check(listener_lines(app) == [], f"listener lines: {listener_lines(app)}")
    check(session.notifications.received() == [], f"notifications: {session.notifications.received()}")


@case
def installed_program_answers(ctx):
    commands = {path: exec_line(path) for path in ENTRIES}
    check(set(commands.values()) == {"tapburn"}, f"the entries start something else: {commands}")
    program = shutil.which("tapburn")
    check(program == "/usr/bin/tapburn", f"tapburn on the PATH is {program}")

    display = ctx.xvfb()
    app = App(ctx, display, {}, True, [program])
    window = app.window()
    page = app.page()
    wait_until(lambda: display.geometry(window)["x"] == 1670, 5, 0.1, "placement")
    check(page.stats() == [0, 0, 0, 0], f"a fresh start: {page.stats()}")

    display.run("xdotool", "key", "t", "a", "p")
    display.run("xdotool", "click", "1")
    # The first move only places the pointer; the second travels 50 pixels.
    display.run("xdotool", "mousemove", "100", "100", "sleep", "0.2", "mousemove", "130", "140")
    expected = [3, 1, 50.0, 50.0 / PIXELS_PER_METER]
    deadline = time.monotonic() + 10
    while (stats := page.stats()) != expected and time.monotonic() < deadline:
        time.sleep(0.1)
    check(stats == expected, f"get_stats answers {stats}, expected {expected}")
    panel = wait_until(lambda: (lambda p: p if p["key_count"] == "3" and p["click_count"] == "1" else None)(
        page.panel()), 5, 0.1, "the panel to show them")
    print(f"     get_stats {stats}; the panel shows {panel}")
    check(app.stderr() == "", f"the program printed: {app.stderr()!r}")

if __name__ == "__main__":
    raise SystemExit(main())
