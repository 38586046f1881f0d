"""Start-up without a display, and closing the window."""

import os
import subprocess
import time

from harness import case, check, main, wait_until

SHELL_FAILURE = "Falha ao iniciar o shell da aplicação: "


@case
def no_display_exits_101(ctx):
    unused = next(n for n in range(917, 999) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
    table = {
        "DISPLAY unset": ({"DISPLAY": None, "WAYLAND_DISPLAY": None},
                          "nenhum display X11 disponível (DISPLAY não definido)"),
        "no server there": ({"DISPLAY": f":{unused}"}, f"não foi possível abrir o display X11 \":{unused}\""),
        # A Wayland session is not enough: the program insists on X11.
        "Wayland only": ({"DISPLAY": None, "WAYLAND_DISPLAY": "wayland-0"},
                         "nenhum display X11 disponível (DISPLAY não definido)"),
    }
    for label, (env, reason) in table.items():
        app = ctx.app(None, env, inspector=False)
        try:
            status = app.proc.wait(20)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{label}: still running") from None
        lines = app.stderr().splitlines()
        check(status == 101, f"{label}: exit status {status}, stderr {lines}")
        check(SHELL_FAILURE + reason in lines, f"{label}: stderr {lines}")


@case
def closing_the_window_exits_0(ctx):
    _, app, window, _ = ctx.started()
    helpers = wait_until(lambda: (lambda c: c if len(c) >= 2 else None)(app.children()), 10, 0.2,
                         "the web processes")
    # The listener thread is blocked in the X server's recording all along.
    status = app.close_window(window)
    check(status == 0, f"exit status {status}; stderr: {app.stderr()}")
    time.sleep(0.5)
    alive = [pid for pid in helpers if os.path.exists(f"/proc/{pid}") and
             open(f"/proc/{pid}/stat").read().split()[2] != "Z"]
    check(alive == [], f"web processes left running: {alive}")


@case
def closing_the_window_waits_for_no_exit_handler(ctx):
    # Whatever the libraries would do at the process's exit (here: a handler that waits
    # a minute) is not waited for: the window closed, the process ends.
    display = ctx.xvfb()
    waits = os.path.join(ctx.build, "tests", "linux", "libtapburn_exit_waits.so")
    app = ctx.app(display, {"LD_PRELOAD": waits})
    window = app.window()
    app.page()
    status = app.close_window(window, within=5)
    check(status == 0, f"exit status {status}; stderr: {app.stderr()}")


if __name__ == "__main__":
    raise SystemExit(main())
