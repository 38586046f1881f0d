#!/usr/bin/python3
"""The panel of two builds of tapburn at the same figures, compared pixel for pixel.

Each program runs alone on a private Xvfb 1920x1080 (with --composited: over a
gradient wallpaper under xcompmgr, so that the see-through corners show), gets the same
XTest input (a mixed flood of keys, clicks, wheel steps and 5 px moves on the desktop,
away from the panel), and once its panel shows the figures that input makes, the
panel's 200x630 rectangle at its corner place is cut out of a screenshot of the screen.
The two pictures are kept and compared with ImageMagick (`compare -metric AE`: the
number of pixels that differ at all).

  bench/linux/compare_look.py BEFORE AFTER [--out DIR] [--events 23456] [--composited]

BEFORE and AFTER are paths of tapburn programs. Exit status 0 when no pixel differs.
Needs Xvfb, ImageMagick, xcompmgr, and the build's tapburn_xtest_driver (--build).
"""

import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "linux"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import harness  # noqa: E402 - private Xvfb, program start-up, the page

PANEL = (200, 630, 1670, 50)  # width, height, x, y: the corner rule on a 1920-wide screen


def picture(ctx, program, events, composited, path):
    """Runs `program`, gives it the input and saves its panel to `path`; returns what
    the panel showed."""
    display = ctx.xvfb("1920x1080")
    if composited:
        display.compositor()
    # An absolute path stands for itself in place of the build's program.
    app = ctx.app(display, program=os.path.abspath(program))
    window = app.window()
    page = app.page()
    harness.wait_until(lambda: display.geometry(window)["x"] == PANEL[2], 10, 0.1, "the panel at its place")
    # The pointer's first move only sets its position; the flood stays near it, on the
    # bare desktop, and leaves it there.
    display.drive("m", 100, 100, "focus", 0)
    flood = json.loads(display.drive("flood", events, 100, 100))
    expected = [flood["keys"], flood["clicks"], float(flood["pixels"]), flood["pixels"] / harness.PIXELS_PER_METER]
    harness.wait_until(lambda: page.stats() == expected, 10, 0.2, f"the figures {expected} (host: {page.stats()})")
    # Two ticks of the panel after the last change, so that it shows the final figures.
    time.sleep(2.5)
    shown = page.panel()
    page.detach()  # no inspector session while the picture is taken
    time.sleep(1.5)
    whole = path + ".screen.png"
    display.screenshot(whole)
    width, height, x, y = PANEL
    subprocess.run(["convert", whole, "-crop", f"{width}x{height}+{x}+{y}", "+repage", path], check=True)
    os.remove(whole)
    return shown


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"),
                        help="the build whose tapburn_xtest_driver sends the input")
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "look"))
    parser.add_argument("--events", type=int, default=23456)
    parser.add_argument("--composited", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    kind = "composited" if args.composited else "plain"
    shown, paths = [], []
    for label, program in (("before", args.before), ("after", args.after)):
        ctx = harness.Context(os.path.abspath(args.build))
        try:
            path = os.path.join(args.out, f"panel-{label}-{kind}.png")
            shown.append(picture(ctx, program, args.events, args.composited, path))
            paths.append(path)
            print(f"{label}: {program}\n  panel {shown[-1]}\n  picture {path}")
        finally:
            ctx.close()
    if shown[0] != shown[1]:
        print("the two panels showed different figures: no comparison")
        return 1
    diff = os.path.join(args.out, f"panel-diff-{kind}.png")
    result = subprocess.run(["compare", "-metric", "AE", *paths, diff], capture_output=True, text=True)
    differing = result.stderr.strip()
    print(f"compare -metric AE: {differing} pixels differ (difference picture {diff})")
    return 0 if differing == "0" else 1


if __name__ == "__main__":
    sys.exit(main())
