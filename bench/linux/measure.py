#!/usr/bin/python3
"""Linux figures for tapburn next to a bare WebKitGTK window, one program at a time.

Every run starts one program alone on a private Xvfb 1920x1080x24 with a fresh home
folder, times it from exec to its first paint, reads the PSS of the program and all its
descendant processes after a settling time, and over an idle stretch after that their
CPU and their wake-ups, then ends it before the next run starts.

Wake-ups are context switches, voluntary and involuntary, of every thread of the program
and its descendants: each one is a thread put on a processor, which may pull a core out
of its sleep. They are given in all, per process and per thread (threads of one name in
one process added up); a thread that ended during the stretch is not counted. CPU is
given twice: the kernel's utime + stime, which this kernel samples at its timer tick
(a thread that runs between two ticks costs nothing, one that is running at a tick is
charged the whole tick, so short bursts read high on a busy machine and low on a quiet
one), and the scheduler's own clock of run time per thread (/proc/PID/task/TID/schedstat),
which is exact. Programs that run side by
side split the pages of the libraries they share and each one's PSS reads low; one at
a time, each program's figure is its whole cost. Other people's WebKit programs on the
same machine still share those pages: each run counts them, PSS and USS medians are
taken over the runs without them where there are any, and the table also gives the
anonymous memory, which they do not move. The programs take turns, round after round,
in alternating order, and the table gives medians with min-max and the ratios of the
medians to each baseline:

  bare        bare_webview: the empty dark page, the least a WebKitGTK window can be
  bare+ask    bare_webview ask: the same window doing what an idle panel must do, one
              timer tick and one request-reply with the program a second, nothing redrawn
  bare+meter  bare_webview meter: the floor for an exact meter with a web panel. The
              panel's kind of window (RGBA visual, transparent web view background,
              rounded corners) whose page writes seven new figures once a second from
              its own timer, each as a fresh text node (no message to the program),
              and a thread that records every key, button and motion event of the
              display through RECORD and counts them under a mutex
  bare+paint  bare_webview paint: the same window and page without the listener
  bare+paint-data
              bare_webview paint-data: bare+paint with each figure written into the
              `data` of the text node on screen, which keeps WebKitGTK's display
              refresh monitor ticking (the way bare+paint, and tapburn, used to write)

All use the hardware-acceleration policy that tapburn ships with (NEVER).

The working stretches (--work seconds each, 0 for none) come after the idle one: XTest
sends --keys key taps, --clicks clicks and --moves pointer moves a second, paced by the
clock (tapburn_xtest_driver's `work`), the pointer walking in 5 px steps over the
desktop left of the panel, never over it. As on a real desktop, another client's
window lies under the pointer's path and takes the motion and the keys (an input-only
window of the driver's): every event goes out to a client at once, and the X server
flushes what it holds for RECORD with it. Once with the keyboard focus elsewhere (on
the root window: the user types into another program), again so with --fast pointer
moves a second (a gaming mouse), once with the focus on the program's window (keys go
through its web view). Each stretch starts --ramp seconds
after the input does. For each: CPU by the scheduler's run time and wake-ups, these
split into voluntary switches (a thread that waited for something) and involuntary ones
(a thread pushed off a core, which rise with the machine's load), per process and per
thread, with Xvfb's CPU beside them.

Then the listener's drain time after 100,000-event XTest floods and the stripped
binary size. Prints figures only; it judges nothing.

  bench/linux/measure.py [--build build/release] [--rounds 5] [--settle 20] [--idle 60]
                         [--work 30] [--ramp 3] [--keys 5] [--clicks 0] [--moves 60]
                         [--fast 1000] [--focus elsewhere,panel] [--floods 3] [--accelerated]
                         [--only tapburn,bare,bare+ask,bare+meter,bare+paint,bare+paint-data,...]
                         [--also LABEL=PROGRAM ...]

--also adds another build of tapburn to the rounds (say, the one before a change), so
that both are measured in one run against the same baselines.

Needs the build's tapburn, bare_webview, first_paint and tapburn_xtest_driver
(configure with tests and benchmarks on, as the release preset does), and Xvfb.
"""

import argparse
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "linux"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import harness  # noqa: E402 - private Xvfb, program start-up and page access
sys.path.insert(0, HERE)
import procfs  # noqa: E402 - what the program does, read in /proc
from programs import WORK_KEYS, WORK_MOVES, fresh_env, other_build, standard, start_work  # noqa: E402

