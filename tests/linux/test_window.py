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


def panel_points(body):
    """Screen points of the panel at its place (1670, 50) by what the page paints there,
    from the body's box in the page [left, top, right, bottom]: the body (as tall as its
    content) sits in the window with a 5 px margin, and it and the mount element have
    10 px rounded corners."""
    left, top, right, bottom = (round(v) for v in body)
    at = lambda x, y: (1670 + x, 50 + y)  # noqa: E731
    see_through = {
        "window pixel (0, 0)": at(0, 0),
        "top margin": at(100, top - 3),
        "left margin": at(left - 4, 315),
        "right margin": at(right + 2, 315),
        "below the body": at(100, bottom + 2),
        "outside the body's top-left corner": at(left + 1, top + 1),
        "outside the body's bottom-right corner": at(right - 2, bottom - 2),
        "window's last pixel": at(199, 629),
    }
    dark = {
        "inside the body's top-left corner": at(left + 5, top + 5),
        "inside the body's bottom-right corner": at(right - 6, bottom - 6),
        "body beside the tables": at(left + 5, 315),
    }
    return see_through, dark


@case
def see_through_where_the_page_paints_nothing(ctx):
    """The page as shipped under xcompmgr over a gradient wallpaper, in both builds of
    the program (NEVER and ALWAYS hardware acceleration): the desktop shows in the body's
    5 px margin and behind its rounded corners, the body is the panel's #121212, and the
    desktop right beside the window is left alone. A page whose body background reached
    the canvas would paint the whole window dark."""
    for program in ("tapburn", "tapburn_accelerated"):
        display = ctx.xvfb("1920x1080")
        display.compositor()  # wallpaper: a gradient that changes from row to row only
        app = ctx.app(display, program=program)
        window = app.window()
        page = app.page()
        wait_until(lambda: display.geometry(window)["x"] == 1670, 5, 0.1, "placement")
        body = page.evaluate("(({ left, top, right, bottom }) => [left, top, right, bottom])"
                             "(document.body.getBoundingClientRect())")
        # As tall as its content, which the fonts of the release decide (about 606 px on
        # Debian 12, 595 on Debian 13), and ending above the window's bottom margin.
        check(body[:3] == [5, 5, 195] and 500 <= body[3] <= 624, f"{program}: the body's box {body}")
        clear, dark = panel_points(body)
        desktop = lambda shot, y: display.pixel(shot, 10, y)  # noqa: E731 - no window there

        def wrong_pixels():
            shot = display.screenshot(os.path.join(ctx.tmp, f"{program}.png"))
            wrong = {label: display.pixel(shot, x, y) for label, (x, y) in clear.items()
                     if display.pixel(shot, x, y) != desktop(shot, y)}
            wrong |= {label: display.pixel(shot, x, y) for label, (x, y) in dark.items()
                      if display.pixel(shot, x, y) != (18, 18, 18)}
            wrong |= {f"desktop ({x}, {y})": display.pixel(shot, x, y)
                      for x, y in ((1669, 50), (1870, 679), (1770, 680))
                      if display.pixel(shot, x, y) != desktop(shot, y)}
            return wrong
        # The page's first paint can reach the screen well after it reports ready on a
        # loaded machine, and frames in between may be incomplete: the panel is looked at
        # until it settles, for up to 10 s, and the last look says what is wrong.
        last = {}

        def settled():
            last["wrong"] = wrong_pixels()
            return not last["wrong"]
        try:
            wait_until(settled, 10, 0.25, "the settled panel")
        except Failure:
            raise Failure(f"{program}: pixels other than the page paints: {last['wrong']}") from None
        if program == "tapburn" and os.environ.get("TAPBURN_E2E_ARTIFACTS"):
            time.sleep(0.5)  # the logo and emblem decode after the first paint
            shot = display.screenshot(os.path.join(ctx.tmp, "panel.png"))
            shutil.copy(shot, os.path.join(os.environ["TAPBURN_E2E_ARTIFACTS"], "panel-linux.png"))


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


@case
def drawn_on_screens_of_fewer_colours(ctx):
    """Screens of 8 and 16 bits a pixel: the window may not be see-through there (an
    8-bit screen has no RGBA visual), but the panel is drawn: its white figures and
    titles show."""
    for depth in (8, 16):
        display, app, window, _ = ctx.started(ctx.xvfb("1920x1080", depth=depth))
        shot = os.path.join(ctx.tmp, f"panel-{depth}.png")

        def bright_pixels():
            display.run("import", "-window", str(window), shot, timeout=20)
            return int(float(display.run("convert", shot, "-colorspace", "gray", "-threshold", "80%",
                                         "-format", "%[fx:mean*w*h]", "info:")))
        try:
            wait_until(lambda: bright_pixels() > 1000, 10, 0.25, "the panel's text drawn")
        except Failure:
            raise Failure(f"{depth} bits: {bright_pixels()} bright pixels in the window") from None
        status = app.close_window(window)
        check(status == 0, f"{depth} bits: exit status {status}")


if __name__ == "__main__":
    raise SystemExit(main())
