"""Bad input on the bridge, through the real window: whatever the page posts, on either
channel, the program stays up, refuses what is not a call it knows, and the next
get_stats has the right figures."""

import json
import math
import subprocess
from typing import NamedTuple

from harness import PIXELS_PER_METER, case, check, main, wait_until

PANEL = (1770, 400)  # a point of the panel, placed at (1670, 50)
MB10 = "'x'.repeat(10 * 1024 * 1024)"
INVOKE = "tapburnHost.invoke"
POST = "webkit.messageHandlers.tapburn.postMessage"
POST_DRAG = "webkit.messageHandlers.tapburnDrag.postMessage"
BURST = f"(() => {{ for (let i = 0; i < 1000; i++) {POST_DRAG}(null); return 1000; }})()"

# How a row's call ends. "stats": it resolves with the figures. ("refused", name): the
# program rejects it, and the text names the command `name`, a JavaScript expression
# (None: the program found no command name, which it reports as the empty one).
# ("rejects", text): the bridge itself rejects it with `text`. "pending": the engine
# cannot send the value and drops the message before the program sees it (see
# uncopyable() for the values on which WebKitGTK's versions differ). "posted": a
# drag request, which has no reply.
STATS = ("stats",)
PENDING = ("pending",)
POSTED = ("posted",)


def _webkit_version():
    out = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True, text=True,
                         check=True).stdout
    return tuple(int(part) for part in out.strip().split(".")[:2])


WEBKIT = _webkit_version()


def uncopyable(sent):
    """A value the engine cannot copy into a message (a symbol, a function): WebKitGTK 2.50
    (Debian 12) drops the whole message before the program sees it; 2.54 (Debian 13) sends
    it with that value as undefined and a function left out of its object, and the call
    then ends as `sent`. The program's answer is right either way. (2.52 was not seen.)"""
    return sent if WEBKIT >= (2, 54) else PENDING


def refused(name):
    return ("refused", name)


def rejects(text):
    return ("rejects", text)


class Row(NamedTuple):
    name: str
    call: str                 # JavaScript: the bad input, as the page sends it
    outcome: tuple
    before: tuple = ()        # XTest steps before the call
    after: tuple = ()         # XTest steps after it
    window_at: tuple = None   # where the window is after the row (default: where it was)