def snapshot(pid, display):
    """Counters of the program's whole tree, and of the display server beside it."""
    tree = procfs.descendants(pid)
    return {"at": time.monotonic(), "tree": tree, "ticks": {p: procfs.cpu_ticks(p) for p in tree},
            "threads": {p: procfs.thread_counters(p) for p in tree}, "xvfb": procfs.run_ns(display.proc.pid)}


def stretch(before, after):
    """What the program's processes and threads did between two snapshots, per second:
    CPU (% of a core) by run time and by ticks, wake-ups (voluntary, involuntary), in
    all, per process and per thread (threads of one name in one process added up; the
    main thread, and helper threads that kept the process's name, named as such)."""
    span = after["at"] - before["at"]
    tree = after["tree"] if span > 0 else {}
    f = {"cpu": 0.0, "cpu_by": {}, "run": 0.0, "run_by": {}, "wakes": 0.0, "vol": 0.0, "invol": 0.0,
         "wakes_by": {}, "wakes_by_thread": {}, "run_by_thread": {},
         "xvfb": (after["xvfb"] - before["xvfb"]) / 1e9 / span * 100 if span > 0 else 0.0,
         "load": procfs.load()}
    for p, name in tree.items():
        # A process that started during the stretch spent all its time in it.
        used = (procfs.cpu_ticks(p) - before["ticks"].get(p, 0)) / procfs.CLK_TCK / span * 100
        f["cpu"] += used
        f["cpu_by"][name] = f["cpu_by"].get(name, 0.0) + used
    for p, threads in after["threads"].items() if span > 0 else ():
        name = tree.get(p, "?")
        for tid, (thread, vol, invol, ran) in threads.items():
            # A thread that started during the stretch did all its switching in it.
            _, vol0, invol0, ran0 = before["threads"].get(p, {}).get(tid, (thread, 0, 0, 0))
            v, i = (vol - vol0) / span, (invol - invol0) / span
            r = (ran - ran0) / 1e9 / span * 100
            label = "main thread" if tid == p else "unnamed thread" if thread == name else thread
            key = f"{name} / {label}"
            f["vol"] += v
            f["invol"] += i
            f["wakes"] += v + i
            f["run"] += r
            f["wakes_by"][name] = f["wakes_by"].get(name, 0.0) + v + i
            f["run_by"][name] = f["run_by"].get(name, 0.0) + r
            f["wakes_by_thread"][key] = f["wakes_by_thread"].get(key, 0.0) + v + i
            f["run_by_thread"][key] = f["run_by_thread"].get(key, 0.0) + r
    return f


def working_stretch(ctx, display, pid, window, focus, moves, work):
    """Scripted input for work["ramp"] + work["seconds"] seconds at `moves` pointer moves
    a second, another client's window under the walk, and what the program did over the
    last work["seconds"] of it, with the keyboard focus on the root window ("elsewhere")
    or on `window` ("panel")."""
    display.drive("m", 400, 500, "focus", window if focus == "panel" else 0)
    total = work["ramp"] + work["seconds"]
    driver = start_work(ctx, display, total + 0.5, work["keys"], work["clicks"], moves)
    try:
        time.sleep(work["ramp"])
        before = snapshot(pid, display)
        time.sleep(work["seconds"])
        figures = stretch(before, snapshot(pid, display))
        out, err = driver.communicate(timeout=30)
        if driver.returncode != 0:
            raise RuntimeError(f"the input driver failed: {err.decode().strip()}")
        figures["sent"] = json.loads(out)
        return figures
    finally:
        if driver.poll() is None:
            driver.kill()
            driver.wait()


