"""The page and the shell: the host bridge, serving the page, the navigation lock,
zoom, dragging the window by the page's drag region, and the script engine without its
compilers."""

import http.server
import json
import os
import re
import threading
import time

from harness import ROOT, case, check, main, wait_until


def settle(page, promise_source):
    """How a page promise settles: {"resolved": value} or {"rejected": reason, "type": ...}."""
    return page.evaluate(f"({promise_source}).then((value) => ({{ resolved: value }}),"
                         "(reason) => ({ rejected: reason, type: typeof reason }))")


@case
def bridge_answers_get_stats_and_refuses_the_rest(ctx):
    _, _, _, page = ctx.panel()
    reply = settle(page, "window.tapburnHost.invoke('get_stats', {})")
    check(reply == {"resolved": [0, 0, 0, 0]}, f"get_stats: {reply}")
    for command in ["nope", "GET_STATS", "get_stats ", "", "toString", "get_stats\u0000"]:
        outcome = settle(page, f"window.tapburnHost.invoke({json.dumps(command)}, {{}})")
        check(outcome.get("type") == "string" and command.strip("\u0000") in outcome["rejected"],
              f"{command!r} not refused with a text naming it: {outcome}")
    # Straight to the message channel, around the bridge's own script.
    raw = settle(page, "window.webkit.messageHandlers.tapburn.postMessage('get_stats')")
    check("rejected" in raw, f"a bare string reached get_stats: {raw}")
    # The bridge cannot be swapped by the page.
    swapped = page.evaluate("try { window.tapburnHost = { invoke: () => 1 }; } catch (e) {}"
                            "Object.isFrozen(window.tapburnHost) && window.tapburnHost.invoke.length")
    check(swapped == 3, f"bridge replaced or not frozen: {swapped}")


@case
def no_process_maps_memory_both_writable_and_executable(ctx):
    # The script engine runs without its compilers, in the program and in every process
    # it starts: with them, each process reserves a gigabyte of code memory that is both
    # writable and executable. (A single such page can come from libffi's closures,
    # which GLib's generic signal marshaller uses: that is not the engine's.)
    _, app, _, page = ctx.panel()
    check(page.evaluate("window.tapburnHost.invoke('get_stats', {}).then((r) => r.length)") == 4, "page not running")
    processes = [app.proc.pid, *app.children()]
    check(len(processes) >= 3, f"the program and its web and network processes: {processes}")
    for pid in processes:
        regions = []
        with open(f"/proc/{pid}/maps") as f:
            for line in f:
                span, perms = line.split()[:2]
                start, end = (int(x, 16) for x in span.split("-"))
                if "w" in perms and "x" in perms and end - start > 64 * 1024:
                    regions.append(f"{span} ({(end - start) >> 20} MiB)")
        check(not regions, f"process {pid} maps writable and executable memory at {regions}")


@case
def page_served_from_the_asset_table(ctx):
    _, _, _, page = ctx.panel()
    size = lambda name: os.path.getsize(os.path.join(ROOT, "ui", name))  # noqa: E731
    table = {
        "/": ("text/html", size("index.html")),
        "/index.html": ("text/html", size("index.html")),
        "/logo.png/": ("image/png", size("logo.png")),
        "/logo%2Epng": ("image/png", size("logo.png")),
        "/orvanta.png": ("image/png", size("orvanta.png")),
        "/no/such/file.js": ("text/html", size("index.html")),
        "/%zz": ("text/html", size("index.html")),
    }
    for path, (content_type, length) in table.items():
        got = page.evaluate(f"fetch({json.dumps(path)}).then(async (r) => "
                            "[r.status, r.headers.get('content-type'), (await r.arrayBuffer()).byteLength])")
        check(got == [200, content_type, length], f"{path}: {got}, expected {[200, content_type, length]}")
    other_host = settle(page, "fetch('tapburn://localhost.example/index.html')")
    check("rejected" in other_host, f"another host of the scheme was served: {other_host}")


class Recorder(http.server.BaseHTTPRequestHandler):
    requests = []

    def do_GET(self):  # noqa: N802 - http.server's name
        Recorder.requests.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(b"<script>parent.postMessage('foreign', '*')</script>")

    def log_message(self, *args):
        pass


