"""Input from the whole desktop, injected with XTest, as the panel shows it."""

import json
import time

from harness import PIXELS_PER_METER, XTEST_INPUT, case, check, main, wait_until

# Two ticks of the panel's one-second refresh, and a little slack for a loaded machine.
TWO_TICKS = 2.5


def panel_shows(page, expected, within):
    """Waits until every figure in `expected` is on the panel; returns the wait."""
    started = time.monotonic()
    wait_until(lambda: all(page.panel()[k] == v for k, v in expected.items()), within, 0.05,
               f"the panel to show {expected} (shows {page.panel()})")
    return time.monotonic() - started


@case
def counts_keys_buttons_and_travel(ctx):
    display, _, _, page = ctx.started()
    check(page.stats() == [0, 0, 0, 0], f"figures before any input: {page.stats()}")
    display.drive(*XTEST_INPUT)
    # 6 keys, 5 clicks, 10 px: 0.003 + 0.005 + 0.0001 calories; 10 / 3779.52 m.
    waited = panel_shows(page, {
        "key_count": "6", "key_calories": "0.003",
        "click_count": "5", "click_calories": "0.005",
        "distance_meters": "0.003", "mouse_calories": "0",
        "total_calories": "0.008",
    }, TWO_TICKS)
    check(page.stats() == [6, 5, 10.0, 10.0 / PIXELS_PER_METER], f"host figures: {page.stats()}")
    print(f"panel caught up {waited:.2f} s after the input")


@case
def a_quiet_panel_shows_the_next_key_at_its_next_tick(ctx):
    # While nothing changes the page hands out its kept figures and the program holds
    # its watch; the first key after a quiet spell must still reach the panel at once.
    display, _, _, page = ctx.started()
    for keys in (1, 2, 3):
        time.sleep(3)
        display.drive("k", "a")
        waited = panel_shows(page, {"key_count": str(keys)}, TWO_TICKS)
        check(page.stats()[0] == keys, f"host figures: {page.stats()}")
        print(f"key {keys} on the panel {waited:.2f} s after 3 s of quiet")


@case
def flood_of_100000_events_all_counted(ctx):
    display, _, _, page = ctx.started()
    display.drive("m", 100, 100)  # start position: no travel yet
    # In chunks of 100 with 5 ms between them: up to 20,000 events a second, twenty
    # times a 1000 Hz mouse with fast typing besides. Faster bursts (250,000 a second)
    # on a busy machine lose recorded events on their way from the X server, to any
    # RECORD client (a minimal recorder beside the program loses them too); the time
    # the program takes to drain such a burst is measured in bench/linux/measure.py.
    flood = json.loads(display.drive("flood", 100000, 100, 100, 100, 5000))
    check(flood["events"] == 100000, f"driver: {flood}")
    expected = [flood["keys"], flood["clicks"], float(flood["pixels"]), flood["pixels"] / PIXELS_PER_METER]
    wait_until(lambda: page.stats() == expected, 10, 0.1, f"all {expected} counted (host has {page.stats()})")
    # 10K keys, 20K clicks, 100000 px: 5 + 20 + 1 calories, 26.458... m.
    panel_shows(page, {"key_count": "10K", "click_count": "20K", "key_calories": "5", "click_calories": "20",
                       "mouse_calories": "1", "distance_meters": "26.458", "total_calories": "26"}, TWO_TICKS)


@case
def listener_failure_without_record(ctx):
    # Xvfb switches RECORD and XTEST off together, so nothing can be injected here:
    # the figures must stay at zero while the panel keeps asking and the program runs.
    _, app, _, page = ctx.started(ctx.xvfb(extra=("-extension", "RECORD")))
    line = "Erro ao escutar eventos: KeyHookError(3)"
    wait_until(lambda: line in app.stderr().splitlines(), 10, 0.1, f"the line {line!r} on stderr")
    # Spoil one figure: only a refresh of the running panel puts "0" back.
    page.evaluate("document.querySelector('.value.total').firstChild.data = 'x'; 0")
    wait_until(lambda: page.panel()["total_calories"] == "0", TWO_TICKS, 0.1, "the panel's next refresh")
    check(app.proc.poll() is None, "the program stopped")
    check(page.stats() == [0, 0, 0, 0], f"host figures: {page.stats()}")
    check(set(page.panel().values()) == {"0"}, f"panel: {page.panel()}")
    # The program's own line, and no library's before it (Xlib has its own to say about
    # a missing extension).
    lines = app.stderr().splitlines()
    check(lines == [line], f"standard error: {lines}")


if __name__ == "__main__":
    raise SystemExit(main())
