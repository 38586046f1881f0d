"""The programs the Linux benchmarks measure, how each one is started, and the working
stretch's scripted input that they all get.

  tapburn          the build's program, with the hardware-acceleration policy it ships
                   with (NEVER)
  bare             bare_webview: the empty dark page, the least a WebKitGTK window can be
  bare+ask         the same window doing what an idle panel must do: one timer tick and
                   one request-reply with the program a second, nothing redrawn
  bare+meter       the floor for an exact meter with a web panel: the panel's kind of
                   window writing seven new figures a second, plus a RECORD listener
  bare+paint       bare+meter without the listener
  bare+paint-data  bare+paint writing each figure into the `data` of the text node shown
  tapburn_accelerated, bare_always
                   the same with WebKit's hardware-acceleration policy ALWAYS
  LABEL=PATH       another build of tapburn (say, the one before a change)
"""

import os
import subprocess
import tempfile


class Program:
    """One program to measure: its key (as --only and the command lines name it), the
    label its rows carry, its command line, and the title of its window."""

    def __init__(self, key, label, argv, title):
        self.key, self.label, self.argv, self.title = key, label, argv, title


def standard(build, accelerated=False):
    """The build's tapburn and the bare WebKitGTK baselines, in the order the tables
    print them; with `accelerated`, the builds with the policy ALWAYS after them."""
    tapburn = os.path.join(build, "src", "linux", "tapburn")
    bare = os.path.join(build, "bench", "linux", "bare_webview")
    found = [
        Program("tapburn", "tapburn (policy NEVER, as shipped)", [tapburn], "tapburn"),
        Program("bare", "bare: empty dark page", [bare, "never"], "bare-webview"),
        Program("bare+ask", "bare+ask: 1 Hz request-reply", [bare, "never", "ask"], "bare-webview"),
        Program("bare+meter", "bare+meter: the floor (paint + RECORD)", [bare, "never", "meter"], "bare-webview"),
        Program("bare+paint", "bare+paint: 7 new text nodes a second", [bare, "never", "paint"], "bare-webview"),
        Program("bare+paint-data", "bare+paint-data: 7 data writes a second", [bare, "never", "paint-data"],
                "bare-webview"),
    ]
    if accelerated:
        found += [
            Program("tapburn_accelerated", "tapburn_accelerated (ALWAYS)",
                    [os.path.join(build, "src", "linux", "tapburn_accelerated")], "tapburn"),
            Program("bare_always", "bare: empty dark page, ALWAYS", [bare, "always"], "bare-webview"),
        ]
    return found


def other_build(text):
    """LABEL=PATH: another build of tapburn; None when `text` has no PATH."""
    label, _, path = text.partition("=")
    if not label or not path:
        return None
    return Program(label, f"{label}: {path}", [os.path.abspath(path)], "tapburn")


def fresh_env(ctx, display):
    """The same small environment for every program: a private display, an empty home,
    so that each run starts with no browser profile, and a session bus, as on a desktop."""
    home = tempfile.mkdtemp(dir=ctx.tmp)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "LANG": "C.UTF-8",
           "XDG_DATA_HOME": os.path.join(home, ".local", "share"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
           "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
           "DBUS_SESSION_BUS_ADDRESS": ctx.session_bus(), **display.env}
    for key in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    return env


# The working stretch's rates: brisk typing in another program with a busy mouse.
WORK_KEYS = 5     # key taps a second
WORK_MOVES = 60   # pointer moves a second

# Where the working stretch's pointer walks: the desktop left of the panel (which sits
# at x 1670-1870), so that no move and no click lands on a measured window.
WALK = (100, 100, 1500, 980)


def start_work(ctx, display, seconds, keys, clicks, moves, catch=True, text=False):
    """Starts tapburn_xtest_driver's paced input for `seconds`: `keys` key taps, `clicks`
    clicks and `moves` pointer moves a second, the pointer walking over WALK; with
    `catch`, an input-only window of the driver's over WALK takes the motion and the
    keys, as another client's window would on a desktop. Its stdout, once it ends, is
    what it sent (JSON)."""
    argv = [ctx.driver_path, *(["catch", *map(str, WALK)] if catch else []), "work", f"{seconds:.3f}", str(keys),
            str(clicks), str(moves), *map(str, WALK)]
    return subprocess.Popen(argv, env={**os.environ, **display.env}, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=text)
