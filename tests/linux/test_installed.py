"""The installed package's program, started the way its desktop entries start it, on a
fresh Xvfb: its panel is drawn and counts input (xdotool's XTest input); and the
installed counting service, started the way its socket unit starts it. Run by
package.sh once the package is installed (the build folder is not used)."""

import configparser
import os
import shutil
import socket
import stat
import subprocess
import time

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


def service_by_its_socket(ctx):
    """The installed service as systemd would start it, with systemd-socket-activate in
    systemd's place (systemd is not process 1 on these machines): a listening socket at
    the installed socket unit's path, with its mode, handed to the unit's ExecStart on
    the first connection. (the socket's path, the process, the connection)"""
    path = ini_value(SOCKET_UNIT, "Socket", "ListenStream")
    mode = int(ini_value(SOCKET_UNIT, "Socket", "SocketMode"), 8)
    program = ini_value(SERVICE_UNIT, "Service", "ExecStart")
    check(os.access(program, os.X_OK), f"ExecStart {program} is not an installed program")
    check(not os.path.exists(path), f"{path} is there already: another service listens, stop it first")
    folder = os.path.dirname(path)
    if not os.path.isdir(folder):
        os.makedirs(folder, mode=0o755)
        ctx.on_exit(lambda: os.rmdir(folder))
    ctx.on_exit(lambda: os.path.exists(path) and os.unlink(path))
    log = open(os.path.join(ctx.tmp, "service.err"), "w+", encoding="utf-8")
    ctx.on_exit(log.close)
    proc = subprocess.Popen(["systemd-socket-activate", "-l", path, program],
                            stdin=subprocess.DEVNULL, stdout=log, stderr=log)

    def stop():
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    ctx.on_exit(stop)
    wait_until(lambda: os.path.exists(path) or proc.poll() is not None, 10, 0.02, f"the socket at {path}")
    check(proc.poll() is None, f"systemd-socket-activate ended ({proc.returncode})")
    os.chmod(path, mode)  # what SocketMode= makes of it
    # On demand: nothing runs the service before a client connects.
    time.sleep(0.3)
    check(executable(proc.pid) == shutil.which("systemd-socket-activate"),
          f"the service started before any connection: {executable(proc.pid)}")
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    ctx.on_exit(client.close)
    client.connect(path)
    wait_until(lambda: executable(proc.pid) == program or proc.poll() is not None, 10, 0.01,
               f"{program} to take the socket on")
    log.seek(0)
    check(executable(proc.pid) == program,
          f"the service is not running ({proc.poll()}); it printed: {log.read()!r}")
    return path, proc, client


@case
def installed_service_started_by_its_socket(ctx):
    path, proc, _ = service_by_its_socket(ctx)
    mode = stat.S_IMODE(os.stat(path).st_mode)
    print(f"{path} (mode {mode:o}): the first connection started {executable(proc.pid)}, pid {proc.pid}")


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
