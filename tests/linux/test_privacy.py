"""No network, and writes only where the program keeps its profile: the program and every
process it starts run under strace for a few seconds of input with the window shown.

These cases run without WebKit's remote inspector, whose server is itself a TCP socket:
the page is not read here."""

import codecs
import os
import re
from typing import NamedTuple

from harness import case, check, main

IDENTIFIER = "tapburn.orvanta.com"  # the profile's folder name under the data and cache folders
CALLS = ("execve,socket,socketpair,openat,openat2,open,creat,mkdir,mkdirat,rename,renameat,renameat2,"
         "unlink,unlinkat,link,linkat,symlink,symlinkat,truncate,bind")
WRITE_FLAGS = re.compile(r"\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND|TMPFILE)\b")

# Where each call names a path it creates, changes or removes: (directory fd argument or
# None, path argument), by argument position.
PATH_ARGUMENTS = {
    "open": [(None, 0)], "creat": [(None, 0)], "openat": [(0, 1)], "openat2": [(0, 1)],
    "mkdir": [(None, 0)], "mkdirat": [(0, 1)],
    "rename": [(None, 0), (None, 1)], "renameat": [(0, 1), (2, 3)], "renameat2": [(0, 1), (2, 3)],
    "unlink": [(None, 0)], "unlinkat": [(0, 1)],
    "link": [(None, 1)], "linkat": [(2, 3)], "symlink": [(None, 1)], "symlinkat": [(1, 2)],
    "truncate": [(None, 0)],
}


class Call(NamedTuple):
    pid: str
    name: str
    args: list      # the arguments' texts, as strace writes them
    result: str
    line: str       # verbatim (both halves of a call another thread interrupted)

    @property
    def succeeded(self):
        return not self.result.startswith(("-1", "?"))


def split_arguments(text):
    """The top-level arguments of a call: commas inside strings, structures, arrays and
    strace's <path> decorations do not split."""
    args, depth, start, i = [], 0, 0, 0
    while i < len(text):
        c = text[i]
        if c == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                i += 2 if text[i] == "\\" else 1
        elif c in "{[(<":
            depth += 1
        elif c in "}])>":
            depth -= 1
        elif c == "," and depth == 0:
            args.append(text[start:i].strip())
            start = i + 1
        i += 1
    args.append(text[start:].strip())
    return args


def read_trace(path):
    """Every call in an `strace -f -y` log, with the halves of interrupted calls joined."""
    calls, unfinished = [], {}
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for raw in f:
            raw = raw.rstrip("\n")
            m = re.match(r"^(\d+) +(.*)$", raw)
            if not m:
                continue
            pid, text = m.groups()
            if text.endswith("<unfinished ...>"):
                unfinished[pid] = (text[: -len("<unfinished ...>")].rstrip(), raw)
                continue
            resumed = re.match(r"^<\.\.\. \w+ resumed>(.*)$", text)
            if resumed:
                head, first = unfinished.pop(pid, ("", ""))
                rest = resumed.group(1)
                text = head + ("" if rest.startswith(")") or not head else ", ") + rest.lstrip(", ")
                raw = first + " ... " + raw
            c = re.match(r"^(\w+)\((.*)\)\s+= (.*)$", text)
            if c:
                calls.append(Call(pid, c.group(1), split_arguments(c.group(2)), c.group(3), raw))
    return calls


def string_argument(text):
    """A C string argument's bytes as text, or None if the argument is not a string."""
    if text.endswith("..."):  # cut at strace's -s length
        text = text[:-3]
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        return None
    raw = codecs.escape_decode(text[1:-1].encode("utf-8", "surrogateescape"))[0]
    return raw.decode("utf-8", "surrogateescape")


def decorated_path(text):
    """The path strace -y writes after a file descriptor, `5</path>`, or None."""
    m = re.match(r"^(?:-?\d+|AT_FDCWD)<(.*)>$", text)
    return m.group(1) if m else None


def written_paths(call, cwd):
    """The paths a successful call created, wrote, renamed or removed."""
    if call.name in ("open", "openat", "openat2"):
        if not WRITE_FLAGS.search(", ".join(call.args)):
            return []
        opened = decorated_path(call.result)  # where the descriptor really points
        if opened is not None:
            return [opened]
    paths = []
    for fd_at, path_at in PATH_ARGUMENTS.get(call.name, []):
        path = string_argument(call.args[path_at]) if path_at < len(call.args) else None
        if path is None:
            paths.append("(unreadable) " + call.line)
            continue
        base = decorated_path(call.args[fd_at]) if fd_at is not None else cwd
        paths.append(os.path.normpath(os.path.join(base or "(unknown directory)", path)))
    return paths


def bound_path(call, cwd):
    """The file an AF_UNIX socket was bound to, or None (abstract names, other families)."""
    m = re.search(r'sun_path=("(?:[^"\\]|\\.)*")', ", ".join(call.args))
    if m is None:
        return None
    return os.path.normpath(os.path.join(cwd, string_argument(m.group(1))))


