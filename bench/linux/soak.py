#!/usr/bin/python3
"""Soak: tapburn under long scripted work, where nothing may grow.

Starts the program on a private Xvfb 1920x1080 with a private session bus, the keyboard
focus on the root window, and sends XTest input for --minutes (default 60), paced by the
clock: --keys key taps, --clicks clicks of button 1 and --moves pointer moves a second
(by default the working stretch of measure.py, 5 keys and 60 moves, with one click a
second added), the pointer walking in 5 px steps over the desktop left of the panel.

Every --every minutes (default 5) it prints, for the program and for its WebKit
processes: PSS (and in all, the anonymous memory), threads and open file descriptors;
the X resources that the display's clients hold (the server's own and xrestop's left
out; the input driver's one connection is in, the same all along): windows, pixmaps,
all resources, and their bytes as the server estimates them; and how many WebKit
processes of other programs run on the machine: they share the engine's library pages
with ours and lower its PSS, so PSS is judged only between rows with as many of them
(the anonymous memory, which they do not move, always). At the end:

- the figures: the host's get_stats and the seven figures on the panel must equal what
  was sent (keys, clicks, 5 px a move, the calories the panel derives from them);
- growth: each figure of the last row against the first row after the warm-up (--warmup
  minutes, default 5), flagged when it grew by more than 2 %.

Exit status 0 when the figures match and nothing grew by more than 2 %, 1 otherwise.
Not run by the test command.

  bench/linux/soak.py [--build build/release] [--minutes 60] [--every 5] [--warmup 5]
                      [--keys 5] [--clicks 1] [--moves 60]

A short check of the script itself: --minutes 6 --every 1 --warmup 2.

Needs the build's tapburn and tapburn_xtest_driver (a build with tests on, as the
release preset has), Xvfb and xrestop.
"""

import argparse
import json
import os
import re
import sys
import time
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "linux"))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import harness  # noqa: E402 - private Xvfb and session bus, program start-up, the page
import procfs  # noqa: E402 - memory, threads and descriptors, read in /proc
from programs import WORK_KEYS, WORK_MOVES, start_work  # noqa: E402 - the working stretch's input

GROWTH_LIMIT = 2.0  # per cent, after the warm-up

FIGURES = ("PSS KiB", "anonymous KiB", "threads", "open fds", "processes")


def processes(app):
    """name -> (PSS KiB, anonymous KiB, threads, open descriptors, processes) of the
    program and of each kind of WebKit process under it (several are added up)."""
    rows = {}
    for pid in [app.proc.pid, *sorted(app.children())]:
        name = "tapburn" if pid == app.proc.pid else procfs.command_name(pid)
        memory = procfs.rollup(pid)
        figures = (memory.get("Pss", 0), memory.get("Anonymous", 0), procfs.thread_count(pid),
                   procfs.descriptor_count(pid), 1)
        rows[name] = tuple(a + b for a, b in zip(rows.get(name, (0,) * len(FIGURES)), figures))
    return rows


XRESTOP_FIELDS = ("windows", "GCs", "fonts", "pixmaps", "pictures", "glyphsets", "colormaps", "passive grabs",
                  "cursors", "unknowns", "total bytes")


def x_resources(display):
    """(windows, pixmaps, all resources, bytes) held by the display's clients, the
    server's own (resource base 0) and xrestop's left out."""
    out = display.run("xrestop", "-b", "-m", "1", timeout=30)
    totals = {"windows": 0, "pixmaps": 0, "resources": 0, "bytes": 0}
    for block in re.split(r"\n(?=\d+ - )", out.strip()):
        header = block.split("\n", 1)[0]
        fields = dict(re.findall(r"^\s+([a-zA-Z ]+?)\s*:\s*~?(\S+)", block, re.M))
        if " - xrestop " in header or fields.get("res_base") == "0":
            continue
        counts = {k: int(fields[k]) for k in XRESTOP_FIELDS if k in fields and fields[k].isdigit()}
        totals["windows"] += counts.get("windows", 0)
        totals["pixmaps"] += counts.get("pixmaps", 0)
        totals["resources"] += sum(v for k, v in counts.items() if k != "total bytes")
        totals["bytes"] += counts.get("total bytes", 0)
    return totals