def one_run(ctx, build, program, settle, idle, work):
    """Starts `program` alone and returns its figures, or None if it never painted."""
    display = ctx.xvfb("1920x1080")
    timer = os.path.join(build, "bench", "linux", "first_paint")
    # (10, 315) is on the body, beside the tables: the page's dark background, the first
    # thing every one of these pages paints (the panel's margin and corners are see-through).
    proc = subprocess.Popen([timer, "--hold", program.title, "10", "315", "18", "18", "18", *program.argv],
                            env=fresh_env(ctx, display), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        ready, _, _ = select.select([proc.stdout], [], [], 90)
        line = proc.stdout.readline().decode().split() if ready else []
        if len(line) != 2:
            return None
        paint, pid = float(line[0]), int(line[1])
        time.sleep(settle)
        tree = procfs.descendants(pid)
        memory = {p: procfs.memory_kib(p) for p in tree}
        foreign = procfs.foreign_web_processes(tree)
        before = snapshot(pid, display)
        time.sleep(idle)
        # --idle 0: paint and memory only
        result = stretch(before, snapshot(pid, display) if idle > 0 else before)
        pss_by_name = {}
        for p, (pss, _, _) in memory.items():
            pss_by_name[tree[p]] = pss_by_name.get(tree[p], 0) + pss / 1024
        result.update({"paint": paint, "pss": sum(m[0] for m in memory.values()) / 1024,
                       "uss": sum(m[1] for m in memory.values()) / 1024,
                       "anon": sum(m[2] for m in memory.values()) / 1024, "pss_by": pss_by_name,
                       "foreign": foreign, "work": {}})
        if work["seconds"] > 0:
            windows = display.windows_named(program.title)
            if len(windows) != 1:
                raise RuntimeError(f"{len(windows)} windows titled {program.title!r}")
            for key, focus, moves in work["stretches"]:
                result["work"][key] = working_stretch(ctx, display, pid, windows[0], focus, moves, work)
        return result
    finally:
        proc.stdin.close()  # first_paint ends the program and its helpers
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            proc.wait()
        harness._stop(display.proc)


def spread(values, fmt):
    if not values:
        return "no figure"
    return f"{fmt.format(statistics.median(values))} ({fmt.format(min(values))}-{fmt.format(max(values))})"


def print_ratios(programs, medians):
    """Each build of tapburn's median over each bare baseline's."""
    baselines = [p for p in programs if p.key.startswith("bare")]
    for p in programs:
        if p.key.startswith("bare") or medians[p.key] is None:
            continue
        for b in baselines:
            if medians[b.key]:
                pair = f"{p.key} / {b.key}"
                print(f"  ratio {pair:30} {medians[p.key] / medians[b.key]:.2f}x")


def print_table(programs, runs, settle, idle):
    rows = [("PSS, all processes, after {:.0f} s, MiB".format(settle), "pss", "{:.1f}"),
            ("USS (pages no other process maps), all processes, MiB", "uss", "{:.1f}"),
            ("anonymous memory, all processes, MiB", "anon", "{:.1f}"),
            ("idle wake-ups over {:.0f} s, all processes, per second".format(idle), "wakes", "{:.1f}"),
            ("idle CPU over {:.0f} s, all processes, % of a core, scheduler's run time".format(idle), "run", "{:.3f}"),
            ("idle CPU over {:.0f} s, all processes, % of a core, utime + stime (tick-sampled)".format(idle), "cpu",
             "{:.2f}"),
            ("exec -> first paint, s", "paint", "{:.3f}")]
    for title, field, fmt in rows:
        if field in ("cpu", "run", "wakes") and idle <= 0:
            continue
        print(f"\n{title}")
        medians = {}
        for p in programs:
            chosen, note = runs[p.key], ""
            if field in ("pss", "uss"):
                # Runs during which nobody else's WebKit shared the engine's pages.
                alone = [r for r in chosen if r["foreign"] == 0]
                if alone and len(alone) < len(chosen):
                    chosen, note = alone, f"  [{len(alone)} of {len(runs[p.key])} runs: no other WebKit process]"
                elif not alone and chosen:
                    note = "  [every run shared pages with other WebKit processes]"
            values = [r[field] for r in chosen]
            medians[p.key] = statistics.median(values) if values else None
            print(f"  {p.label:36} {spread(values, fmt)}{note}")
        print_ratios(programs, medians)

    print("\nper process, medians (PSS MiB / idle wake-ups per s / idle CPU % of a core, run time / utime + stime);"
          " Xvfb's CPU (run time) is the display server's, not counted")
    for p in programs:
        names = sorted({n for r in runs[p.key] for n in r["pss_by"]} | {n for r in runs[p.key] for n in r["cpu_by"]})
        parts = []
        for n in names:
            pss = statistics.median([r["pss_by"].get(n, 0.0) for r in runs[p.key]])
            wakes = statistics.median([r["wakes_by"].get(n, 0.0) for r in runs[p.key]])
            run = statistics.median([r["run_by"].get(n, 0.0) for r in runs[p.key]])
            cpu = statistics.median([r["cpu_by"].get(n, 0.0) for r in runs[p.key]])
            parts.append(f"{n} {pss:.1f} / {wakes:.1f} / {run:.3f} / {cpu:.2f}")
        xvfb = statistics.median([r["xvfb"] for r in runs[p.key]]) if runs[p.key] else 0.0
        print(f"  {p.label:36} {'; '.join(parts)}; Xvfb CPU {xvfb:.2f}")

    if idle > 0:
        print("\nidle wake-ups per second by thread, medians (process / thread; threads of one name added up;"
              " unnamed threads carry the process's own name)")
        for p in programs:
            keys = sorted({k for r in runs[p.key] for k in r["wakes_by_thread"]})
            rates = {k: statistics.median([r["wakes_by_thread"].get(k, 0.0) for r in runs[p.key]]) for k in keys}
            print(f"  {p.label}")
            for k in sorted(keys, key=lambda k: -rates[k]):
                if rates[k] >= 0.05:
                    print(f"    {k:44} {rates[k]:5.2f}")


def print_work_table(programs, runs, stretch_key, focus, moves, work):
    """One working stretch: totals with ratios, per process, and the busiest threads."""
    where = "elsewhere (the root window)" if focus == "elsewhere" else "on the program's window"
    print(f"\n=== working, keyboard focus {where}: {work['keys']:g} key taps, {work['clicks']:g} clicks and "
          f"{moves:g} pointer moves a second, over {work['seconds']:.0f} s ===")
    chosen = {p.key: [r["work"][stretch_key] for r in runs[p.key] if stretch_key in r["work"]] for p in programs}
    rows = [("CPU, all processes, % of a core, scheduler's run time", "run", "{:.3f}"),
            ("wake-ups, all processes, per second", "wakes", "{:.1f}"),
            ("  of which voluntary (waited for something)", "vol", "{:.1f}"),
            ("  of which involuntary (pushed off a core: rises with load)", "invol", "{:.1f}"),
            ("CPU, all processes, % of a core, utime + stime (tick-sampled)", "cpu", "{:.2f}"),
            ("Xvfb's CPU, % of a core, run time (not counted above)", "xvfb", "{:.3f}")]
    for title, field, fmt in rows:
        print(f"\n{title}")
        medians = {}
        for p in programs:
            values = [r[field] for r in chosen[p.key]]
            medians[p.key] = statistics.median(values) if values else None
            print(f"  {p.label:36} {spread(values, fmt)}")
        if field == "xvfb":
            continue
        print_ratios(programs, medians)
    print("\nper process, medians (wake-ups per s / CPU % of a core, run time)")
    for p in programs:
        names = sorted({n for r in chosen[p.key] for n in r["wakes_by"]})
        parts = [f"{n} {statistics.median([r['wakes_by'].get(n, 0.0) for r in chosen[p.key]]):.1f} / "
                 f"{statistics.median([r['run_by'].get(n, 0.0) for r in chosen[p.key]]):.3f}" for n in names]
        print(f"  {p.label:36} {'; '.join(parts)}")
    print("\nbusiest threads, medians (process / thread: wake-ups per s, CPU ms per s); the ten busiest by either")
    for p in programs:
        keys = sorted({k for r in chosen[p.key] for k in r["wakes_by_thread"]})
        wakes = {k: statistics.median([r["wakes_by_thread"].get(k, 0.0) for r in chosen[p.key]]) for k in keys}
        ran = {k: statistics.median([r["run_by_thread"].get(k, 0.0) for r in chosen[p.key]]) for k in keys}
        shown = set(sorted(keys, key=lambda k: -wakes[k])[:10]) | set(sorted(keys, key=lambda k: -ran[k])[:10])
        print(f"  {p.label}")
        for k in sorted(shown, key=lambda k: -wakes[k]):
            if wakes[k] >= 0.05 or ran[k] >= 0.005:
                print(f"    {k:44} {wakes[k]:6.1f}/s {ran[k] * 10:7.2f} ms/s")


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
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--settle", type=float, default=20)
    parser.add_argument("--idle", type=float, default=60)
    parser.add_argument("--work", type=float, default=30, help="seconds of each working stretch (0: none)")
    parser.add_argument("--ramp", type=float, default=3, help="seconds of input before a working stretch counts")
    parser.add_argument("--keys", type=float, default=WORK_KEYS, help="key taps a second while working")
    parser.add_argument("--clicks", type=float, default=0, help="clicks a second while working")
    parser.add_argument("--moves", type=float, default=WORK_MOVES, help="pointer moves a second while working")
    parser.add_argument("--fast", type=float, default=1000,
                        help="pointer moves a second of a second stretch with the focus elsewhere (0: none)")
    parser.add_argument("--focus", default="elsewhere,panel",
                        help="the working stretches, in order: keyboard focus elsewhere, on the panel")
    parser.add_argument("--floods", type=int, default=3)
    parser.add_argument("--accelerated", action="store_true",
                        help="also the builds with WebKit's hardware acceleration policy ALWAYS")
    parser.add_argument("--only", help="comma-separated keys of the programs to run")
    parser.add_argument("--also", action="append", default=[], metavar="LABEL=PROGRAM",
                        help="another build of tapburn to measure in the same rounds")
    args = parser.parse_args()
    work = {"seconds": args.work, "ramp": args.ramp, "keys": args.keys, "clicks": args.clicks, "moves": args.moves,
            "focus": [f for f in args.focus.split(",") if f]}
    if any(f not in ("elsewhere", "panel") for f in work["focus"]):
        parser.error("--focus takes elsewhere and panel")
    # (key, focus, pointer moves a second) of each working stretch, in order
    work["stretches"] = []
    for f in work["focus"]:
        work["stretches"].append((f"{f}@{args.moves:g}", f, args.moves))
        if f == "elsewhere" and args.fast > 0:
            work["stretches"].append((f"{f}@{args.fast:g}", f, args.fast))
    build = os.path.abspath(args.build)
    tapburn = os.path.join(build, "src", "linux", "tapburn")
    programs = standard(build, args.accelerated)
    for extra in args.also:
        other = other_build(extra)
        if other is None:
            parser.error(f"--also takes LABEL=PROGRAM, not {extra!r}")
        programs.insert(1, other)
    if args.only:
        keys = args.only.split(",")
        programs = [p for p in programs if p.key in keys]
    ctx = harness.Context(build)
    try:
        print(f"build: {build}")
        print(f"load average at the start: {procfs.load_average()}")
        print(f"one program at a time, {args.rounds} rounds, order alternating; PSS after {args.settle:.0f} s, "
              f"idle CPU over the {args.idle:.0f} s after that")
        if work["seconds"] > 0:
            print(f"then working stretches of {work['seconds']:.0f} s (after {work['ramp']:.0f} s of input), keyboard "
                  f"focus and pointer moves a second {' then '.join(k for k, _, _ in work['stretches'])}: "
                  f"{work['keys']:g} key taps, {work['clicks']:g} clicks a second, another client's window under "
                  f"the pointer")
        runs = {p.key: [] for p in programs}
        for n in range(args.rounds):
            order = programs if n % 2 == 0 else list(reversed(programs))
            for program in order:
                r = one_run(ctx, build, program, args.settle, args.idle, work)
                if r is None:
                    print(f"  round {n + 1}: {program.key}: no paint seen")
                    continue
                runs[program.key].append(r)
                note = f"  [{r['foreign']} other WebKit processes on the machine]" if r["foreign"] else ""
                print(f"  round {n + 1}: {program.key:20} paint {r['paint']:.3f} s  PSS {r['pss']:.1f} MiB  "
                      f"USS {r['uss']:.1f} MiB  anon {r['anon']:.1f} MiB  wake-ups {r['wakes']:.1f}/s  "
                      f"CPU {r['run']:.3f} % (ticks {r['cpu']:.2f} %)  (Xvfb {r['xvfb']:.2f} %)  load {r['load']}{note}",
                      flush=True)
                for focus, w in r["work"].items():
                    print(f"           working, {focus:14} CPU {w['run']:.3f} %  wake-ups {w['wakes']:.1f}/s "
                          f"({w['vol']:.1f} voluntary, {w['invol']:.1f} involuntary)  (Xvfb {w['xvfb']:.2f} %)  "
                          f"load {w['load']}", flush=True)
        print(f"load average at the end of the rounds: {procfs.load_average()}")
        print_table(programs, runs, args.settle, args.idle)
        for key, focus, moves in work["stretches"] if work["seconds"] > 0 else ():
            print_work_table(programs, runs, key, focus, moves, work)

        if args.floods > 0:
            print("\nlistener drain after 100,000-event floods:")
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
