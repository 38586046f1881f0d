"""A Wayland session: weston's headless compositor with Xwayland, where the window goes
through Xwayland and input is read from the input devices (fake ones here) through
libinput, never through the X server's RECORD; and the same work on an X11 session and on
a Wayland session, figure beside figure."""

import os
import signal
import socket
import subprocess
import time

from fake_devices import BTN_LEFT, BTN_RIGHT, KEY_A, KEY_B, KEY_S, NO_SYSTEM_BUS, SeatControl, figures, \
    five_keys, four_clicks, listener_lines, travel_after_five_keys_and_four_clicks
from harness import PIXELS_PER_METER, XTEST_INPUT, case, check, main, wait_until

NO_ACCESS_LINE = "Erro ao escutar eventos: KeyHookError(7)"
NO_ACCESS_SUMMARY = "O tapburn não consegue ler o teclado e o mouse"

# What RECORD counts of harness.XTEST_INPUT.
XTEST_COUNTED_BY_RECORD = [6, 5, 10.0, 10.0 / PIXELS_PER_METER]
NOTHING = [0, 0, 0.0, 0.0]


# A fresh /run in a mount namespace of the program's own: no counting service this
# machine may be running (a package test's) is in reach, and the program reads the
# devices itself.
# Mounts are made private from / down where / is a mount point, else from /run down
# (in a chroot, such as the Debian 13 root's, / is no mount point and cannot be made
# private), so that the new /run never reaches the machine's own.
PRIVATE_RUN = "{ mount --make-rprivate / 2>/dev/null || mount --make-rprivate /run; } && " \
              "mount -t tmpfs -o mode=0755 tmpfs /run"
NO_SERVICE = ["unshare", "--mount", "--propagation", "unchanged",
              "sh", "-c", PRIVATE_RUN + ' && exec "$@"', "sh"]


def wayland_app(ctx, session, seat, env=None, favoured=False):
    """The program in the Wayland session, on a fake seat with these fake_seat options;
    `favoured` runs the seat (and the program) at a higher scheduling priority when the
    tests run as root, so that the seat writes each event when its time stamp says.
    As root, no counting service is within its reach (NO_SERVICE)."""
    root = os.geteuid() == 0
    priority = ["nice", "-n", "-10"] if favoured and root else []
    isolated = NO_SERVICE if root else []
    return ctx.app(session, {**NO_SYSTEM_BUS, **(env or {})},
                   wrapper=[*isolated, *priority, ctx.fake_seat_path, *seat, "--"])


def reading(app, control, devices):
    """The window, the page and the fake seat at `control` of a program started on it, once
    the program reads each of the seat's /dev/input/eventNUMBER in `devices`."""
    window = app.window()
    page = app.page()
    seat = SeatControl(control, app)
    for number in devices:
        seat.wait_reading(number)
    return window, page, seat


def on_a_fake_keyboard(ctx):
    """A Wayland session and the program in it on a fake seat with one keyboard (event20),
    once the program reads it: (session, app, window, page, seat)."""
    session = ctx.wayland(1280, 800)
    control = os.path.join(ctx.tmp, "seat.socket")
    app = wayland_app(ctx, session, ["--control", control, "keyboard:20"])
    return session, app, *reading(app, control, [20])


def close_and_expect_0(app, window):
    status = app.close_window(window)
    check(status == 0, f"exit status {status}; stderr: {app.stderr()}")


