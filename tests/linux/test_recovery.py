"""When something goes wrong: the page's web process ends or hangs, the display or the
session bus goes away, the program is started with its standard streams closed."""

import os
import signal
import subprocess
import time

import wayland_session
from harness import Failure, case, check, main, wait_until

ENDED = "O processo da página terminou: "


def page_lines(app):
    return [line for line in app.stderr().splitlines() if line.startswith(ENDED)]


def back_with(app, keys, within, killed=None):
    """Waits for the reloaded page, in a web process other than `killed`, to show `keys`
    key presses; returns how long it took."""
    started_at = time.monotonic()
    wait_until(lambda: [pid for pid in app.web_processes() if pid != killed], within, 0.02,
               "a new web process")

    seen = ["nothing"]  # what the last look found, for the failure's message

    def shows():
        try:
            app.reattach()
            shown = app.page(timeout=2).panel()["key_count"]
        except Exception as error:  # noqa: BLE001 - the page is not back yet
            seen[0] = f"{type(error).__name__}: {error}"
            return False
        seen[0] = f"the panel showing {shown!r} keys"
        return shown == str(keys)
    try:
        wait_until(shows, max(0.0, within - (time.monotonic() - started_at)), 0.1,
                   f"the reloaded panel to show {keys} keys")
    except Failure as failure:
        raise Failure(f"{failure}; the last look found {seen[0]}, "
                      f"{time.monotonic() - started_at:.1f} s into the wait") from None
    return time.monotonic() - started_at


@case
def a_killed_web_process_is_replaced_and_the_totals_stay(ctx):
    display, app, _, page = ctx.started()
    display.drive("k", "a", "k", "b", "k", "c")
    wait_until(lambda: page.stats()[0] == 3, 5, 0.1, "three keys counted")
    [web] = app.web_processes()
    os.kill(web, signal.SIGKILL)
    # The panel is back, with the totals kept in the program (about a second and a
    # quarter on a quiet machine: the reload, then the page's first call; printed below).
    took = back_with(app, 3, 10, killed=web)
    check(page_lines(app) == [ENDED + "falhou; recarregando agora"], f"stderr: {app.stderr()!r}")
    check(app.web_processes() not in ([], [web]), f"web processes: {app.web_processes()}")
    # And it counts on.
    display.drive("k", "d")
    back_with(app, 4, 2.5)
    print(f"panel back {took:.2f} s after the kill")


@case
def a_page_that_keeps_ending_is_reloaded_after_growing_pauses(ctx):
    display, app, _, page = ctx.started()
    for _ in range(3):
        # Each time once the page is up: a process killed before it has even reported to
        # the engine takes the engine down with it, which is WebKit's own affair.
        [web] = wait_until(lambda: (lambda w: w if len(w) == 1 else None)(app.web_processes()), 10, 0.05,
                           "the page's web process")
        app.reattach()
        app.page(timeout=10)
        os.kill(web, signal.SIGKILL)
        wait_until(lambda: web not in app.web_processes(), 5, 0.02, "the killed process gone")
    # The third reload waits 2 s: no new web process in the first second and a half.
    time.sleep(1.5)
    check(app.web_processes() == [], f"reloaded before its pause: {app.web_processes()}")
    wait_until(lambda: len(app.web_processes()) == 1, 5, 0.05, "the page's process after the pause")
    check(page_lines(app) == [ENDED + "falhou; recarregando agora", ENDED + "falhou; recarregando em 1 s",
                              ENDED + "falhou; recarregando em 2 s"], f"stderr: {app.stderr()!r}")
    display.drive("k", "a")
    back_with(app, 1, 5)
    check(app.proc.poll() is None, "the program ended")


@case
def a_stopped_web_process_is_ended_and_replaced(ctx):
    display, app, _, page = ctx.started()
    display.drive("k", "a")
    wait_until(lambda: page.stats()[0] == 1, 5, 0.1, "one key counted")
    wait_until(lambda: page.panel()["key_count"] == "1", 5, 0.1, "the panel showing it")
    [web] = app.web_processes()
    os.kill(web, signal.SIGSTOP)
    # A page with the current figures may stay silent (its watch is held, see
    # docs/host-bridge.md); a key gives it something to fetch, and from then on its
    # silence counts.
    display.drive("k", "b")
    stopped_at = time.monotonic()
    line = ENDED + "parou de responder; recarregando agora"
    wait_until(lambda: page_lines(app) == [line], 15, 0.1, f"the line {line!r}")
    noticed = time.monotonic() - stopped_at
    wait_until(lambda: not os.path.exists(f"/proc/{web}") or
               open(f"/proc/{web}/stat").read().rsplit(")", 1)[1].split()[0] == "Z", 5, 0.1,
               "the stopped process ended")
    back_with(app, 2, 5, killed=web)
    display.drive("k", "c")
    back_with(app, 3, 5)
    print(f"silence noticed {noticed:.1f} s after the key")