ROWS = [
    # The command name, through the bridge (which sends String(cmd)).
    Row("cmd a number", f"{INVOKE}(42, {{}})", refused("'42'")),
    Row("cmd an object", f"{INVOKE}({{ a: 1 }}, {{}})", refused("'[object Object]'")),
    Row("cmd null", f"{INVOKE}(null, {{}})", refused("'null'")),
    Row("cmd undefined", f"{INVOKE}(undefined, {{}})", refused("'undefined'")),
    Row("cmd a symbol", f"{INVOKE}(Symbol('s'), {{}})", refused("'Symbol(s)'")),
    Row("cmd whose text conversion throws", f"{INVOKE}({{ toString() {{ throw new Error('boom'); }} }}, {{}})",
        rejects("boom")),
    Row("cmd empty", f"{INVOKE}('', {{}})", refused("''")),
    Row("cmd of 10 MB", f"{INVOKE}({MB10}, {{}})", refused(MB10)),
    Row("cmd with a trailing NUL", f"{INVOKE}('get_stats\\0', {{}})", refused("'get_stats\\0'")),
    Row("cmd with a leading NUL", f"{INVOKE}('\\0get_stats', {{}})", refused("'\\0get_stats'")),
    Row("cmd with a NUL inside", f"{INVOKE}('get\\0stats', {{}})", refused("'get\\0stats'")),
    Row("cmd upper case", f"{INVOKE}('GET_STATS', {{}})", refused("'GET_STATS'")),
    Row("cmd one letter's case", f"{INVOKE}('get_Stats', {{}})", refused("'get_Stats'")),
    Row("cmd leading space", f"{INVOKE}(' get_stats', {{}})", refused("' get_stats'")),
    Row("cmd trailing space", f"{INVOKE}('get_stats ', {{}})", refused("'get_stats '")),
    Row("cmd leading tab", f"{INVOKE}('\\tget_stats', {{}})", refused("'\\tget_stats'")),
    Row("cmd trailing line feed", f"{INVOKE}('get_stats\\n', {{}})", refused("'get_stats\\n'")),
    # Arguments that are not an object: get_stats reads none.
    Row("args a number", f"{INVOKE}('get_stats', 5)", STATS),
    Row("args a string", f"{INVOKE}('get_stats', 'args')", STATS),
    Row("args an array", f"{INVOKE}('get_stats', [1, 2])", STATS),
    Row("args null", f"{INVOKE}('get_stats', null)", STATS),
    Row("args of 10 MB", f"{INVOKE}('get_stats', {MB10})", STATS),
    Row("args a symbol", f"{INVOKE}('get_stats', Symbol('s'))", uncopyable(STATS)),
    Row("args a function", f"{INVOKE}('get_stats', () => 1)", uncopyable(STATS)),
    Row("args 100000 arrays deep",
        f"(() => {{ let a = []; for (let i = 0; i < 100000; i++) a = [a]; return {INVOKE}('get_stats', a); }})()",
        PENDING),
    # Straight to the command channel, around the bridge.
    Row("post a number", f"{POST}(42)", refused(None)),
    Row("post null", f"{POST}(null)", refused(None)),
    Row("post undefined", f"{POST}(undefined)", refused(None)),
    Row("post an array", f"{POST}([1, 'get_stats'])", refused(None)),
    Row("post a bare name", f"{POST}('get_stats')", refused(None)),
    Row("post 10 MB of text", f"{POST}({MB10})", refused(None)),
    Row("post a symbol", f"{POST}(Symbol('s'))", uncopyable(refused(None))),
    Row("post an empty object", f"{POST}({{}})", refused(None)),
    Row("post cmd a number", f"{POST}({{ cmd: 42 }})", refused(None)),
    Row("post cmd null", f"{POST}({{ cmd: null }})", refused(None)),
    Row("post cmd an array", f"{POST}({{ cmd: ['get_stats'] }})", refused(None)),
    Row("post cmd a String object", f"{POST}({{ cmd: new String('get_stats') }})", refused(None)),
    Row("post cmd an object with toString", f"{POST}({{ cmd: {{ toString() {{ return 'get_stats'; }} }} }})",
        uncopyable(refused(None))),
    Row("post cmd of 10 MB", f"{POST}({{ cmd: {MB10} }})", refused(MB10)),
    Row("post cmd wrongly cased", f"{POST}({{ cmd: 'Get_stats', args: {{}} }})", refused("'Get_stats'")),
    Row("post get_stats without args", f"{POST}({{ cmd: 'get_stats' }})", STATS),
    Row("post get_stats with args a number", f"{POST}({{ cmd: 'get_stats', args: 7 }})", STATS),
    # Watches (docs/host-bridge.md): only on a command the program knows, named by a string.
    Row("post a watch on an unknown command", f"{POST}({{ watch: 'nope' }})", refused("'nope'")),
    Row("post a watch wrongly cased", f"{POST}({{ watch: 'Get_stats' }})", refused("'Get_stats'")),
    Row("post a watch that is no text", f"{POST}({{ watch: 42 }})", refused(None)),
    Row("post a watch of 10 MB", f"{POST}({{ watch: {MB10} }})", refused(MB10)),
    # Straight to the drag channel: without the button down, no drag.
    Row("drag post a number", f"{POST_DRAG}(42)", POSTED),
    Row("drag post null", f"{POST_DRAG}(null)", POSTED),
    Row("drag post an array", f"{POST_DRAG}([1, 2])", POSTED),
    Row("drag post 10 MB of text", f"{POST_DRAG}({MB10})", POSTED),
    Row("drag post an object with cmd", f"{POST_DRAG}({{ cmd: 'get_stats' }})", POSTED),
    Row("drag post a symbol", f"{POST_DRAG}(Symbol('s'))", uncopyable(POSTED)),
    # 1000 drag requests after a click on the panel has been let go: moving the pointer
    # away must leave the window where it is.
    Row("1000 drag requests after a click", BURST, POSTED,
        before=("m", *PANEL, "b", 1, "sleep", 200),
        after=("m", 1470, 800, "sleep", 200)),
    # 1000 more while the button is held on the panel, whose own press already asked for
    # a drag: the window follows the pointer while held, and not after the release.
    Row("1000 drag requests while the button is held", BURST, POSTED,
        before=("m", *PANEL, "bd", 1, "sleep", 300),
        after=("m", 1740, 440, "sleep", 50, "m", 1710, 480, "sleep", 100, "bu", 1, "sleep", 100,
               "m", 1410, 880, "sleep", 200),
        window_at=(1610, 130)),
]

# Runs one call in the page and describes how it ended, small enough to read back
# (the texts of the 10 MB rows are compared in the page). A call that has not settled
# after the time given counts as pending: PENDING_MS for a row that is to stay pending,
# SETTLE_MS for any other (a 10 MB command took over 1.5 s on a loaded machine).
PENDING_MS = 1500
SETTLE_MS = 30000
PROBE = """
window.__badInput = (run, name, waitMs) => {
  const text = (r) => typeof r === "string" ? r : (r && typeof r.message === "string") ? r.message : String(r);
  const ended = (settled, reason) => {
    const t = text(reason);
    const shown = name.replaceAll("\\0", "\\\\u0000");  // NUL as the host writes it
    return { settled, kind: typeof reason === "string" ? "string" : reason instanceof Error ? "Error" : typeof reason,
             names: t.includes("command `" + shown + "`"), text: t.length > 200 ? t.slice(0, 60) + "..." : t };
  };
  let call;
  try {
    call = run();
  } catch (e) {
    return Promise.resolve(ended("thrown", e));
  }
  if (!call || typeof call.then !== "function") return Promise.resolve({ settled: "returned", value: String(call) });
  return Promise.race([
    call.then((value) => ({ settled: "resolved", value: value === undefined ? "undefined" : value }),
              (reason) => ended("rejected", reason)),
    new Promise((done) => setTimeout(() => done({ settled: "pending" }), waitMs)),
  ]);
};
0"""