@case
def no_readable_device_line_notification_and_panel_runs_on(ctx):
    session = ctx.wayland(1280, 800)
    app = wayland_app(ctx, session, ["--unreadable", "keyboard:20", "--unreadable", "mouse:21"])
    window = app.window()  # found on Xwayland's display: an X11 window
    # Its size and see-through visual hold; the place is the compositor's to choose
    # (weston puts new windows where it likes, whatever the program asks for).
    geometry = session.geometry(window)
    check((geometry["width"], geometry["height"], geometry["depth"]) == (200, 630, 32), f"window {geometry}")
    print(f"window on Xwayland at ({geometry['x']}, {geometry['y']})")
    page = app.page()

    wait_until(lambda: NO_ACCESS_LINE in app.stderr().splitlines(), 10, 0.1, f"the line {NO_ACCESS_LINE!r}")
    # The notification is sent before the line is printed, and the listener has ended.
    wait_until(lambda: session.notifications.received(), 5, 0.05, "the notification")
    check(page.stats() == NOTHING, f"figures: {page.stats()}")
    # Spoil a figure: only a refresh of the running panel puts "0" back.
    page.evaluate("document.querySelector('.value.total').firstChild.data = 'x'; 0")
    wait_until(lambda: page.panel()["total_calories"] == "0", 2.5, 0.1, "the panel's next refresh")
    check(app.proc.poll() is None and session.alive(), "the program or the session ended")

    check(listener_lines(app) == [NO_ACCESS_LINE], f"listener lines: {listener_lines(app)}")
    received = session.notifications.received()
    check(len(received) == 1, f"{len(received)} notifications: {received}")
    note = received[0]
    check(note["summary"] == NO_ACCESS_SUMMARY, f"summary {note['summary']!r}")
    check("“Wayland sessions” do README" in note["body"], f"body {note['body']!r}")
    check(note["app_name"] == "tapburn", f"app name {note['app_name']!r}")
    close_and_expect_0(app, window)


@case
def every_process_talks_to_xwayland_only(ctx):
    """The window is an X11 one, and so is every process of the program: no toolkit opens
    the compositor (the web process would, and print a toolkit warning on this seat
    without a keyboard). The one connection to it is the input listener's, in the program
    itself, which follows the compositor's keyboard (repeat delay, rate, keymap) and
    opens no window. Standard error holds none but the program's lines."""
    session = ctx.wayland(1280, 800)
    app = wayland_app(ctx, session, [])  # an empty seat: nothing to say about devices
    app.window()
    page = app.page()
    wait_until(lambda: page.panel()["key_count"] == "0", 5, 0.1, "the panel")
    processes = app.processes()
    check(len(processes) >= 4, f"the program and its web processes: {sorted(processes)}")
    # A client of our own first, to show that a connection would be seen.
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        probe.connect(os.path.join(session.session.runtime, session.session.socket))
        # The compositor's end exists once it has accepted the connection.
        wait_until(lambda: os.getpid() in session.compositor_clients(), 5, 0.05, "ss to show this test's connection")
    ours = [pid for pid in session.compositor_connections() if pid in processes]
    programs = [pid for pid in processes if os.path.basename(os.readlink(f"/proc/{pid}/exe")) == "tapburn"]
    check(len(programs) == 1, f"the program's process: {programs}")
    check(ours == programs, f"connected to the compositor: {ours}, the program is {programs}")
    check(app.stderr() == "", f"standard error: {app.stderr()!r}")


@case
def xtest_input_counts_only_for_an_x11_session(ctx):
    session = ctx.wayland(1280, 800)
    # An empty seat: the libinput source finds nothing to read and waits for devices.
    wayland = wayland_app(ctx, session, [])
    window = wayland.window()
    wayland_page = wayland.page()
    # The same program on the same Xwayland, told it runs in an X11 session: RECORD.
    x11 = ctx.app(session, {"XDG_SESSION_TYPE": "x11", "WAYLAND_DISPLAY": None})
    x11_page = x11.page()
    check(wayland_page.stats() == NOTHING and x11_page.stats() == NOTHING, "figures before any input")

    session.drive(*XTEST_INPUT)
    wait_until(lambda: x11_page.stats() == XTEST_COUNTED_BY_RECORD, 5, 0.1,
               f"RECORD to count the input (has {x11_page.stats()})")
    # The X server has delivered every event by now; the Wayland session's source saw none.
    check(wayland_page.stats() == NOTHING, f"the Wayland session counted XTest input: {wayland_page.stats()}")
    check(listener_lines(wayland) == [] and listener_lines(x11) == [],
          f"listener lines: {listener_lines(wayland)} {listener_lines(x11)}")
    check(session.notifications.received() == [], f"notifications: {session.notifications.received()}")
    close_and_expect_0(wayland, window)


