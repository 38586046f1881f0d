#!/usr/bin/python3
"""Linux figures for tapburn, side by side with a bare WebKitGTK window (bare_webview).

Prints, for the program and the baseline, each with both of WebKit's hardware-
acceleration policies: time from exec to first paint, total PSS of the program and
its WebKit processes after a settling time, and CPU over an idle stretch. Then the
listener's drain time after 100,000-event XTest floods and the stripped binary size.
Prints figures only; it judges nothing.

  bench/linux/measure.py [--build build/release] [--runs 7] [--settle 30] [--idle 60]

Needs the build's tapburn, tapburn_accelerated, bare_webview, first_paint and
tapburn_xtest_driver (configure with tests and benchmarks on), and Xvfb.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "linux"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import harness  # noqa: E402 - private Xvfb, program start-up and page access

CLK_TCK = os.sysconf("SC_CLK_TCK")


def descendants(pid):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    tree, frontier = {pid}, [pid]
    while frontier:
        parent = frontier.pop()
        for child, its_parent in parents.items():
            if its_parent == parent and child not in tree:
                tree.add(child)
                frontier.append(child)
    return sorted(tree)


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    except OSError:
        return 0


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


class Program:
    def __init__(self, label, argv, title):
        self.label, self.argv, self.title = label, argv, title


def first_paint(ctx, build, program, runs):
    display = ctx.xvfb("1920x1080")
    timer = os.path.join(build, "bench", "linux", "first_paint")
    times = []
    for _ in range(runs):
        home = tempfile.mkdtemp(dir=ctx.tmp)
        env = {**os.environ, **display.env, "HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"),
               "XDG_CACHE_HOME": os.path.join(home, "cache")}
        for key in ("XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(env[key], exist_ok=True)
        # (3, 3) is in the body's margin: the page's dark background, the first thing
        # either page paints.
        out = subprocess.run([timer, program.title, "3", "3", "18", "18", "18", *program.argv], env=env,
                             capture_output=True, text=True, timeout=120)
        if out.returncode == 0:
            times.append(float(out.stdout))
    return times


def idle_costs(ctx, programs, settle, idle):
    """Starts every program on a display of its own, all at once; PSS after `settle`
    seconds, CPU over the `idle` seconds after that."""
    running = []
    for program in programs:
        display = ctx.xvfb("1920x1080")
        home = tempfile.mkdtemp(dir=ctx.tmp)
        env = {**os.environ, **display.env, "HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"),
               "XDG_CACHE_HOME": os.path.join(home, "cache")}
        for key in ("XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(env[key], exist_ok=True)
        proc = subprocess.Popen(program.argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        ctx.on_exit(lambda p=proc: (os.killpg(p.pid, 9), p.wait()))
        running.append((program, proc))
    time.sleep(settle)
    results = {}
    for program, proc in running:
        tree = descendants(proc.pid)
        results[program.label] = {"pss": {f"{name_of(p)}[{p}]": pss_kib(p) for p in tree},
                                  "ticks0": {p: cpu_ticks(p) for p in tree}}
    time.sleep(idle)
    for program, proc in running:
        r = results[program.label]
        r["cpu"] = sum(cpu_ticks(p) - t for p, t in r["ticks0"].items()) / CLK_TCK / idle * 100
    return results


def drain_times(ctx, floods):
    """Unpaced 100,000-event floods: how long after the last injected event the host's
    figures stop changing, and how many events never arrived."""
    display = ctx.xvfb("1920x1080")
    app = ctx.app(display)
    app.window()
    page = app.page()
    # The pointer away from the panel and the keyboard focus off it: the floods go to
    # the desktop, as a user's typing in other programs would.
    display.drive("m", 100, 100, "unfocus")
    drains, losses = [], []
    for n in range(1, floods + 1):
        before = page.stats()
        # The page asks the host as fast as it answers and notes when the figures last
        # changed; it stops once they have stood still for half a second. The flood's
        # end and the page's notes are both wall-clock times.
        page.evaluate("""window.__drain = (async () => {
            let last = JSON.stringify(await window.tapburnHost.invoke('get_stats', {}));
            let changed = Date.now();
            while (Date.now() - changed < 500 || last === window.__before) {
                const now = JSON.stringify(await window.tapburnHost.invoke('get_stats', {}));
                if (now !== last) { last = now; changed = Date.now(); }
            }
            return [changed / 1000, JSON.parse(last)];
        })(); 0""".replace("window.__before", json.dumps(json.dumps(before, separators=(",", ":")))))
        flood = json.loads(display.drive("flood", 100000, 100, 100))
        changed, after = page.evaluate("window.__drain", timeout=60)
        lost = (flood["keys"] - (after[0] - before[0])) + (flood["clicks"] - (after[1] - before[1])) + \
            (flood["moves"] - round((after[2] - before[2]) / 5))
        drains.append((changed - flood["done_at"]) * 1000)
        losses.append(lost)
        print(f"    flood {n}: injected in {flood['inject_seconds'] * 1000:.0f} ms, last change "
              f"{drains[-1]:.0f} ms after the last event, {lost} of the counted events missing")
    return drains, losses


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--settle", type=float, default=30)
    parser.add_argument("--idle", type=float, default=60)
    parser.add_argument("--floods", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    tapburn = os.path.join(build, "src", "linux", "tapburn")
    programs = [
        Program("tapburn (ships: policy NEVER)", [tapburn], "tapburn"),
        Program("tapburn_accelerated (ALWAYS)", [os.path.join(build, "src", "linux", "tapburn_accelerated")],
                "tapburn"),
        Program("bare_webview, WebKit default", [os.path.join(build, "bench", "linux", "bare_webview")],
                "bare-webview"),
        Program("bare_webview, policy NEVER", [os.path.join(build, "bench", "linux", "bare_webview"), "never"],
                "bare-webview"),
    ]
    ctx = harness.Context(build)
    try:
        print(f"build: {build}")
        print(f"\nexec -> first paint, {args.runs} runs each (median, min-max):")
        for program in programs:
            times = first_paint(ctx, build, program, args.runs)
            if times:
                print(f"  {program.label:32} {statistics.median(times) * 1000:6.0f} ms  "
                      f"({min(times) * 1000:.0f}-{max(times) * 1000:.0f}, {len(times)} painted)")
            else:
                print(f"  {program.label:32} no paint seen")

        print(f"\nPSS after {args.settle:.0f} s and CPU over the next {args.idle:.0f} s idle (all side by side):")
        results = idle_costs(ctx, programs, args.settle, args.idle)
        for program in programs:
            r = results[program.label]
            total = sum(r["pss"].values())
            parts = ", ".join(f"{k} {v / 1024:.1f}" for k, v in r["pss"].items())
            print(f"  {program.label:32} PSS {total / 1024:6.1f} MiB  CPU {r['cpu']:5.2f} % of a core   ({parts})")

        print(f"\nlistener drain after 100,000-event floods:")
        drains, losses = drain_times(ctx, args.floods)
        print(f"  drain: median {statistics.median(drains):.0f} ms, max {max(drains):.0f} ms "
              f"(clock resolution 1 ms); events missing: {sum(losses)} of {len(losses) * 50000} counted kinds")

        stripped = os.path.join(ctx.tmp, "tapburn.stripped")
        shutil.copy(tapburn, stripped)
        subprocess.run(["strip", "--strip-all", stripped], check=True)
        print(f"\nbinary: {os.path.getsize(tapburn)} bytes as built, {os.path.getsize(stripped)} bytes stripped "
              f"(assets included)")
    finally:
        ctx.close()


if __name__ == "__main__":
    main()