def allowed(path, app):
    def inside(folder):
        return path == folder or path.startswith(folder + os.sep)
    if inside(os.path.join(app.data_home, IDENTIFIER)) or inside(os.path.join(app.cache_home, IDENTIFIER)):
        return True  # the browser profile
    # A device, not a file.
    if path == "/dev/null":
        return True
    # The graphics library's shader cache (mesa_shader_cache/, newer: mesa_shader_cache_db/),
    # shared by every GL program of the user; it opens it at start-up even with hardware
    # acceleration off, and only an environment variable of its own would move it.
    relative = os.path.relpath(path, app.cache_home)
    if not relative.startswith("..") and relative.split(os.sep)[0].startswith("mesa_shader_cache"):
        return True
    # dconf's per-session change-notification file, on the runtime folder's tmpfs and gone
    # at logout; any GSettings user may open it.
    return inside(os.path.join(app.full_env["XDG_RUNTIME_DIR"], "dconf"))


class Findings(NamedTuple):
    network: list       # verbatim lines: sockets of the internet families
    stray: list         # verbatim lines: writes outside the allowed places
    programs: set       # programs executed under the trace
    sockets: int        # socket() calls seen
    profile_writes: int


def examine(calls, app, cwd):
    network, stray, programs, sockets, profile = [], [], set(), 0, 0
    for call in calls:
        if call.name == "execve" and call.succeeded:
            programs.add(os.path.basename(string_argument(call.args[0]) or "?"))
        elif call.name == "socket":
            sockets += 1
            # Whether or not it succeeded: no attempt at the network at all.
            if call.args[0] in ("AF_INET", "AF_INET6"):
                network.append(call.line)
        elif call.succeeded:
            paths = [bound_path(call, cwd)] if call.name == "bind" else written_paths(call, cwd)
            for path in filter(None, paths):
                if not allowed(path, app):
                    stray.append(call.line)
                elif IDENTIFIER in path:
                    profile += 1
    return Findings(network, stray, programs, sockets, profile)


def traced_run(ctx, inspector=False, env=None, rounds=24):
    """The program under strace -f for `rounds` rounds, a quarter-second each, of keys,
    clicks and motion over the desktop and the panel; what the trace shows."""
    display = ctx.xvfb()
    log = os.path.join(ctx.tmp, "strace.log")
    app = ctx.app(display, env=env, inspector=inspector,
                  wrapper=("strace", "-f", "-qq", "-y", "-s", "4096", "-e", f"trace={CALLS}", "-o", log))
    app.window(timeout=40)
    for i in range(rounds):
        display.drive("m", 100 + 40 * i, 100 + 20 * i, "k", "a", "b", 1, "b", 4,
                      "m", 1770, 300 + 10 * i, "sleep", 250)
        if i % 4 == 0:
            display.drive("b", 1, "sleep", 100)  # a click on the panel too
    check(app.proc.poll() is None, f"the program ended under strace ({app.proc.returncode}): {app.stderr()}")
    check(display.windows_named("tapburn"), "the window is not shown")
    app.stop()
    return app, examine(read_trace(log), app, os.getcwd())


@case
def no_network_and_writes_only_in_the_profile(ctx):
    app, found = traced_run(ctx)
    # The trace saw what it has to see: the web processes, sockets, the profile's files.
    check({"tapburn", "WebKitWebProcess", "WebKitNetworkProcess"} <= found.programs,
          f"programs traced: {found.programs}")
    check(found.sockets > 0 and found.profile_writes > 0,
          f"the trace shows {found.sockets} sockets and {found.profile_writes} writes in the profile")
    check(not found.network, "sockets of the internet families:\n" + "\n".join(found.network))
    check(not found.stray, "written outside the profile:\n" + "\n".join(found.stray))
    print(f"traced {', '.join(sorted(found.programs))}: {found.sockets} sockets, none AF_INET/AF_INET6; "
          f"{found.profile_writes} writes in the profile, none elsewhere")


@case
def the_trace_sees_network_sockets_and_stray_writes(ctx):
    # With the inspector's TCP server on and the shader cache moved out of the cache
    # folder, both rules must speak up.
    elsewhere = os.path.join(ctx.tmp, "elsewhere")
    _, found = traced_run(ctx, inspector=True, env={"MESA_SHADER_CACHE_DIR": elsewhere}, rounds=4)
    check(any("socket(AF_INET" in line for line in found.network), f"no AF_INET socket found: {found.network}")
    check(any(elsewhere in line for line in found.stray), f"no write under {elsewhere} found: {found.stray}")
    check(all(elsewhere in line for line in found.stray), f"other stray writes: {found.stray}")


if __name__ == "__main__":
    raise SystemExit(main())