@case
def fake_devices_counted_exactly_plugged_and_removed(ctx):
    session, app, window, page, seat = on_a_fake_keyboard(ctx)

    five_keys(seat)
    wait_until(lambda: page.stats() == figures(5, 0, 0.0), 5, 0.1, f"5 keys (has {page.stats()})")

    # A mouse plugged in while the program runs.
    seat.ask("add mouse 21")
    seat.wait_reading(21)
    four_clicks(seat)
    wait_until(lambda: page.stats() == figures(5, 4, 0.0), 5, 0.1, f"4 clicks (has {page.stats()})")

    travel = travel_after_five_keys_and_four_clicks(seat, page)

    # XTest input on Xwayland adds nothing, beside the devices' input.
    session.drive(*XTEST_INPUT)
    seat.ask(f"tap 21 {BTN_LEFT}")
    expected = figures(7, 5, travel)
    wait_until(lambda: page.stats() == expected, 5, 0.1, f"{expected} (has {page.stats()})")

    # The keyboard removed: counting goes on with the mouse, and a keyboard plugged in later.
    seat.ask("remove 20")
    seat.ask(f"tap 21 {BTN_RIGHT}")
    expected = figures(7, 6, travel)
    wait_until(lambda: page.stats() == expected, 5, 0.1, f"{expected} (has {page.stats()})")
    seat.ask("add keyboard 22")
    seat.wait_reading(22)
    seat.ask(f"tap 22 {KEY_B}")
    expected = figures(8, 6, travel)
    wait_until(lambda: page.stats() == expected, 5, 0.1, f"{expected} (has {page.stats()})")

    check(listener_lines(app) == [], f"listener lines: {listener_lines(app)}")
    check(session.notifications.received() == [], f"notifications: {session.notifications.received()}")
    close_and_expect_0(app, window)


@case
def the_session_bus_going_away_is_outlived(ctx):
    # The desktop's settings and the notification use the session bus; the program runs
    # on without it, counting the devices.
    session, app, window, page, seat = on_a_fake_keyboard(ctx)
    seat.ask(f"tap 20 {KEY_A}")
    wait_until(lambda: page.stats() == figures(1, 0, 0.0), 5, 0.1, "one key counted")
    os.killpg(session.bus.proc.pid, signal.SIGKILL)
    session.bus.proc.wait()
    time.sleep(1.0)  # the connections notice at once
    check(app.proc.poll() is None, f"ended ({app.proc.returncode}) when the bus went away: {app.stderr()!r}")
    seat.ask(f"tap 20 {KEY_S}")

    def counted():
        try:
            app.reattach()  # a web process that went with the bus is replaced
            return app.page(timeout=2).stats() == figures(2, 0, 0.0)
        except Exception:  # noqa: BLE001 - the page is not back yet
            return False
    wait_until(counted, 10, 0.1, "the second key counted")
    close_and_expect_0(app, window)


# --- The same work on both kinds of session ---------------------------------------------
# One table of scripted work, each row sent twice: as XTest input to an Xvfb whose key
# repeat is set with `xset r rate 500 25` (counted through RECORD), and as events of fake
# devices to the program in a Wayland session - weston with a keyboard in its seat (its X11
# backend, on an Xvfb of its own) and the same repeat in weston.ini - counted through
# libinput. Key holds are exact on both sides: XTest's delay makes the X server itself
# release the key on time, and the fake seat stamps the release with its time.

REPEAT = (500, 25)  # delay ms, rate per second