def figures_after(steps, figures):
    """The figures after XTest `steps`, from `figures` = [keys, clicks, pixels, position]:
    presses of buttons 1-3 count, each move adds its straight-line travel."""
    keys, clicks, pixels, at = figures
    i = 0
    while i < len(steps):
        step = steps[i]
        if step == "m":
            to = (steps[i + 1], steps[i + 2])
            if at is not None:
                dx, dy = float(to[0] - at[0]), float(to[1] - at[1])
                pixels += math.sqrt(dx * dx + dy * dy)
            at = to
            i += 3
        elif step in ("b", "bd"):
            clicks += 1
            i += 2
        else:
            i += 2  # "bu N", "sleep MS"
    return [keys, clicks, pixels, at]


def ended(app, row, error):
    """Fails naming the row if the program or its page went away during it."""
    try:
        app.proc.wait(1)
    except subprocess.TimeoutExpired:
        pass
    check(app.proc.poll() is None, f"{row.name}: the program ended ({app.proc.returncode}): {app.stderr()}")
    check(len(app.web_processes()) == 1, f"{row.name}: the page's web process went away ({error})")


@case
def bad_input_leaves_the_program_answering(ctx):
    display, app, window, page = ctx.panel()
    page.evaluate(PROBE)

    # Known figures first: the first move only sets the position, then 3 keys.
    keys_in = ("m", *PANEL, "k", "a", "k", "b", "k", "c")
    display.drive(*keys_in)
    figures = figures_after(keys_in, [3, 0, 0.0, None])
    expected = lambda: [figures[0], figures[1], figures[2], figures[2] / PIXELS_PER_METER]  # noqa: E731
    wait_until(lambda: page.stats() == expected(), 5, 0.05, f"the figures {expected()} (host: {page.stats()})")
    geometry = display.geometry(window)
    position = (geometry["x"], geometry["y"])

    wrong = []
    for row in ROWS:
        if row.before:
            display.drive(*row.before)
        figures = figures_after(row.before, figures)
        name = row.outcome[1] if row.outcome[0] == "refused" else None
        try:
            wait_ms = PENDING_MS if row.outcome == PENDING else SETTLE_MS
            got = page.evaluate(f"window.__badInput(() => {row.call}, {name or json.dumps('')}, {wait_ms})",
                                timeout=60)
            if row.after:
                display.drive(*row.after)
        except Exception as error:
            ended(app, row, error)
            raise
        figures = figures_after(row.after, figures)

        problems = []
        kind, detail = row.outcome[0], row.outcome[1:]
        if kind == "stats":
            if got != {"settled": "resolved", "value": expected()}:
                problems.append(f"answered {got}, expected the figures {expected()}")
        elif kind == "refused":
            # Through the bridge a rejection is a string; straight from the channel an Error.
            as_text = "string" if INVOKE in row.call else "Error"
            if (got.get("settled"), got.get("kind"), got.get("names")) != ("rejected", as_text, True):
                problems.append(f"{got}: expected a rejection, as {as_text}, naming the command")
        elif kind == "rejects":
            if got != {"settled": "rejected", "kind": "string", "names": False, "text": detail[0]}:
                problems.append(f"{got}: expected the bridge's rejection {detail[0]!r}")
        else:
            want = {"pending": {"settled": "pending"},
                    "posted": {"settled": "returned", "value": "1000"} if row.call == BURST
                    else {"settled": "resolved", "value": "undefined"}}[kind]
            if got != want:
                problems.append(f"{got}, expected {want}")

        try:
            stats = page.stats()
        except Exception as error:
            ended(app, row, error)
            raise
        if stats != expected():
            problems.append(f"then get_stats gave {stats}, expected {expected()}")
        position = row.window_at or position
        at = lambda: (lambda g: (g["x"], g["y"]))(display.geometry(window))  # noqa: E731
        try:
            wait_until(lambda: at() == position, 3 if row.window_at else 0, 0.1)
        except AssertionError:
            problems.append(f"the window is at {at()}, expected {position}")
        wrong += [f"{row.name}: {p}" for p in problems]

    check(not wrong, "\n  " + "\n  ".join(wrong))
    check(len(app.web_processes()) == 1, f"web processes: {app.web_processes()}")
    check("CRITICAL" not in app.stderr(), f"stderr: {app.stderr()}")


if __name__ == "__main__":
    raise SystemExit(main())