@case
def navigation_stays_on_the_app_origin(ctx):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    ctx.on_exit(server.shutdown)
    base = f"http://127.0.0.1:{server.server_port}"
    _, _, _, page = ctx.panel()

    def frame(url):
        """What a frame pointed at `url` ends up showing, after a while."""
        return page.evaluate(f"""new Promise((done) => {{
            const f = document.createElement('iframe');
            f.src = {json.dumps(url)};
            document.body.appendChild(f);
            setTimeout(() => {{
                let state;
                try {{
                    state = {{ url: f.contentDocument.URL,
                               bridge: typeof f.contentWindow.tapburnHost }};
                }} catch (e) {{ state = {{ blocked: String(e) }}; }}
                f.remove();
                done(state);
            }}, 600);
        }})""")

    foreign = [f"{base}/frame", "data:text/html,<p>x</p>", "tapburn://localhost.example/",
               "tapburn://localhost:8080/", "tapburn://user@localhost/"]
    for url in foreign:
        state = frame(url)
        check(state == {"url": "about:blank", "bridge": "undefined"}, f"frame {url} was not refused: {state}")
    # The detector works: a frame of our own origin does load (without the bridge:
    # it is placed in the top frame only).
    own = frame("tapburn://localhost/index.html")
    check(own == {"url": "tapburn://localhost/index.html", "bridge": "undefined"}, f"own frame: {own}")

    opened = page.evaluate(f"String(window.open({json.dumps(base + '/popup')}))")
    check(opened == "null", f"window.open gave {opened}")
    page.evaluate(f"location.href = {json.dumps(base + '/top')}; 0")
    time.sleep(1)
    check(page.evaluate("location.href") == "tapburn://localhost/index.html", "the page navigated away")
    check(Recorder.requests == [], f"the web view reached the network: {Recorder.requests}")
    check(page.stats() == [0, 0, 0, 0], "the bridge stopped answering")


@case
def zoom_shortcuts_do_nothing(ctx):
    display, _, _, page = ctx.panel()
    probe = "[devicePixelRatio, visualViewport.scale, innerWidth, innerHeight]"
    before = page.evaluate(probe)
    display.drive("m", 1770, 300, "kd", "Control_L", "k", "plus", "k", "plus", "k", "equal", "b", 4, "b", 4,
                  "k", "KP_Add", "ku", "Control_L")
    time.sleep(0.5)
    check(before == [1, 1, 200, 630] and page.evaluate(probe) == before,
          f"zoom changed: {before} -> {page.evaluate(probe)}")


@case
def every_visible_point_of_the_panel_moves_the_window(ctx):
    display, _, window, _ = ctx.panel()
    # Points of the window: its content (the container's drag region), and where the page
    # paints nothing and the desktop shows through (under a compositor): the band below
    # the body and the margins. The window takes every press inside its rectangle.
    points = {"content": (100, 350), "band below the content": (100, 615), "bottom edge": (100, 627),
              "left margin": (2, 300), "top margin": (100, 2)}
    x, y = 1670, 50
    for name, (px, py) in points.items():
        # Press, hold, move 70 px left and 50 px down, let go.
        sx, sy = x + px, y + py
        display.drive("m", sx, sy, "bd", 1, "sleep", 300, "m", sx - 10, sy + 10, "sleep", 50, "m", sx - 50, sy + 40,
                      "sleep", 50, "m", sx - 70, sy + 50, "sleep", 100, "bu", 1)
        x, y = x - 70, y + 50
        moved = wait_until(lambda: (lambda g: g if (g["x"], g["y"]) == (x, y) else None)(display.geometry(window)),
                           3, 0.1, f"a press on the {name} to move the window to ({x}, {y}): "
                                   f"{display.geometry(window)}")
    # Let go means let go: moving on leaves it there.
    display.drive("m", 1500, 700, "sleep", 100, "m", 1400, 800)
    time.sleep(0.3)
    check(display.geometry(window) == moved, f"window followed the pointer after release: {display.geometry(window)}")


@case
def quick_click_does_not_leave_the_window_stuck(ctx):
    display, _, window, _ = ctx.panel()
    for _ in range(3):
        display.drive("m", 1770, 400, "b", 1, "sleep", 400, "m", 1500, 600, "sleep", 100, "m", 1300, 700)
        time.sleep(0.3)
        geometry = display.geometry(window)
        check((geometry["x"], geometry["y"]) == (1670, 50), f"a click moved the window: {geometry}")



def viewable_windows(display):
    """The top-level windows that are mapped and viewable, by id."""
    tree = display.run("xwininfo", "-root", "-children")
    ids = re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.MULTILINE)
    return {int(w, 16) for w in ids if "IsViewable" in display.run("xwininfo", "-id", w, check_rc=False)}


@case
def a_right_click_opens_no_menu_and_a_close_still_closes(ctx):
    """The panel is no browser: a right click reaches the page but shows no menu of the
    engine's own (Back, Forward, Stop, Reload), which, open, would hold off a close."""
    display, app, window, page = ctx.panel()
    page.evaluate("window.menusAsked = 0, addEventListener('contextmenu', () => window.menusAsked++), true")
    before = viewable_windows(display)
    display.drive("m", 1770, 400, "b", 3, "sleep", 700)
    check(page.evaluate("window.menusAsked") == 1, "the right click did not reach the page")
    shown = viewable_windows(display) - before
    check(not shown, f"a right click showed windows {sorted(hex(w) for w in shown)}")
    status = app.close_window(window)
    check(status == 0, f"exit status {status} after the close request")


if __name__ == "__main__":
    raise SystemExit(main())
