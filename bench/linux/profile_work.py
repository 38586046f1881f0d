#!/usr/bin/python3
"""Where a program's CPU goes while the user works: a sampled profile of each of its
processes during measure.py's working stretch.

Each program runs alone on a private Xvfb 1920x1080x24 with a fresh home folder and a
session bus (as in measure.py), settles, then gets the working stretch's XTest input
(--keys key taps and --moves pointer moves a second, the keyboard focus on the root
window or on the program's window, another client's window under the pointer's path);
after --ramp seconds `perf record` samples every
process of the program at --freq per second of CPU for --seconds, with call graphs
unwound from the libraries' unwind tables. Prints, per process, the share of samples per
library and the top symbols (a library without its debug symbols names only the
functions it exports; the rest shows as addresses), and keeps perf.data files in --out
for `perf report -i`.

  bench/linux/profile_work.py [--build build/release] [--seconds 20] [--freq 4000]
                              [--focus elsewhere|panel] [--out build/profile]
                              PROGRAM...

PROGRAM is tapburn (the build's), bare, bare+ask, bare+meter, bare+paint, bare+paint-data,
tapburn_accelerated, bare_always, or LABEL=PATH (another build); bench/linux/programs.py
says what each one is.
Needs perf (Debian: linux-perf).
"""

import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "linux"))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import harness  # noqa: E402 - private Xvfb and session bus, program start-up
import procfs  # noqa: E402 - the process tree and its run time, read in /proc
from programs import WORK_KEYS, WORK_MOVES, fresh_env, other_build, standard, start_work  # noqa: E402


def programs(build, names):
    """The programs named on the command line: keys of the standard ones, or LABEL=PATH."""
    known = {p.key: p for p in standard(build, accelerated=True)}
    chosen = []
    for name in names:
        program = known.get(name) or other_build(name)
        if program is None:
            raise SystemExit(f"unknown program {name!r}: {', '.join(known)} or LABEL=PATH")
        chosen.append(program)
    return chosen


def samples(data):
    """(pid, thread name, frames) of every sample; frames leaf first, each "symbol (library)",
    an address within the library where it exports no name there."""
    out = subprocess.run(["perf", "script", "-i", data, "-F", "comm,pid,tid,ip,sym,dso"],
                         capture_output=True, text=True, errors="replace").stdout
    found = []
    for block in out.split("\n\n"):
        lines = block.strip("\n").splitlines()
        if not lines:
            continue
        head = re.match(r"\s*(.*?)\s+(\d+)/(\d+)", lines[0])
        if not head:
            continue
        frames = []
        for line in lines[1:]:
            m = re.match(r"\s*([0-9a-f]+)\s+(.*?)\s+\((.*)\)\s*$", line)
            if not m:
                continue
            address, symbol, library = m.groups()
            library = os.path.basename(library)
            if symbol == "[unknown]":
                symbol = f"0x{address}"
            frames.append(f"{re.sub(r' [(]inlined[)]$', '', symbol)} ({library})")
        found.append((int(head.group(2)), head.group(1), frames))
    return found


def shares(counter, total, limit, top):
    rows = sorted(counter.items(), key=lambda kv: -kv[1])
    return [f"{n * 100 / total:5.1f} %  {key}" for key, n in rows[:top] if n * 100 / total >= limit]


def summary(found, pid, limit, top):
    """Lines for one process: its samples by thread, by library (leaf), by function
    (leaf) and by named function anywhere on the stack (inclusive)."""
    mine = [(thread, frames) for p, thread, frames in found if p == pid and frames]
    total = len(mine)
    if not total:
        return ["    no samples"]
    threads, libraries, leaves, inclusive = {}, {}, {}, {}
    for thread, frames in mine:
        threads[thread] = threads.get(thread, 0) + 1
        library = frames[0].rsplit(" (", 1)[1][:-1]
        libraries[library] = libraries.get(library, 0) + 1
        leaves[frames[0]] = leaves.get(frames[0], 0) + 1
        for frame in set(frames):
            if not frame.startswith("0x"):
                inclusive[frame] = inclusive.get(frame, 0) + 1
    lines = [f"    {total} samples"]
    for title, counter, count in (("by thread", threads, top), ("by library, where the sample landed", libraries, top),
                                  ("by function, where the sample landed", leaves, top),
                                  ("named functions on the stack (inclusive)", inclusive, top * 2)):
        lines.append(f"    {title}:")
        lines.extend("      " + row for row in shares(counter, total, limit, count))
    return lines


def profile(ctx, program, args):
    label, argv, title = program.key, program.argv, program.title
    display = ctx.xvfb("1920x1080")
    proc = subprocess.Popen(argv, env=fresh_env(ctx, display), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        harness.wait_until(lambda: display.windows_named(title), 60, 0.2, f"a window titled {title!r}")
        time.sleep(args.settle)
        window = display.windows_named(title)[0]
        display.drive("m", 400, 500, "focus", window if args.focus == "panel" else 0)
        driver = start_work(ctx, display, args.ramp + args.seconds + 1, args.keys, 0, args.moves)
        time.sleep(args.ramp)
        tree = procfs.descendants(proc.pid)
        pids = [p for p, name in tree.items() if not name.startswith("WebKitNetwork")]
        data = os.path.join(args.out, f"{label.replace('+', '_')}-{args.focus}.data")
        before = {p: procfs.run_ns(p) for p in pids}
        subprocess.run(["perf", "record", "-q", "-F", str(args.freq), "--call-graph", "dwarf,16384", "-o", data,
                        "-p", ",".join(map(str, pids)), "--", "sleep", str(args.seconds)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ran = {p: (procfs.run_ns(p) - before[p]) / 1e6 / args.seconds for p in pids}
        driver.communicate(timeout=30)
        print(f"\n=== {label}: {' '.join(argv)}; focus {args.focus}; load {procfs.load()}")
        found = samples(data)
        for p in sorted(pids, key=lambda p: tree[p]):
            print(f"\n  {tree[p]} (pid {p}): {ran[p]:.2f} ms of CPU a second (with perf sampling it)")
            print("\n".join(summary(found, p, args.limit, args.top)))
        print(f"\n  samples kept in {data}")
    finally:
        harness._stop(proc, grace=5)
        harness._stop(display.proc)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--settle", type=float, default=10)
    parser.add_argument("--ramp", type=float, default=3)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--freq", type=int, default=4000, help="samples per second of CPU")
    parser.add_argument("--keys", type=float, default=WORK_KEYS)
    parser.add_argument("--moves", type=float, default=WORK_MOVES)
    parser.add_argument("--focus", choices=("elsewhere", "panel"), default="elsewhere")
    parser.add_argument("--limit", type=float, default=0.7, help="leave out lines under this share, %%")
    parser.add_argument("--top", type=int, default=30)
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "profile"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.makedirs(args.out, exist_ok=True)
    ctx = harness.Context(build)
    try:
        for program in programs(build, args.programs):
            profile(ctx, program, args)
    finally:
        ctx.close()


if __name__ == "__main__":
    main()
