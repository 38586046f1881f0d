"""The fake input devices of the Wayland cases: fake_seat's control socket, the kernel's
codes the cases send, and the scripted work on a keyboard (event20) and a mouse
(event21) that test_wayland.py and test_installed.py both drive."""

import os
import socket

from harness import PIXELS_PER_METER, Failure, check, wait_until

# Without a system bus there is no logind to ask whether the session is the active
# one: the session counts as active, whatever the machine running the tests has.
NO_SYSTEM_BUS = {"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/tapburn-e2e-system-bus"}

# fake_logind's records, put on /run/systemd where the counting service reads logind's, in a
# mount namespace of its own; then the rest of the command, in the same process. Where / is
# no mount point (a chroot), /run is made private instead.
SHOW_RECORDS = ('records=$1; shift; { mount --make-rprivate / 2>/dev/null || mount --make-rprivate /run; } && '
                'mkdir -p /run/systemd && mount --bind "$records" /run/systemd && exec "$@"')


def with_login_records(records):
    """The command that runs what follows it where `records` (fake_logind's) are logind's."""
    return ["unshare", "--mount", "--propagation", "unchanged", "sh", "-c", SHOW_RECORDS, "sh", records]


# The kernel's codes (linux/input-event-codes.h).
KEY_A, KEY_S, KEY_D, KEY_J, KEY_B = 30, 31, 32, 36, 48
KEY_LEFTSHIFT = 42
BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE = 0x110, 0x111, 0x112, 0x113


def figures(keys, clicks, pixels):
    """What get_stats answers for these figures."""
    return [keys, clicks, pixels, pixels / PIXELS_PER_METER]


class SeatControl:
    """The control socket of fake_seat (see fake_seat_main.cpp)."""

    def __init__(self, path, app):
        wait_until(lambda: os.path.exists(path) or app.proc.poll() is not None, 10, 0.02, "the fake seat's socket")
        check(app.proc.poll() is None, f"the fake seat ended ({app.proc.returncode}): {app.stderr()}")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.sock.settimeout(30)
        self.stream = self.sock.makefile("rw", encoding="utf-8")
        app.ctx.on_exit(self.sock.close)

    def ask(self, line):
        self.stream.write(line + "\n")
        self.stream.flush()
        reply = self.stream.readline().strip()
        if reply.startswith("error") or not reply:
            raise Failure(f"fake seat: {line!r} -> {reply!r}")
        return reply

    def wait_reading(self, number):
        """Until the program reads /dev/input/eventNUMBER: libinput drops what was written
        before it took the device on."""
        wait_until(lambda: self.ask(f"reading {number}") == "yes", 10, 0.05, f"event{number} to be read")


def listener_lines(app):
    return [line for line in app.stderr().splitlines() if line.startswith("Erro")]


# The scripted work on the fake keyboard (event20) and mouse (event21) of the cases that
# count devices' input exactly.

def five_keys(seat):
    """Four keys pressed and released, and J held 180 ms with the repeats a keyboard sends
    itself (value 2), which do not count: shorter than the repeat delay (headless weston
    has no keyboard to announce a repeat for: the X server's 660 ms)."""
    for code in (KEY_A, KEY_S, KEY_D, KEY_LEFTSHIFT):
        seat.ask(f"tap 20 {code}")
    seat.ask(f"key 20 {KEY_J} 1")
    for _ in range(5):
        seat.ask(f"key 20 {KEY_J} 2")
    seat.ask(f"key 20 {KEY_J} 0")


def four_clicks(seat):
    for code in (BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE):
        seat.ask(f"tap 21 {code}")


def travel_after_five_keys_and_four_clicks(seat, page):
    """Moves of the mouse, each followed by a key, once five keys and four clicks are
    counted: checks the figures and returns the travel counted.

    From a standstill libinput slows the first moves down; then each (3, 4) move is
    5 px exactly (scale 1, far from the screen's edges: the pointer starts at the
    centre). A key typed after the moves shows when they have been read; the keyboard
    has a clock of its own, so the mouse's speed stays steady across it."""
    seat.ask("move 21 3 4 3")
    seat.ask(f"tap 20 {KEY_A}")
    start = settled(page, lambda s: s[0] == 6, "the moves and the sixth key")
    check(start[2] > 0, f"no travel from the first moves: {start}")
    seat.ask("move 21 3 4 10")
    seat.ask(f"tap 20 {KEY_S}")
    travel = start[2] + 50.0
    expected = figures(7, 4, travel)
    wait_until(lambda: page.stats() == expected, 5, 0.1, f"{expected} (has {page.stats()})")
    return travel


def settled(page, ready, what):
    """The figures once `ready` holds for them and two reads 0.2 s apart agree."""
    previous = [None]

    def probe():
        now = page.stats()
        same = now == previous[0] and ready(now)
        previous[0] = now
        return now if same else None
    return wait_until(probe, 5, 0.2, what)
