"""The window: size, place and look, at 100 % and 200 % scale, and transparency; back in
view when the screen under it changes."""

import os
import shutil
import time

from harness import Failure, case, check, main, wait_until


def expect_window(ctx, screen, env, width, height, x, y):
    display = ctx.xvfb(screen)
    app = ctx.app(display, env, inspector=False)
    window = app.window()
    # Placement runs right after the window is shown; give it a moment to land.
    geometry = wait_until(lambda: (lambda g: g if (g["x"], g["y"]) == (x, y) else None)(display.geometry(window)),
                          5, 0.1, f"the window at ({x}, {y}): {display.geometry(window)}")
    check((geometry["width"], geometry["height"]) == (width, height),
          f"size {geometry['width']}x{geometry['height']}, expected {width}x{height}")
    check(geometry["depth"] == 32, f"visual depth {geometry['depth']}, expected 32 (RGBA)")
    return display, app, window


@case
def geometry_at_1080p(ctx):
    display, app, window = expect_window(ctx, "1920x1080", {}, 200, 630, 1670, 50)
    props = display.prop(window, "WM_NAME") + display.prop(window, "_NET_WM_NAME")
    check(props.count('"tapburn"') == 2, f"title: {props}")
    motif = display.prop(window, "_MOTIF_WM_HINTS")
    check("0x2, 0x0" in motif, f"decorations not switched off: {motif}")
    hints = display.prop(window, "WM_NORMAL_HINTS")
    check("minimum size: 200 by 630" in hints and "maximum size: 200 by 630" in hints,
          f"window can be resized: {hints}")
    icon = display.prop(window, "_NET_WM_ICON")
    check("Icon (16 x 16)" in icon, f"no 16x16 icon: {icon[:80]}")
    state = display.prop(window, "_NET_WM_STATE")
    check("ABOVE" not in state and "SKIP_TASKBAR" not in state, f"window state: {state}")
    focus = display.run("xdotool", "getwindowfocus").strip()
    check(int(focus) == window, f"focus on {focus}, not on the window {window}")
    # The browser profile lives under the user's data folder, named after the identifier.
    profile = os.path.join(app.data_home, "tapburn.orvanta.com")
    wait_until(lambda: os.path.isdir(profile), 10, 0.2, f"the profile folder {profile}")


@case
def first_shown_in_place(ctx):
    """The window is placed before it is first mapped: it never shows anywhere else
    first, even for a moment (with no window manager, as here, it would otherwise be
    mapped at the origin and moved after)."""
    display = ctx.xvfb("1920x1080")
    first_map = display.watch_first_map("tapburn")
    ctx.app(display, inspector=False)
    place = first_map()
    check(place == (1670, 50, 200, 630), f"first mapped at {place}, expected (1670, 50, 200, 630)")


@case
def geometry_at_scale_2(ctx):
    # 200 x 630 logical pixels are 400 x 1260 physical ones; the margin stays 50 physical.
    expect_window(ctx, "3840x2160", {"GDK_SCALE": "2"}, 400, 1260, 3390, 50)


@case
def panel_under_a_compositor(ctx):
    """The shipped program under xcompmgr: the page paints the whole window dark (its
    body background fills the canvas), the desktop shows right beside it."""
    display = ctx.xvfb("1920x1080")
    display.compositor()  # wallpaper: a gradient that changes from row to row only
    app = ctx.app(display)
    window = app.window()
    app.page()
    wait_until(lambda: display.geometry(window)["x"] == 1670, 5, 0.1, "placement")
    panel = ((1670, 50), (1869, 679), (1770, 600))

    # The page's first paint can reach the screen well after it reports ready on a loaded
    # machine (once, the corner was still the wallpaper 0.5 s later): the panel is looked
    # at until it is drawn, for up to 10 s, and then checked.
    def drawn_shot():
        shot = display.screenshot(os.path.join(ctx.tmp, "panel.png"))
        return shot if all(display.pixel(shot, x, y) == (18, 18, 18) for x, y in panel) else None
    try:
        wait_until(drawn_shot, 10, 0.25, "the panel drawn")
    except Failure:
        pass  # the checks below say which pixel is wrong
    time.sleep(0.5)  # the logo and emblem decode after the first paint
    shot = display.screenshot(os.path.join(ctx.tmp, "panel.png"))
    if os.environ.get("TAPBURN_E2E_ARTIFACTS"):
        shutil.copy(shot, os.path.join(os.environ["TAPBURN_E2E_ARTIFACTS"], "panel-linux.png"))
    for x, y in panel:
        check(display.pixel(shot, x, y) == (18, 18, 18), f"panel pixel ({x}, {y}) is {display.pixel(shot, x, y)}")
    for x, y in ((1669, 50), (1870, 679), (1770, 680)):
        check(display.pixel(shot, x, y) == display.pixel(shot, 10, y), f"desktop pixel ({x}, {y}) covered")