def round_plain(x, digits=3):
    """The panel's rounding: the exact binary value to `digits` places, a half away from
    zero, in plain decimal notation without trailing zeros."""
    units = abs(Fraction(x)) * 10 ** digits
    units = int(units + Fraction(1, 2))
    whole, fraction = divmod(units, 10 ** digits)
    text = str(whole) + ("." + str(fraction).rjust(digits, "0").rstrip("0") if fraction else "")
    return ("-" if x < 0 and units else "") + text


def format_compact(value):
    size = abs(value)
    if size >= 1e6:
        return round_plain(value / 1e6) + "M"
    if size >= 1e3:
        return round_plain(value / 1e3) + "K"
    return round_plain(value)


def panel_texts(stats):
    """What the panel shows for a get_stats reply, figure by figure."""
    keys, clicks, pixels, metres = stats
    key_calories, click_calories, mouse_calories = keys * 0.0005, clicks * 0.001, pixels * 0.00001
    shown = {"total_calories": (key_calories + click_calories) + mouse_calories, "key_count": keys,
             "key_calories": key_calories, "click_count": clicks, "click_calories": click_calories,
             "distance_meters": metres, "mouse_calories": mouse_calories}
    return {name: format_compact(float(value)) for name, value in shown.items()}


def growth(first, last):
    if first == last:
        return 0.0
    return 100.0 * (last - first) / first if first else float("inf")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--minutes", type=float, default=60)
    parser.add_argument("--every", type=float, default=5, help="minutes between rows")
    parser.add_argument("--warmup", type=float, default=5, help="minutes before the row growth is counted from")
    parser.add_argument("--keys", type=float, default=WORK_KEYS, help="key taps a second")
    parser.add_argument("--clicks", type=float, default=1, help="clicks a second")
    parser.add_argument("--moves", type=float, default=WORK_MOVES, help="pointer moves a second")
    args = parser.parse_args()
    if args.every <= 0 or args.minutes <= 0:
        parser.error("--minutes and --every must be above 0")

    ctx = harness.Context(os.path.abspath(args.build))
    try:
        display = ctx.xvfb("1920x1080")
        app = ctx.app(display)
        window = app.window()
        page = app.page()
        # The pointer's first move only sets its position; from here every move counts 5 px.
        display.drive("m", 400, 500, "focus", 0)
        before = page.stats()
        # No inspector session while the program works, as on a desktop; a new one at the end.
        page.detach()
        app.reattach()
        print(f"tapburn {ctx.program()} (window {window}) on {display.name}; {args.minutes:g} min of "
              f"{args.keys:g} key taps, {args.clicks:g} clicks and {args.moves:g} pointer moves a second, "
              f"keyboard focus on the root window; load average {procfs.load()}")
        print(f"{'min':>5}  {'PSS MiB: program':>16} {'web':>6} {'network':>7} {'total':>6} {'anon':>6}  "
              f"{'threads: p/w/n':>14}  {'fds: p/w/n':>10}  {'X: windows':>10} {'pixmaps':>7} {'all':>5} {'KiB':>6}"
              f"  {'others':>6} {'load':>5}")
        seconds = args.minutes * 60
        driver = start_work(ctx, display, seconds, args.keys, args.clicks, args.moves, catch=False, text=True)
        ctx.on_exit(lambda: driver.poll() is None and driver.kill())
        started = time.monotonic()
        marks = [args.every * k for k in range(1, int(args.minutes / args.every + 1e-9) + 1)]
        if not marks or marks[-1] < args.minutes - 1e-9:
            marks.append(args.minutes)
        rows = []
        for mark in marks:
            # The last row just before the input ends: the program still at work.
            time.sleep(max(0.0, started + min(mark * 60, seconds - 2) - time.monotonic()))
            if app.proc.poll() is not None:
                sys.exit(f"the program ended ({app.proc.returncode}): {app.stderr()}")
            procs, xres = processes(app), x_resources(display)
            others = procfs.foreign_web_processes({app.proc.pid, *app.children()})
            rows.append((mark, procs, xres, others))
            kinds = ("tapburn", "WebKitWebProcess", "WebKitNetworkProcess")
            part = lambda i: [procs.get(k, (0,) * len(FIGURES))[i] for k in kinds]  # noqa: E731
            pss = part(0)
            print(f"{mark:5.1f}  {pss[0] / 1024:16.1f} {pss[1] / 1024:6.1f} {pss[2] / 1024:7.1f} "
                  f"{sum(p[0] for p in procs.values()) / 1024:6.1f} {sum(p[1] for p in procs.values()) / 1024:6.1f}  "
                  f"{'/'.join(map(str, part(2))):>14}  {'/'.join(map(str, part(3))):>10}  {xres['windows']:10} "
                  f"{xres['pixmaps']:7} {xres['resources']:5} {xres['bytes'] / 1024:6.0f}  {others:6} "
                  f"{procfs.load():>5}", flush=True)
        out, err = driver.communicate(timeout=120)
        if driver.returncode != 0:
            sys.exit(f"the input driver failed: {err.strip()}")
        sent = json.loads(out)
        print(f"sent: {sent['keys']} key taps, {sent['clicks']} clicks, {sent['moves']} moves ({sent['pixels']} px) "
              f"in {sent['seconds']:.1f} s")

        ok = True
        print(f"\ngrowth from minute {next((r[0] for r in rows if r[0] >= args.warmup), rows[0][0]):g} "
              f"to minute {rows[-1][0]:g} (limit {GROWTH_LIMIT:g} %):")
        base = next((r for r in rows if r[0] >= args.warmup), rows[0])
        last = rows[-1]
        # Other programs' WebKit processes share the engine's library pages with ours and
        # lower our PSS while they run: PSS is judged only between rows that had as many
        # of them; the anonymous memory, which they do not move, always.
        shared_alike = base[3] == last[3]
        checks = []
        empty = (0,) * len(FIGURES)
        for name in sorted(set(base[1]) | set(last[1]), key=lambda n: (n != "tapburn", n)):
            for i, what in enumerate(FIGURES):
                checks.append((f"{name} {what}", base[1].get(name, empty)[i], last[1].get(name, empty)[i], i != 0))
        for i in (0, 1):
            checks.append((f"all processes {FIGURES[i]}", sum(p[i] for p in base[1].values()),
                           sum(p[i] for p in last[1].values()), i != 0))
        for key in ("windows", "pixmaps", "resources", "bytes"):
            checks.append((f"X {key}", base[2][key], last[2][key], True))
        for label, a, b, judged in checks:
            g = growth(a, b)
            judged = judged or shared_alike
            flag = ("  OVER" if judged else "  (over, not judged)") if g > GROWTH_LIMIT else ""
            ok &= not (flag and judged)
            print(f"  {label:34} {a:>10} -> {b:>10}  {g:+7.2f} %{flag}")
        if not shared_alike:
            print(f"  (PSS not judged: {base[3]} -> {last[3]} WebKit processes of other programs shared its pages)")

        page = app.page()
        expected = [before[0] + sent["keys"], before[1] + sent["clicks"], before[2] + float(sent["pixels"])]
        expected.append(expected[2] / harness.PIXELS_PER_METER)
        try:
            harness.wait_until(lambda: page.stats() == expected, 10, 0.2, "the host's figures")
            harness.wait_until(lambda: page.panel() == panel_texts(expected), 5, 0.2, "the panel's figures")
            print(f"\nfigures: host {page.stats()} = sent; panel {page.panel()}: as expected")
        except harness.Failure:
            ok = False
            print(f"\nfigures DIFFER: host {page.stats()}, expected {expected}; panel {page.panel()}, "
                  f"expected {panel_texts(expected)}")
        print("flat, figures exact" if ok else "NOT flat or figures wrong")
        return 0 if ok else 1
    finally:
        ctx.close()


if __name__ == "__main__":
    sys.exit(main())