# Every release falls halfway between two repeat instants (20 ms from either at 25/s), so
# that a timer of the X server's that fires a little late changes no count.
# (what, X11 driver steps, fake seat commands, figure): the figure compared is one of
# "keys", "clicks", "pixels". Seat devices: keyboard 20, mouse 21; the kernel's codes
# (KEY_A 30, KEY_S 31, KEY_LEFTSHIFT 42, BTN_LEFT 0x110, BTN_RIGHT 0x111, BTN_MIDDLE 0x112).
WORK = [
    ("a tapped", ["kd", "a", "after", 50, "ku", "a"],
     ["key 20 30 1", "key 20 30 0 50"], "keys"),
    ("a held 0.30 s (shorter than the delay)", ["kd", "a", "after", 300, "ku", "a"],
     ["key 20 30 1", "key 20 30 0 300"], "keys"),
    ("a held 1.00 s", ["kd", "a", "after", 1000, "ku", "a"],
     ["key 20 30 1", "key 20 30 0 1000"], "keys"),
    ("Shift held 1.00 s (does not repeat)", ["kd", "Shift_L", "after", 1000, "ku", "Shift_L"],
     ["key 20 42 1", "key 20 42 0 1000"], "keys"),
    ("a held 1.46 s, s pressed at 0.56 s for 0.60 s", ["kd", "a", "after", 560, "kd", "s", "after", 600, "ku", "s",
                                                       "after", 300, "ku", "a"],
     ["key 20 30 1", "key 20 31 1 560", "key 20 31 0 600", "key 20 30 0 300"], "keys"),
    ("a held 0.76 s while Shift is held", ["kd", "Shift_L", "after", 100, "kd", "a", "after", 760, "ku", "a",
                                            "after", 50, "ku", "Shift_L"],
     ["key 20 42 1", "key 20 30 1 100", "key 20 30 0 760", "key 20 42 0 50"], "keys"),
    ("left, middle, right clicked", ["b", 1, "b", 2, "b", 3],
     ["tap 21 0x110", "tap 21 0x112", "tap 21 0x111"], "clicks"),
    ("ten moves of (3, 4), 20 ms apart", [step for k in range(1, 11) for step in ("after", 20, "m", 100 + 3 * k,
                                                                                  100 + 4 * k)],
     ["move 21 3 4 10"], "pixels"),
]

FIGURE = {"keys": 0, "clicks": 1, "pixels": 2}


def settle(page):
    """The figures once two reads 0.3 s apart agree."""
    previous = [None]

    def probe():
        now = page.stats()
        same = now == previous[0]
        previous[0] = now
        return now if same else None
    return wait_until(probe, 10, 0.3, "the figures to settle")


def run_x11(ctx):
    # The X server makes its repeats with a timer of its own, and each late wake-up delays
    # every later repeat: on a busy machine (two busy loops on both cores) an Xvfb at the
    # normal priority was seen to make one repeat fewer than its settings say. (The fake
    # seat is favoured likewise: a release written over 0.1 s after its time stamp comes
    # too late to prevent a repeat.)
    display = ctx.xvfb(favoured=True)
    display.run("xset", "r", "rate", str(REPEAT[0]), str(REPEAT[1]))
    check(f"auto repeat delay:  {REPEAT[0]}    repeat rate:  {REPEAT[1]}" in display.run("xset", "q"),
          "xset did not take the repeat")
    app = ctx.app(display)
    app.window()
    page = app.page()
    display.drive("m", 100, 100)  # the first position; buttons and moves far from the panel
    figures = []
    before = settle(page)
    for _, steps, _, _ in WORK:
        display.drive(*steps)
        after = settle(page)
        figures.append([after[i] - before[i] for i in range(3)])
        before = after
    return figures


# Runs the program in a mount namespace of its own with tapburn-inputd listening where the
# package's socket does, /run/tapburn/inputd.socket (a fresh /run: nothing of the
# machine's is touched), started as its socket starts it, on the fake seat and a fake
# logind's records (on /run/systemd) in which the program's user is in front of seat0.
# Then "$@", the program.
THROUGH_SERVICE = PRIVATE_RUN + r""" || exit 90
mkdir /run/tapburn /run/systemd && mount --bind "$LOGIN_RECORDS" /run/systemd || exit 92
$PRIORITY "$FAKE_SEAT" --control "$CONTROL" keyboard:20 mouse:21 -- sh -c 'exec systemd-socket-activate \
  -l /run/tapburn/inputd.socket -E LD_PRELOAD="$LD_PRELOAD" -E UMOCKDEV_DIR="$UMOCKDEV_DIR" "$INPUTD"' &
echo $! > "$SERVICE_PID"
tries=0
until [ -S /run/tapburn/inputd.socket ]; do
  sleep 0.05; tries=$((tries + 1)); [ $tries -lt 200 ] || exit 91
done
exec "$@"
"""


