#!/usr/bin/python3
"""Memory of tapburn over a stretch of continuous input.

Starts the program on a private Xvfb with a private session bus (no inspector), drives
XTest input for N minutes (keys, clicks on the desktop, pointer motion across the
desktop and the panel) and prints, every minute, the PSS of the program, of each of its
WebKit processes and their total; at the end, the change from minute 1 to minute N.
Prints figures only; it judges nothing.

  bench/linux/memory_over_time.py [--build build/release] [--minutes 10] [--rate 1.0]

Each second brings 10 key presses, 2 clicks and 60 pointer moves at --rate 1 (fast
typing with a busy mouse). Needs the build's tapburn and tapburn_xtest_driver (a build
with tests on, as the release preset has) and Xvfb.
"""

import argparse
import math
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "linux"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import harness  # noqa: E402 - private Xvfb and session bus, program start-up

KEYS = "abcdefghijklmnopqrstuvwxyz"


def rollup(pid):
    """PSS, its anonymous part and USS (private pages), in KiB, of one process; zeros
    once it has gone."""
    figures = {"Pss:": 0, "Pss_Anon:": 0, "Private_Clean:": 0, "Private_Dirty:": 0}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key = line.split(maxsplit=1)[0]
                if key in figures:
                    figures[key] = int(line.split()[1])
    except OSError:
        pass
    return figures["Pss:"], figures["Pss_Anon:"], figures["Private_Clean:"] + figures["Private_Dirty:"]


def program_name(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return os.path.basename(f.read().split(b"\0")[0].decode(errors="replace"))
    except OSError:
        return "?"


def one_second_of_input(second, rate):
    """Driver steps for about one second of input, and how many X events they make."""
    steps, events = [], 0
    slices = 10
    moves = max(1, round(6 * rate))
    for i in range(slices):
        for j in range(moves):
            t = (second * slices + i) * moves + j
            # A Lissajous path over the whole screen, the panel (1670..1870, 50..680) included.
            steps += ["m", 960 + int(900 * math.sin(t * 0.013)), 540 + int(500 * math.sin(t * 0.021 + 1.0))]
            events += 1
        for _ in range(max(0, round(rate))):
            steps += ["k", KEYS[(second * slices + i) % len(KEYS)]]
            events += 2
        if i % 5 == 0:
            steps += ["m", 300, 900, "b", 1]  # on the bare desktop, away from the panel
            events += 3
        steps += ["sleep", 1000 // slices]
    return steps, events


def sample(app):
    """(name, PSS, anonymous PSS, USS) in KiB of the program and each of its children."""
    rows = [("tapburn", *rollup(app.proc.pid))]
    for pid in sorted(app.children()):
        rows.append((program_name(pid), *rollup(pid)))
    return rows


def other_webkit_processes(app):
    """WebKit processes on the machine that are not this program's: they share its
    library pages, and so lower its PSS."""
    ours = {app.proc.pid, *app.children()}
    count = 0
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) not in ours and program_name(entry).startswith("WebKit"):
            count += 1
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--minutes", type=int, default=10)
    parser.add_argument("--rate", type=float, default=1.0,
                        help="keys and moves: 1 = 10 key presses and 60 moves a second (clicks stay 2 a second)")
    args = parser.parse_args()

    ctx = harness.Context(os.path.abspath(args.build))
    try:
        display = ctx.xvfb("1920x1080")
        app = ctx.app(display, inspector=False)
        app.window()
        display.drive("m", 960, 540)
        print(f"tapburn {app.ctx.program()} on {display.name}, input for {args.minutes} min at rate {args.rate}")
        print(f"{'min':>3} {'events':>9}  {'tapburn':>9} {'web':>9} {'network':>9} {'total':>9}"
              f"  {'anon':>9} {'uss':>9} {'others':>7}")
        started = time.monotonic()
        second, events, table = 0, 0, []
        for minute in range(1, args.minutes + 1):
            while time.monotonic() - started < 60 * minute:
                steps, n = one_second_of_input(second, args.rate)
                display.drive(*steps)
                second += 1
                events += n
            check_alive(app)
            by_name = {}
            totals = [0, 0, 0]  # PSS, its anonymous part, USS
            for name, pss, anon, uss in sample(app):
                by_name[name] = by_name.get(name, 0) + pss
                totals = [totals[0] + pss, totals[1] + anon, totals[2] + uss]
            table.append((minute, by_name, totals))
            print(f"{minute:>3} {events:>9}  {mib(by_name.get('tapburn', 0))} {mib(by_name.get('WebKitWebProcess', 0))}"
                  f" {mib(by_name.get('WebKitNetworkProcess', 0))} {mib(totals[0])}  {mib(totals[1])} {mib(totals[2])}"
                  f" {other_webkit_processes(app):>7}",
                  flush=True)
        print("(MiB. PSS of the program, its web process and its network process, and their total;"
              "\n anon: the total's anonymous PSS; uss: the total of pages private to one process;"
              "\n others: WebKit processes of other programs, whose shared library pages lower the PSS.)")

        (m1, first, first_totals), (mn, last, last_totals) = table[0], table[-1]
        print(f"\nchange from minute {m1} to minute {mn}:")
        for name in sorted(set(first) | set(last), key=lambda n: (n != "tapburn", n)):
            print(f"  {name + ' PSS':<26} {change(first.get(name, 0), last.get(name, 0))}")
        for i, label in enumerate(("total PSS", "total anonymous PSS", "total USS")):
            print(f"  {label:<26} {change(first_totals[i], last_totals[i])}"
                  + ("   (target: within 10 %)" if i == 0 else ""))
        print(f"web processes at the end: {len(app.web_processes())}")
    finally:
        ctx.close()
    return 0


def mib(kib):
    return f"{kib / 1024:9.1f}"


def change(a, b):
    percent = f"{100.0 * (b - a) / a:+.1f} %" if a else "n/a"
    return f"{a / 1024:8.1f} -> {b / 1024:8.1f} MiB  {percent}"


def check_alive(app):
    if app.proc.poll() is not None:
        sys.exit(f"the program ended ({app.proc.returncode}): {app.stderr()}")


if __name__ == "__main__":
    sys.exit(main())