@case
def see_through_where_the_page_paints_nothing(ctx):
    """RGBA visual, cleared window and transparent web view: with the page's own
    backgrounds taken away but the mount element's, the desktop shows in the body's
    margin and behind the rounded corners. Uses the ALWAYS-policy build of the same
    program: with NEVER, WebKitGTK keeps old pixels where a painted area turns
    transparent, so only a page that was never painted there would show it."""
    display = ctx.xvfb("1920x1080")
    display.compositor()
    app = ctx.app(display, program="tapburn_accelerated")
    window = app.window()
    page = app.page()
    wait_until(lambda: display.geometry(window)["x"] == 1670, 5, 0.1, "placement")
    page.evaluate("document.documentElement.style.background = 'none';"
                  "document.body.style.background = 'none'; 0")
    desktop = lambda shot, y: display.pixel(shot, 10, y)  # noqa: E731 - no window there
    clear = {"body margin": (1671, 51), "outside #root's corner": (1676, 56)}
    drawn = {"inside #root's corner": (1680, 60), "panel middle": (1770, 300)}

    def state():
        shot = display.screenshot(os.path.join(ctx.tmp, "clear.png"))
        see = {label: display.pixel(shot, x, y) == desktop(shot, y) for label, (x, y) in clear.items()}
        dark = {label: max(display.pixel(shot, x, y)) < 40 for label, (x, y) in drawn.items()}
        return see, dark
    # Frames in between may be incomplete: wait for the settled picture.
    wait_until(lambda: (lambda s: all(s[0].values()) and all(s[1].values()))(state()), 8, 0.3,
               f"the desktop in the unpainted pixels and the panel in the painted ones: {state()}")


def settled_at(display, window, x, y, what):
    """Waits for the window's top-left corner at (x, y)."""
    return wait_until(lambda: (lambda g: g if (g["x"], g["y"]) == (x, y) else None)(display.geometry(window)),
                      5, 0.1, f"{what}: the window at ({x}, {y}), now {display.geometry(window)}")


def drag(display, window, dx, dy):
    """Drags the panel by its page as a user does, (dx, dy) from where it is."""
    before = display.geometry(window)
    sx, sy = before["x"] + 100, before["y"] + 350
    display.drive("m", sx, sy, "bd", 1, "sleep", 300, "m", sx + dx // 2, sy + dy // 2, "sleep", 50,
                  "m", sx + dx, sy + dy, "sleep", 100, "bu", 1)
    settled_at(display, window, before["x"] + dx, before["y"] + dy, f"a drag by ({dx}, {dy})")


# A change of the screen is handled once it has settled for 0.25 s; this is ample for it.
HANDLED = 1.5


@case
def back_to_its_corner_when_the_resolution_changes(ctx):
    """Nothing but the program moves windows here (no window manager): off the screen
    after a change, the panel would stay there. It goes to its corner, and stays there
    when the screen grows again: in view, the panel is never moved."""
    display = ctx.xvnc("1920x1080")
    window = ctx.app(display, inspector=False).window()
    settled_at(display, window, 1670, 50, "placement")
    display.set_resolution(1280, 800)
    settled_at(display, window, 1030, 50, "1280x800")
    display.set_resolution(1920, 1080)
    time.sleep(HANDLED)
    settled_at(display, window, 1030, 50, "1920x1080 again")


@case
def a_dragged_panel_stays_where_the_user_put_it_while_in_view(ctx):
    display, _, window, _ = ctx.panel(ctx.xvnc("1920x1080"))
    drag(display, window, -1200, 50)  # to (470, 100)
    display.set_resolution(1280, 800)  # still wholly in view
    time.sleep(HANDLED)
    settled_at(display, window, 470, 100, "1280x800, in view")
    display.set_resolution(800, 600)  # its bottom 130 px below the screen
    settled_at(display, window, 550, 50, "800x600, partly out of view")
    display.set_resolution(1920, 1080)  # in view: it stays
    time.sleep(HANDLED)
    settled_at(display, window, 550, 50, "1920x1080 again")


def panel_on_a_monitor_that_goes_away(ctx, window_manager):
    display = ctx.xvnc("1920x1080")
    if window_manager:
        display.window_manager()
    display.set_monitors((0, 0, 1920, 1080), (1920, 0, 1280, 1024))
    display, _, window, _ = ctx.panel(display)
    drag(display, window, 1000, 50)  # onto the right monitor, at (2670, 100)
    display.set_monitors((1920, 0, 1280, 1024), (0, 0, 1920, 1080))  # rearranged: the same monitors
    time.sleep(HANDLED)
    settled_at(display, window, 2670, 100, "the same monitors")
    display.set_monitors((0, 0, 1920, 1080))
    settled_at(display, window, 1670, 50, "the right monitor gone")


@case
def the_monitor_under_the_panel_goes_away(ctx):
    panel_on_a_monitor_that_goes_away(ctx, window_manager=False)


@case
def the_monitor_under_the_panel_goes_away_under_openbox(ctx):
    """openbox by itself keeps 20 pixels of the panel on the screen (it moves it to x =
    1900); the program then brings all of it back."""
    panel_on_a_monitor_that_goes_away(ctx, window_manager=True)


@case
def back_in_view_at_scale_2(ctx):
    # 400 x 1260 physical pixels; the margin stays 50 physical pixels.
    display = ctx.xvnc("3840x2160")
    window = ctx.app(display, {"GDK_SCALE": "2"}, inspector=False).window()
    settled_at(display, window, 3390, 50, "placement")
    display.set_monitors((0, 0, 2560, 1440))
    settled_at(display, window, 2110, 50, "2560x1440")


if __name__ == "__main__":
    raise SystemExit(main())