def service_app(ctx, session, control):
    """The program in the Wayland session, counting through tapburn-inputd on a fake seat
    with a keyboard (event20) and a mouse (event21), controlled at `control`."""
    check(os.geteuid() == 0, "the service's mount namespace needs root")
    logind = subprocess.Popen([os.path.join(ctx.build, "tests", "linux", "fakes", "fake_logind")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ctx.on_exit(lambda: (logind.stdin.close(), logind.wait(10)))
    records = logind.stdout.readline().split(" ", 1)[1].strip()
    pid_file = os.path.join(ctx.tmp, "service.pid")

    def stop_service():
        with open(pid_file, encoding="utf-8") as f:
            os.kill(int(f.read()), signal.SIGTERM)
    ctx.on_exit(stop_service)
    env = {"FAKE_SEAT": ctx.fake_seat_path, "CONTROL": control, "LOGIN_RECORDS": records,
           "INPUTD": ctx.program("tapburn-inputd"), "SERVICE_PID": pid_file, "PRIORITY": "nice -n -10"}
    wrapper = ["unshare", "--mount", "--propagation", "unchanged", "sh", "-c", THROUGH_SERVICE, "sh"]
    return ctx.app(session, {**NO_SYSTEM_BUS, **env}, wrapper=wrapper)


def run_wayland(ctx, through_service=False):
    session = ctx.wayland(1280, 800, repeat=REPEAT)
    # Xwayland takes weston's repeat as soon as it has weston's keyboard.
    wait_until(lambda: f"auto repeat delay:  {REPEAT[0]}    repeat rate:  {REPEAT[1]}" in session.run("xset", "q"),
               10, 0.2, "Xwayland to mirror weston's repeat")
    control = os.path.join(ctx.tmp, "service-seat.socket" if through_service else "seat.socket")
    if through_service:
        app = service_app(ctx, session, control)
    else:
        app = wayland_app(ctx, session, ["--control", control, "keyboard:20", "mouse:21"], favoured=True)
    _, page, seat = reading(app, control, [20, 21])
    seat.ask("move 21 3 4")  # the first position, from the centre
    figures = []
    before = settle(page)
    for _, _, commands, _ in WORK:
        for command in commands:
            seat.ask(command)
        after = settle(page)
        figures.append([after[i] - before[i] for i in range(3)])
        before = after
    return figures


@case
def same_work_same_figures_on_x11_and_wayland(ctx):
    """The work on X11, on Wayland read from the devices, and on Wayland through the
    counting service (which must give exactly the figures of the devices)."""
    x11 = run_x11(ctx)
    wayland = run_wayland(ctx)
    served = run_wayland(ctx, through_service=True)
    print(f"repeat: delay {REPEAT[0]} ms, {REPEAT[1]}/s on both sessions")
    print(f"{'work':50} {'figure':7} {'X11':>8} {'Wayland':>8} {'service':>8}")
    mismatches = []
    for (what, _, _, figure), x, w, v in zip(WORK, x11, wayland, served):
        index = FIGURE[figure]
        print(f"{what:50} {figure:7} {x[index]:>8g} {w[index]:>8g} {v[index]:>8g}")
        if v != w:
            mismatches.append(f"{what}: through the service {v}, from the devices {w}")
        others = [i for i in range(3) if i != index]
        if any(x[i] != 0 or w[i] != 0 for i in others):
            mismatches.append(f"{what}: other figures moved (X11 {x}, Wayland {w})")
        if figure == "pixels":
            # X11 moves the pointer to exact positions: 50 px. On Wayland libinput's
            # adaptive profile (weston sets no other) scales each move by a factor
            # between 0.3 (its floor, for the first moves from a standstill) and 1 (slow
            # steady motion, as here): between 15 and 50 px.
            if not (0.3 * 50.0 <= w[index] <= x[index] == 50.0):
                mismatches.append(f"{what}: travel X11 {x[index]}, Wayland {w[index]}")
        elif x[index] != w[index]:
            mismatches.append(f"{what}: X11 {x[index]}, Wayland {w[index]}")
    check(not mismatches, "; ".join(mismatches))


if __name__ == "__main__":
    raise SystemExit(main())