@case
def losing_the_display_ends_the_program_with_one_line(ctx):
    display, app, _, _ = ctx.started()
    display.proc.kill()
    try:
        status = app.proc.wait(5)
    except subprocess.TimeoutExpired:
        raise AssertionError("still running 5 s after the display went away") from None
    lines = app.stderr().splitlines()
    check(status == 1, f"exit status {status}; stderr {lines}")
    check(lines == [f'Conexão com o display X11 "{display.name}" perdida; encerrando'], f"stderr: {lines}")


@case
def started_with_standard_streams_closed_it_recovers_and_closes(ctx):
    # Some launchers start programs with standard input, output and error closed; the
    # program's first connections would then take those numbers, and its next line
    # (the page's end, a library's warning) would go into one of them.
    table = {
        "all three closed": "exec 0<&- 1>&- 2>&- \"$0\"",
        "standard error closed": "exec 2>&- \"$0\"",
    }
    for label, script in table.items():
        display = ctx.xvfb()
        app = ctx.app(display, wrapper=("sh", "-c", script))
        window = app.window()
        app.page()
        for fd in (0, 1, 2):
            target = os.readlink(f"/proc/{app.proc.pid}/fd/{fd}")
            check(target == "/dev/null", f"{label}: descriptor {fd} is {target}")
        [web] = app.web_processes()
        os.kill(web, signal.SIGKILL)
        display.drive("k", "a", "k", "b")
        back_with(app, 2, 10, killed=web)
        status = app.close_window(window)
        check(status == 0, f"{label}: exit status {status}")


# Holds a desktop's document portal's name on the bus at ADDRESS, as a desktop session has
# it, until the bus goes away; prints "owned" once it does.
PORTAL_NAME_OWNER = """
from gi.repository import Gio, GLib
loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Documents", Gio.BusNameOwnerFlags.NONE,
                 None, lambda *_: print("owned", flush=True), lambda *_: loop.quit())
loop.run()
"""


@case
def the_session_bus_going_away_is_outlived(ctx):
    # The program needs the session bus only for what a desktop adds. The toolkit keeps a
    # proxy of the document portal where there is one, and the engine's inspector (on in
    # these tests) keeps its own, on the connection the libraries share, which by
    # default ends the process when the bus goes.
    for label, inspector in (("the document portal on the bus", False), ("the engine's inspector on", True)):
        display = ctx.xvfb()
        bus = wayland_session.SessionBus()
        ctx.on_exit(bus.close)
        if not inspector:
            portal = subprocess.Popen(["/usr/bin/python3", "-c", PORTAL_NAME_OWNER], env={**os.environ, **bus.env},
                                      stdout=subprocess.PIPE, text=True)
            ctx.on_exit(portal.kill)
            check(portal.stdout.readline().strip() == "owned", f"{label}: the portal's name not owned")
        app = ctx.app(display, bus.env, inspector=inspector)
        window = app.window()
        if inspector:
            page = app.page()
            display.drive("k", "a")
            wait_until(lambda: page.stats()[0] == 1, 5, 0.1, f"{label}: one key counted")
        else:
            wait_until(app.web_processes, 10, 0.1, f"{label}: the page's web process")
        os.killpg(bus.proc.pid, signal.SIGKILL)
        bus.proc.wait()
        time.sleep(1.0)  # the connections notice at once
        check(app.proc.poll() is None,
              f"{label}: ended ({app.proc.returncode}) when the bus went away: {app.stderr()!r}")
        if inspector:
            # It counts on; a web process that went with the bus (the inspector's
            # connection there) is replaced.
            display.drive("k", "b")
            back_with(app, 2, 10)
        else:
            # Nothing else held the bus's connection: the page's process lives on.
            check(page_lines(app) == [] and app.web_processes(), f"{label}: stderr {app.stderr()!r}")
        status = app.close_window(window)
        check(status == 0, f"{label}: exit status {status}; stderr: {app.stderr()!r}")

if __name__ == "__main__":
    raise SystemExit(main())
