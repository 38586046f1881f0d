#!/usr/bin/env bash
# The Windows program's build and tests, on Linux: cross-builds the `windows` preset with
# mingw-w64 (the program and its installer), checks the executable and its resources from
# Linux, then runs every Windows test under Wine on one Xvfb display with a fresh prefix
# under build/windows/: the program's, then the installer's.
#
# Needs Debian's g++-mingw-w64-x86-64, wine64, wine, xvfb, icoutils, brotli, nsis, procps
# and (for the sources it fetches) dpkg-dev. Prints figures and ends with "N passed, M failed".
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build/windows"
exe="$build/src/windows/tapburn.exe"
# From the project's own declaration: on a new machine there is no build to ask yet.
version="$(sed -n 's/^project(tapburn VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
setup="$build/src/windows/tapburn-setup-$version.exe"
# A stand-in for an older release: the same installer around a program that differs.
older="$build/older-release"
older_setup="$older/tapburn-setup-0.0.1.exe"
tests="$build/tests/windows"
results="$build/test-results.txt"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# No menu builder: Wine would mirror the installer's Start-menu shortcut into this
# machine's own menus (~/.local/share/applications).
export WINEPREFIX="$build/wineprefix" WINEARCH=win64 WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

record() {  # record PASS|FAIL name [detail]
  printf '%s %s\n' "$1" "$2" >>"$results"
  printf '%-4s %s%s\n' "$1" "$2" "${3:+ — $3}"
}
check() {  # check name command...
  local name="$1"; shift
  if "$@"; then record PASS "$name"; else record FAIL "$name"; fi
}
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# ---------------------------------------------------------------------------------------
# Under the display: Wine tests. run.sh calls itself here on a private Xvfb.
# ---------------------------------------------------------------------------------------
if [ "${1:-}" = "--under-display" ]; then
  cd "$root"
  # A fresh prefix, booted on this display. One server for the whole run, started
  # persistent before any Wine process: a server that a Wine process starts ends as
  # soon as its last client does, and a test starting at that moment has its
  # connection reset ("wine client error:0: recvmsg: Connection reset by peer").
  # `wineserver -p` does not make an already running server persistent.
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
  if ! "$wineserver" -p; then
    record FAIL "wine server" "could not start a persistent server for $WINEPREFIX"
    exit 1
  fi
  if ! "$wine" wineboot -i >"$build/wineboot.log" 2>&1; then
    record FAIL "wine prefix" "$(tail -n 5 "$build/wineboot.log")"
    exit 1
  fi
  # A Windows session always has its shell running. Wine 10 (Debian 13) ends the desktop
  # process (explorer.exe /desktop) a few seconds after the prefix's last program, and
  # without it no low-level hook sees SendInput's input (Wine 8, on Debian 12, delivers
  # it either way). One idle program, cmd reading commands from a pipe that this script
  # holds open, keeps the desktop up until the phase ends.
  keep_alive="$build/keep-desktop.fifo"
  rm -f "$keep_alive" && mkfifo "$keep_alive"
  "$wine" cmd /q /k <"$keep_alive" >/dev/null 2>&1 &
  exec 7>"$keep_alive"

  key='SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
  fake_log="$build/fake-webview.log"
  fake_log_win='Z:'"${fake_log//\//\\}"
  dump="$build/fake-webview-dump"
  prefix_msg='Falha na etapa de inicialização da aplicação: '
  register() {  # register HKLM|HKCU 'C:\folder'
    "$wine" reg add "$1\\$key" /v EBWebView /t REG_SZ /d "$2" /f /reg:32 >/dev/null 2>&1
  }
  unregister() { "$wine" reg delete "$1\\$key" /f /reg:32 >/dev/null 2>&1 || true; }
  # check_sequence NAME NAMES SCRIPT <<LINES: the fake's log lines that begin with one of
  # NAMES (an extended regular expression's alternatives), rewritten by the sed SCRIPT, are
  # the lines given on standard input; when they are not, the whole log is shown.
  check_sequence() {
    local seen expected
    seen="$(grep -E "^($2)" "$fake_log" | sed "$3")"
    expected="$(cat)"
    check "$1" test "$seen" = "$expected"
    [ "$seen" = "$expected" ] || sed 's/^/     /' "$fake_log"
  }
  # run_app NAME [VAR=value...]: runs tapburn.exe, leaves status, stderr in $app_status, $app_err
  run_app() {
    env "$@" timeout 60 "$wine" "$exe" 2>"$build/app.err"
    app_status=$?
    app_err="$(cat "$build/app.err")"
  }

  # Unit and hook tests of the Windows build, through ctest (Wine is the emulator).
  ctest_out="$build/ctest.log"
  (cd "$root" && ctest --preset windows --timeout 120) >"$ctest_out" 2>&1
  summary="$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$ctest_out" | tail -n1)"
  total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")"
  failed_n="$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")"
  if [ -z "$summary" ]; then
    record FAIL "ctest: no summary" "$(tail -n 20 "$ctest_out")"
  else
    while read -r status name; do record "$status" "$name"; done < <(
      grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$ctest_out" |
        awk '{ status = ($0 ~ / Passed +[0-9.]+ sec$/) ? "PASS" : "FAIL"; print status, $4 }')
    echo "     ctest: $((total - failed_n)) of $total passed"
    [ "$failed_n" = 0 ] || grep -E -A30 '\*\*\*Failed|Exception' "$ctest_out" | head -n 60
  fi

  # Start-up without a WebView2 runtime: the shell's start-up stage fails, status 101.
  unregister HKLM; unregister HKCU
  run_app
  check "no runtime: exit status 101" test "$app_status" = 101
  check "no runtime: stderr names the missing runtime" test "$app_err" = \
    "${prefix_msg}o Microsoft Edge WebView2 Runtime não está instalado; baixe-o em https://developer.microsoft.com/microsoft-edge/webview2/ e abra o tapburn de novo"

  # Registered, but no client DLL in the folder: the path is built from the registration.
  register HKLM 'C:\no-such-runtime'
  run_app
  check "runtime folder without its DLL: exit status 101" test "$app_status" = 101
  check "runtime folder without its DLL: stderr names the DLL path" grep -qF \
    "${prefix_msg}não foi possível carregar C:\\no-such-runtime\\EBWebView\\x64\\EmbeddedBrowserWebView.dll" \
    "$build/app.err"

  # The fake runtime in the registered folder: the locate-and-call path.
  fake_dir="$WINEPREFIX/drive_c/fake-webview/EBWebView/x64"
  mkdir -p "$fake_dir" && cp "$tests/EmbeddedBrowserWebView.dll" "$fake_dir/"
  register HKLM 'C:\fake-webview'
  local_app_data="$("$wine" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')"
  rm -f "$fake_log"
  run_app TAPBURN_FAKE_WEBVIEW=fail TAPBURN_FAKE_WEBVIEW_LOG="$fake_log_win"
  check "environment refused: exit status 101" test "$app_status" = 101
  check "environment refused: stderr has the HRESULT" test "$app_err" = \
    "${prefix_msg}falha ao criar o ambiente do WebView2: 0x80070005"
  check "runtime export called for the installed runtime, no options" \
    grep -qFx "create mode=fail check-running-instance=1 runtime-type=0 options=none" "$fake_log"
  check "browser profile under %LOCALAPPDATA%\\tapburn.orvanta.com" \
    grep -qFx "profile ${local_app_data}\\tapburn.orvanta.com" "$fake_log"

  # Window and placement, found through HKCU this time; the probe closes the window while
  # its web view is still being made, which the runtime then abandons.
  unregister HKLM; register HKCU 'C:\fake-webview'
  started=$(now)
  rm -f "$fake_log"
  TAPBURN_FAKE_WEBVIEW=slowcontroller TAPBURN_FAKE_WEBVIEW_LOG="$fake_log_win" timeout 60 "$wine" "$exe" \
    2>"$build/app.err" &
  app_pid=$!
  probe_out="$(timeout 60 "$wine" "$tests/window_probe.exe" 1670 50 200 630 2>&1)"
  probe_status=$?
  wait "$app_pid"; app_status=$?
  sed 's/^/     /' <<<"$probe_out"
  check "window placed at (1670, 50), 200 x 630, frameless, shadow, taskbar, focused" test "$probe_status" = 0
  closed_quietly() {
    [ "$app_status" = 0 ] && [ -z "$(cat "$build/app.err")" ] &&
      grep -qFx 'controller abandoned: the window is gone' "$fake_log"
  }
  check "closing the window while its web view is being made: status 0, nothing reported" closed_quietly
  [ "$app_status" = 0 ] || sed 's/^/     /' "$build/app.err"
  echo "     window session: $(elapsed "$started") s"

  # The display changes under the window: in a Wine virtual desktop, whose size
  # ChangeDisplaySettingsEx changes (this Xvfb has one fixed mode), and which announces it
  # with WM_DISPLAYCHANGE. The probe starts the program in that desktop and writes its
  # report to a file; explorer takes Windows paths.
  started=$(now)
  report="$build/display-probe.txt"
  rm -f "$report"
  TAPBURN_FAKE_WEBVIEW=hold timeout 120 "$wine" explorer /desktop=tapburn-display,1920x1080 \
    'Z:'"${tests//\//\\}"'\display_probe.exe' 'Z:'"${exe//\//\\}" 'Z:'"${report//\//\\}" \
    >"$build/display-probe.log" 2>&1
  sed 's/^/     /' "$report" 2>/dev/null || echo "     no report from display_probe: $(tail -n 3 "$build/display-probe.log")"
  check "display changes: the panel back in view at its corner, a moved one left while in view" \
    grep -qFx "display probe: all checks hold" "$report"
  echo "     display session: $(elapsed "$started") s"

  # A scripted web view: assets, bridge, origin checks, navigation and windows refused.
  rm -rf "$fake_log" "$dump" && mkdir -p "$dump"
  run_app TAPBURN_FAKE_WEBVIEW=full TAPBURN_FAKE_WEBVIEW_LOG="$fake_log_win" \
    TAPBURN_FAKE_WEBVIEW_DUMP='Z:'"${dump//\//\\}"
  ran_to_the_end() { [ "$app_status" = 0 ] && grep -qFx done "$fake_log" && grep -qFx close "$fake_log"; }
  check "scripted web view: the program ran it to the end and exited 0" ran_to_the_end
  expect_lines=(
    'background 0,0,0,0'
    'setting zoom-control=0'
    'setting host-objects=0'
    'setting dev-tools=0'
    'setting context-menus=0'
    'setting status-bar=0'
    'setting browser-keys=0'
    'setting pinch-zoom=0'
    'script defines-tapburnHost=1 native-drag=false'
    'filter https://tapburn.localhost/* context=0'
    'script-added result=S_OK'
    'detect-monitor-scale-changes=0'
    'rasterization-scale 1.00'
    'bounds 0,0,200,630'
    'navigate https://tapburn.localhost/index.html'
    'resource https://tapburn.localhost/ status=200 headers="Content-Type: text/html" bytes='"$(stat -c %s ui/index.html)"
    'resource https://tapburn.localhost/assets/index-RYborO7R.css?v=1 status=200 headers="Content-Type: text/css" bytes='"$(stat -c %s ui/assets/index-RYborO7R.css)"
    'resource https://tapburn.localhost/logo%2Epng status=200 headers="Content-Type: image/png" bytes='"$(stat -c %s ui/logo.png)"
    'resource https://tapburn.localhost/missing.txt status=200 headers="Content-Type: text/html" bytes='"$(stat -c %s ui/index.html)"
    'navigation https://tapburn.localhost/index.html cancel=0'
    'navigation https://evil.example/ cancel=1'
    'navigation https://tapburn.localhost.evil.example/ cancel=1'
    'navigation file:///C:/windows/win.ini cancel=1'
    'frame-navigation https://evil.example/frame.html cancel=1'
    'new-window handled=1'
  )
  missing=()
  for line in "${expect_lines[@]}"; do grep -qFx -- "$line" "$fake_log" || missing+=("$line"); done
  check "scripted web view: settings, bridge script, origin filter, navigation and window rules" \
    test ${#missing[@]} -eq 0
  for line in "${missing[@]}"; do echo "     missing: $line"; done
  same_bodies=true
  for pair in 0:ui/index.html 2:ui/assets/index-CkS2kabz.js 3:ui/assets/index-RYborO7R.css 4:ui/logo.png \
              5:ui/orvanta.png 6:ui/index.html; do
    cmp -s "$dump/${pair%%:*}.bin" "${pair#*:}" || { same_bodies=false; echo "     differs: ${pair#*:}"; }
  done
  check "scripted web view: served bodies are the page's files, decompressed" $same_bodies
  # The page opens only once the bridge script is in place; the panel is no caption.
  script_first() {
    [ "$(grep -E '^(script-added|navigate )' "$fake_log" | head -n 2 | tr '\n' '|')" = \
      'script-added result=S_OK|navigate https://tapburn.localhost/index.html|' ] && ! grep -q non-client "$fake_log"
  }
  check "scripted web view: navigates after the bridge script's completion; no non-client regions" script_first
  check "scripted web view: the runtime background set in the environment before it starts" \
    grep -qFx 'environment-variable WEBVIEW2_DEFAULT_BACKGROUND_COLOR=0' "$fake_log"
  posted="$(grep '^posted ' "$fake_log")"
  check "bridge: get_stats answered with the four figures, by call id" \
    grep -qE '^posted \{"id":1,"ok":true,"value":\[[0-9]+,[0-9]+,[0-9.e+-]+,[0-9.e+-]+\]\}$' <<<"$posted"
  check "bridge: an unknown command is rejected with its name" \
    grep -qE '^posted \{"id":2,"ok":false,"error":".*set_stats.*"\}$' <<<"$posted"
  nothing_for_3_or_4() { ! grep -qE '"id":(3|4)[,}]' <<<"$posted"; }
  check "bridge: other origins and malformed messages get nothing" nothing_for_3_or_4
  check "bridge: members in any order" grep -qE '^posted \{"id":5,"ok":true,' <<<"$posted"

  # Bad input from the page, one row a message; after every row a get_stats call must
  # give the figures of the 3 key presses made first. Then drag requests in bursts of
  # 1000, with the button up and then held on the window: it follows the pointer while
  # the button is held (100 px), and not after the release (500 px more); the press
  # adds 1 click.
  rm -f "$fake_log"
  run_app TAPBURN_FAKE_WEBVIEW=badinput TAPBURN_FAKE_WEBVIEW_LOG="$fake_log_win"
  check "bad input: the program ran the scenario to the end and exited 0" ran_to_the_end
  rows="$(grep -E '^(row |drag |get_stats after)' "$fake_log")"
  expected_rows="$(cat <<'ROWS'
row cmd a number: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd null: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd true: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd an object: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd an array: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd empty: {"id":6,"ok":false,"error":"command `` is not registered"} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd of 10 MB: {"id":7,"ok":false,"error":"command `<x*10485760>` is not registered"} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd with a trailing NUL: {"id":8,"ok":false,"error":"command `get_stats\u0000` is not registered"} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd with a leading NUL: {"id":9,"ok":false,"error":"command `\u0000get_stats` is not registered"} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd with a NUL inside: {"id":10,"ok":false,"error":"command `get\u0000stats` is not registered"} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd upper case: {"id":11,"ok":false,"error":"command `GET_STATS` is not registered"} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd one letter's case: {"id":12,"ok":false,"error":"command `get_Stats` is not registered"} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd leading space: {"id":13,"ok":false,"error":"command ` get_stats` is not registered"} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd trailing space: {"id":14,"ok":false,"error":"command `get_stats ` is not registered"} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd leading tab: {"id":15,"ok":false,"error":"command `\tget_stats` is not registered"} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd trailing line feed: {"id":16,"ok":false,"error":"command `get_stats\n` is not registered"} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row cmd a lone surrogate: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row args a number: {"id":18,"ok":true,"value":[3,0,0.0,0.0]} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row args a string: {"id":19,"ok":true,"value":[3,0,0.0,0.0]} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row args an array: {"id":20,"ok":true,"value":[3,0,0.0,0.0]} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row args null: {"id":21,"ok":true,"value":[3,0,0.0,0.0]} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row args of 10 MB: {"id":22,"ok":true,"value":[3,0,0.0,0.0]} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row args missing: {"id":23,"ok":true,"value":[3,0,0.0,0.0]} | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row message a number: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row message null: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row message true: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row message an array: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row message a bare name: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row message of 10 MB of text: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row message an empty object: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row message a call without an id: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row message drag not true: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
row message drag with an id: no reply | get_stats: {"id":9999,"ok":true,"value":[3,0,0.0,0.0]}
drag 1000 requests, button up: window at 1670,50
drag 1000 requests, button held: window at 1670,50
drag held, pointer moved: window at 1610,130
drag released, pointer moved away: window at 1610,130
get_stats after the drags: {"id":9999,"ok":true,"value":[3,1,600.0,0.158750317500635]}
ROWS
)"
  check "bad input: each row answered or refused as before, get_stats right after every row, drags let go" \
    test "$rows" = "$expected_rows"
  [ "$rows" = "$expected_rows" ] || diff -u <(echo "$expected_rows") <(echo "$rows") | sed 's/^/     /'
  panel_clicks="$(grep '^panel ' "$fake_log")"
  check "bad input: a double click on the panel maximises nothing, a right click opens no menu" \
    test "$panel_clicks" = $'panel double click: maximised=0 size=200x630\npanel right click: menu=0'
  [ -n "$panel_clicks" ] && sed 's/^/     /' <<<"$panel_clicks"

  # A runtime without non-client region support: the same drag, by the bridge script.
  rm -f "$fake_log"
  run_app TAPBURN_FAKE_WEBVIEW=full TAPBURN_FAKE_WEBVIEW_SETTINGS9=0 TAPBURN_FAKE_WEBVIEW_LOG="$fake_log_win"
  drag_fallback_on() {
    [ "$app_status" = 0 ] && grep -qFx 'script defines-tapburnHost=1 native-drag=false' "$fake_log" &&
      ! grep -q non-client "$fake_log"
  }
  check "older runtime: drag by the bridge script, no non-client setting" drag_fallback_on
  # The runtime's processes fail one after the other: each is reported on one line and
  # the page comes back: reloaded at once; after 1 s in a new controller of the same
  # environment (a renderer that stopped answering); a new browser after 2 s more.
  rm -f "$fake_log"
  run_app TAPBURN_FAKE_WEBVIEW=failures TAPBURN_FAKE_WEBVIEW_LOG="$fake_log_win"
  expected_err="O processo da página terminou: falhou; recarregando agora
O processo da página terminou: parou de responder; recarregando em 1 s
O processo do navegador terminou; recarregando em 2 s"
  check "process failures: one line each, with the pause before coming back" test "$app_err" = "$expected_err"
  check_sequence \
    "process failures: renderer reloaded, a new controller for the unresponsive one, then a new environment" \
    'process-failed|reload|close|create|controller|navigate https|posted|done' \
    's/ after-ms=.*//; s/"value":\[[0-9.e+-]*,[0-9.e+-]*,[0-9.e+-]*,[0-9.e+-]*\]/"value":FIGURES/' <<'LINES'
create mode=failures check-running-instance=1 runtime-type=0 options=none
controller parent="tapburn"
navigate https://tapburn.localhost/index.html
process-failed kind=3
process-failed kind=1
reload
process-failed kind=2
close
controller parent="tapburn"
navigate https://tapburn.localhost/index.html
process-failed kind=0
close
create mode=failures check-running-instance=1 runtime-type=0 options=none
controller parent="tapburn"
navigate https://tapburn.localhost/index.html
posted {"id":1,"ok":true,"value":FIGURES}
done
close
LINES
  waited() { sed -n "s/^$1 after-ms=//p" "$fake_log" | sed -n "${2}p"; }
  backoff_ok() { [ "$(waited navigate 1)" -ge 1000 ] && [ "$(waited navigate 2)" -ge 2000 ] && [ "$app_status" = 0 ]; }
  check "process failures: no coming back before the pause is over; the program ran on to exit 0" backoff_ok
  echo "     waited: reload $(waited reload 1) ms, new controller $(waited navigate 1) ms, new browser $(waited navigate 2) ms"

  # A page that stops calling, with no word from the runtime: minimised for 12 s its
  # silence means nothing (the view hidden); restored, after 10 s of silence it is
  # brought back in a new controller of the same environment, with the figures it had.
  rm -f "$fake_log"
  run_app TAPBURN_FAKE_WEBVIEW=hang TAPBURN_FAKE_WEBVIEW_LOG="$fake_log_win"
  # The page's lines only: Wine 10 may also count input that no low-level hook sees while
  # the window is minimised and restored, and the hook watch then says its own line.
  hung_line="O processo da página terminou: parou de responder; recarregando agora"
  page_err="$(grep '^O processo da página' <<<"$app_err")"
  check "hung page: one line, brought back at once" test "$page_err" = "$hung_line"
  [ "$page_err" = "$hung_line" ] || sed 's/^/     stderr: /' <<<"$app_err"
  check_sequence "hung page: hidden while minimised, then a new controller in the same environment, figures kept" \
    'visible|close|create|controller|navigate https|restore|first page|new page|done' \
    's/ after-ms=.*//; s/"value":\[3,0,[0-9.e+-]*,[0-9.e+-]*\]/"value":[3,0,FIGURES]/' <<'LINES'
create mode=hang check-running-instance=1 runtime-type=0 options=none
controller parent="tapburn"
navigate https://tapburn.localhost/index.html
first page: {"id":9999,"ok":true,"value":[3,0,FIGURES]}
visible 0
restore
visible 1
close
controller parent="tapburn"
navigate https://tapburn.localhost/index.html
new page: {"id":9999,"ok":true,"value":[3,0,FIGURES]}
done
close
LINES
  check "hung page: not brought back before 10 s of silence after the restore; exit 0" \
    test "$(waited navigate 1)" -ge 10000 -a "$app_status" = 0
  echo "     hung page: restored, brought back after $(waited navigate 1) ms"

  # The bridge script cannot be added: a start-up failure, the window already up.
  rm -f "$fake_log"
  run_app TAPBURN_FAKE_WEBVIEW=scriptfail TAPBURN_FAKE_WEBVIEW_LOG="$fake_log_win"
  no_page_without_bridge() { [ "$app_status" = 101 ] && ! grep -q '^navigate ' "$fake_log"; }
  check "bridge script refused: status 101, no page opened" no_page_without_bridge
  check "bridge script refused: stderr has the HRESULT" test "$app_err" = \
    "${prefix_msg}falha ao instalar a ponte da página: 0x80004005"

  # The documented loader beside the program: its entry point is used, for the installed
  # runtime, and no registration of the runtime is read (there is none here).
  unregister HKLM; unregister HKCU
  mkdir -p "$WINEPREFIX/drive_c/with-loader" && cp "$exe" "$tests/WebView2Loader.dll" "$WINEPREFIX/drive_c/with-loader/"
  rm -f "$fake_log"
  TAPBURN_FAKE_WEBVIEW=full TAPBURN_FAKE_WEBVIEW_LOG="$fake_log_win" timeout 60 "$wine" 'C:\with-loader\tapburn.exe' \
    2>"$build/app.err"
  app_status=$?
  through_the_loader() {
    ran_to_the_end && grep -qFx 'loader create mode=full browser-folder=(null) options=none' "$fake_log" &&
      ! grep -q '^create ' "$fake_log"
  }
  check "WebView2Loader.dll beside the program: its documented entry point, the page run to the end" \
    through_the_loader

  unregister HKCU

  # ------------------------------------------------------------------------------------
  # A start-up failure with no standard error (started from Explorer, a shortcut, at
  # sign-in) is shown in a message box with the same text; with one, only the line.
  unregister HKLM; unregister HKCU
  exe_win='Z:'"${exe//\//\\}"
  no_runtime_line="${prefix_msg}o Microsoft Edge WebView2 Runtime não está instalado; baixe-o em https://developer.microsoft.com/microsoft-edge/webview2/ e abra o tapburn de novo"
  box_out="$(timeout 120 "$wine" "$tests/dialog_probe.exe" none ok "$exe_win" 2>&1 | tr -d '\r')"
  expected_box="message-box title=tapburn text=$no_runtime_line"$'\n'"program-windows 0"$'\n'"exit 101"
  check "no standard error, no runtime: one message box with the line's text, then status 101" \
    test "$box_out" = "$expected_box"
  [ "$box_out" = "$expected_box" ] || sed 's/^/     /' <<<"$box_out"
  # A failure once the window is up (the environment refused; the bridge script refused,
  # the web view made): the window is gone before the box shows.
  register HKCU 'C:\fake-webview'
  for row in "fail:falha ao criar o ambiente do WebView2: 0x80070005" \
             "scriptfail:falha ao instalar a ponte da página: 0x80004005"; do
    box_out="$(TAPBURN_FAKE_WEBVIEW="${row%%:*}" timeout 120 "$wine" "$tests/dialog_probe.exe" none ok "$exe_win" \
      2>&1 | tr -d '\r')"
    expected_box="message-box title=tapburn text=${prefix_msg}${row#*:}"$'\n'"program-windows 0"$'\n'"exit 101"
    check "no standard error, $(cut -d: -f1 <<<"${row#*:}") with the window up: its window gone, one message box, status 101" \
      test "$box_out" = "$expected_box"
    [ "$box_out" = "$expected_box" ] || sed 's/^/     /' <<<"$box_out"
  done
  unregister HKCU
  rm -f "$build/box.err"
  box_out="$(timeout 120 "$wine" "$tests/dialog_probe.exe" 'Z:'"${build//\//\\}"'\box.err' ok "$exe_win" 2>&1 |
    tr -d '\r')"
  check "standard error redirected, no runtime: no dialog, the line, status 101" \
    test "$box_out"$'\n'"$(cat "$build/box.err" 2>/dev/null)" = "no dialog"$'\n'"exit 101"$'\n'"$no_runtime_line"
  [ "$box_out" = "no dialog"$'\n'"exit 101" ] || sed 's/^/     /' <<<"$box_out"

  # ------------------------------------------------------------------------------------
  # The installer.
  installer_started=$(now)
  app_data="$("$wine" cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')"
  unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
  install_dir="$local_app_data\\Programs\\tapburn"
  install_dir_unix="$(unix_path "$install_dir")"
  shortcut_unix="$(unix_path "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\tapburn.lnk")"
  profile_unix="$(unix_path "$local_app_data\\tapburn.orvanta.com")"
  uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\tapburn'
  run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
  clients_key='Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
  reg_value() {  # reg_value KEY NAME: the value's data, nothing if there is none
    "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -nE "s/^ {4}$2 {4}REG_[A-Z_]+ {4}//p"
  }
  # The runtime's detection, where Microsoft documents it: per machine (32-bit view) or
  # per user, a "pv" value other than empty or 0.0.0.0. Each row: the values set, then
  # what the installer shows first: the box saying where to get the runtime, or its wizard.
  pv() {  # pv HKLM|HKCU VERSION|empty|-   (-: no key at all)
    local key="$1\\SOFTWARE\\$clients_key" view=() data="$2"
    [ "$1" = HKLM ] && view=(/reg:32)
    [ "$data" = empty ] && data=""
    if [ "$data" = - ]; then "$wine" reg delete "$key" /f "${view[@]}" >/dev/null 2>&1 || true
    else "$wine" reg add "$key" /v pv /t REG_SZ /d "$data" /f "${view[@]}" >/dev/null 2>&1; fi
  }
  detection_rows=(  # per machine, per user, what shows first
    "- - box"
    "0.0.0.0 - box"
    "- empty box"
    "120.0.2210.91 - wizard"
    "- 120.0.2210.91 wizard"
    "0.0.0.0 120.0.2210.91 wizard"
  )
  for row in "${detection_rows[@]}"; do
    read -r machine user expected <<<"$row"
    pv HKLM "$machine"; pv HKCU "$user"
    timeout 120 "$wine" "$tests/dialog_probe.exe" none cancel "$setup" >"$build/probe.out" 2>&1
    probe_status=$?
    out="$(tr -d '\r' <"$build/probe.out")"
    if [ "$expected" = box ]; then
      shown() {
        grep -qE '^message-box title=Instalação do tapburn text=O tapburn precisa do Microsoft Edge WebView2 Runtime, que não foi encontrado neste computador\.' <<<"$out" &&
          grep -qF 'https://developer.microsoft.com/microsoft-edge/webview2/' <<<"$out" &&
          [ "$(grep -c '^message-box\|^dialog' <<<"$out")" = 1 ] && grep -qx 'exit 1' <<<"$out" &&
          [ ! -e "$install_dir_unix" ]
      }
      what="says where to get the runtime; cancelled, installs nothing"
    else
      shown() { [ "$(head -n1 <<<"$out")" = "dialog title=Instalação do tapburn" ]; }
      what="goes straight to its wizard"
    fi
    check "installer, runtime pv per machine '$machine', per user '$user': $what" shown
    shown || { sed 's/^/     /' <<<"$out"; echo "     probe status $probe_status (124: cut off by timeout)"; }
  done
  pv HKLM -; pv HKCU -

  # Everything below is compared with this: the prefix's files and registry.
  rm -rf "$profile_unix"  # the runs above kept a browser profile
  snapshot() {  # snapshot NAME: one line a file or folder of drive C:, a registry key or value
    (cd "$WINEPREFIX/drive_c" && find . | LC_ALL=C sort) >"$build/$1.files"
    for hive in HKCU HKLM; do
      "$wine" reg export "$hive" "$build/$1.$hive.reg" /y >/dev/null 2>&1
      iconv -f UTF-16 -t UTF-8 "$build/$1.$hive.reg" | tr -d '\r' |
        awk '/^\[/ { key = $0; print key; next } NF { print key " " $0 }'
    done | LC_ALL=C sort >"$build/$1.registry"
  }
  snapshot before-install
  uninstaller_running() {  # the uninstaller runs on from a copy of itself in %TEMP%
    local pid
    for pid in $(pgrep -f 'Un\.exe'); do
      { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
    done
    return 1
  }
  uninstall_quietly() {  # as Apps & Features does it: QuietUninstallString
    local command program
    command="$(reg_value "$uninstall_key" QuietUninstallString)"
    program="${command#\"}"; program="${program%\" /S}"
    [ "$command" = "\"$program\" /S" ] || return 1
    "$wine" "$program" /S || return 1
    for _ in $(seq 300); do uninstaller_running || return 0; sleep 0.1; done
    return 1
  }
  installed_as() {  # installed_as VERSION: the Apps & Features entry, value by value
    local expected actual
    expected="$(printf '%s\n' "DisplayName=tapburn" "DisplayVersion=$1" "Publisher=orvanta" \
      "DisplayIcon=$install_dir\\tapburn.exe,0" "InstallLocation=$install_dir" \
      "UninstallString=\"$install_dir\\uninstall.exe\"" "QuietUninstallString=\"$install_dir\\uninstall.exe\" /S" \
      "NoModify=0x1" "NoRepair=0x1")"
    actual="$(for name in DisplayName DisplayVersion Publisher DisplayIcon InstallLocation UninstallString \
                          QuietUninstallString NoModify NoRepair; do echo "$name=$(reg_value "$uninstall_key" "$name")"; done)"
    [ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual") | sed 's/^/     /'; return 1; }
    # EstimatedSize: the size of the folder's files in KiB.
    local bytes estimated
    bytes=$(find "$install_dir_unix" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
    estimated=$(( $(reg_value "$uninstall_key" EstimatedSize) ))
    [ "$estimated" -ge $((bytes / 1024)) ] && [ "$estimated" -le $(((bytes + 1023) / 1024)) ] ||
      { echo "     EstimatedSize $estimated KiB, the files $bytes bytes"; return 1; }
  }
  autostart() { reg_value "$run_key" tapburn; }
  shortcut_ok() {
    [ -f "$shortcut_unix" ] && strings -a "$shortcut_unix" | grep -qxF "$install_dir\\tapburn.exe" &&
      strings -a -el "$shortcut_unix" | grep -qF "Medidor de atividade"
  }

  # A first install, silent, with no runtime: it goes on without asking.
  started=$(now)
  "$wine" "$setup" /S; status=$?
  echo "     silent install: $(elapsed "$started") s"
  check "silent install: status 0, without the runtime too" test "$status" = 0
  check "installed: the program and the uninstaller, nothing else" \
    test "$(ls "$install_dir_unix" 2>/dev/null | tr '\n' ' ')" = "tapburn.exe uninstall.exe "
  check "installed: the program is the one built" cmp -s "$exe" "$install_dir_unix/tapburn.exe"
  check "installed: a Start-menu shortcut to it, with its description" shortcut_ok
  check "installed: Apps & Features entry (name, version, publisher, icon, folder, uninstall commands, size)" \
    installed_as "$version"
  check "installed: no start at sign-in unless asked" test -z "$(autostart)"

  # The installed program, with the fake runtime, answers get_stats.
  register HKCU 'C:\fake-webview'
  rm -f "$fake_log"
  TAPBURN_FAKE_WEBVIEW=full TAPBURN_FAKE_WEBVIEW_LOG="$fake_log_win" timeout 60 "$wine" "$install_dir\\tapburn.exe" \
    2>"$build/app.err"
  app_status=$?
  installed_answers() {
    [ "$app_status" = 0 ] && grep -qE '^posted \{"id":1,"ok":true,"value":\[[0-9]+,[0-9]+,[0-9.e+-]+,[0-9.e+-]+\]\}$' "$fake_log"
  }
  check "the installed program answers get_stats (fake runtime)" installed_answers
  check "the web view kept its profile in %LOCALAPPDATA%\\tapburn.orvanta.com" \
    test -f "$profile_unix/EBWebView/Default/Preferences"
  unregister HKCU

  # Uninstall: everything goes, the web view's profile included.
  started=$(now)
  check "silent uninstall (QuietUninstallString) runs to its end" uninstall_quietly
  echo "     silent uninstall: $(elapsed "$started") s"
  nothing_installed() {
    [ ! -e "$install_dir_unix" ] && [ ! -e "$shortcut_unix" ] && [ ! -e "$profile_unix" ] &&
      ! "$wine" reg query "$uninstall_key" >/dev/null 2>&1 && [ -z "$(autostart)" ]
  }
  check "uninstalled: no program folder, shortcut, profile, Apps & Features entry or sign-in entry" nothing_installed

  # The installed program in the background, with the fake runtime, until its web view
  # is being made; its process in $app_pid.
  start_installed() {
    register HKCU 'C:\fake-webview'
    rm -f "$fake_log"
    TAPBURN_FAKE_WEBVIEW=hold TAPBURN_FAKE_WEBVIEW_LOG="$fake_log_win" timeout 60 "$wine" "$install_dir\\tapburn.exe" \
      2>"$build/app.err" &
    app_pid=$!
    for _ in $(seq 200); do grep -q '^create ' "$fake_log" 2>/dev/null && break; sleep 0.1; done
  }

  # An older release, asked to start at sign-in; then this one over it, silently, while
  # the older program runs: it is closed, replaced, and still starts at sign-in.
  "$wine" "$older_setup" /S /AUTOSTART; status=$?
  check "older release installed with /AUTOSTART: starts at sign-in" \
    test "$status:$(autostart)" = "0:\"$install_dir\\tapburn.exe\""
  start_installed
  started=$(now)
  "$wine" "$setup" /S; status=$?
  echo "     silent upgrade (closing the running program): $(elapsed "$started") s"
  wait "$app_pid"; app_status=$?
  unregister HKCU
  check "upgrade: status 0; the running older program was closed (status 0)" test "$status:$app_status" = 0:0
  check "upgrade: the program replaced in place" cmp -s "$exe" "$install_dir_unix/tapburn.exe"
  check "upgrade: the entry shows the new version" installed_as "$version"
  check "upgrade: still starts at sign-in" test "$(autostart)" = "\"$install_dir\\tapburn.exe\""
  check "upgrade: one Apps & Features entry" \
    test "$("$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | tr -d '\r' |
            grep -c '\\Uninstall\\')" = 1
  "$wine" "$setup" /S /NOAUTOSTART; status=$?
  check "reinstalled with /NOAUTOSTART: no longer starts at sign-in" test "$status:$(autostart)" = 0:

  # Uninstalled once more, while the program runs: it is closed first. Then the prefix is
  # as it was before the first install, but for what NSIS and Wine themselves add. The
  # uninstaller's copy of itself in %TEMP% goes at the next restart (wineboot -r here);
  # Wine leaves its emptied folder. A fresh prefix has no HKCU ...\Uninstall key, which
  # Windows always has: the installer made it and it stays. Wine keeps its own settings
  # under HKCU\Software\Wine, and its session has volatile keys that change with the
  # run's timing, not with what the run does: every start of Wine's desktop process adds
  # a Control\Video\{GUID} of its own ("GraphicsDriver"="winex11.drv"), and every start of
  # a service moves ServiceCurrent, and every boot of the prefix (wineboot -r below) writes
  # each processor's clock as measured then ("~MHz"), which moves with the machine's load.
  # The desktop process ends about a second after the last
  # Wine program before it, so a loaded machine, which leaves such pauses between the steps
  # below, restarts it more.
  start_installed
  uninstall_quietly; status=$?
  wait "$app_pid"; app_status=$?
  unregister HKCU
  check "uninstall while the program runs: it is closed (status 0), the uninstall runs to its end" \
    test "$status:$app_status" = 0:0
  "$wine" wineboot -r >/dev/null 2>&1
  snapshot after-uninstall
  left="$( { LC_ALL=C comm -13 "$build/before-install.files" "$build/after-uninstall.files" | sed 's/^/file added: /'
             LC_ALL=C comm -23 "$build/before-install.files" "$build/after-uninstall.files" | sed 's/^/file removed: /'
             LC_ALL=C comm -13 "$build/before-install.registry" "$build/after-uninstall.registry" | sed 's/^/registry added: /'
             LC_ALL=C comm -23 "$build/before-install.registry" "$build/after-uninstall.registry" | sed 's/^/registry removed: /'
           } | grep -vE '^file added: \./users/[^/]+/Temp/~nsu[0-9]*\.tmp$' |
               grep -vxF 'registry added: [HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall]' |
               grep -vE '^registry (added|removed): \[HKEY_CURRENT_USER\\Software\\Wine(\\|\])' |
               grep -vE '^registry (added|removed): \[HKEY_LOCAL_MACHINE\\System\\(ControlSet001|CurrentControlSet)\\Control\\(Video\\\{|ServiceCurrent\])' |
               grep -vE '^registry (added|removed): \[HKEY_LOCAL_MACHINE\\Hardware\\Description\\System\\CentralProcessor\\[0-9]+\] "~MHz"=' )"
  check "uninstalled: nothing left in the prefix's files or registry (but for NSIS's and Wine's own)" test -z "$left"
  [ -z "$left" ] || sed 's/^/     /' <<<"$left"
  echo "     installer tests: $(elapsed "$installer_started") s"

  # Figures: the hook procedures' cost under Wine.
  timeout 300 "$wine" "$tests/hook_bench.exe" --benchmark_min_time=0.2 2>/dev/null |
    grep -E '^BM_' | awk '{ printf "     %-28s %8s %s\n", $1, $2, $3 }' >"$build/bench.txt"
  exit 0
fi

# ---------------------------------------------------------------------------------------
# Build, figures, checks from Linux, then the display phase.
# ---------------------------------------------------------------------------------------
cd "$root"
mkdir -p "$build"
: >"$results"
rm -f "$build/bench.txt"
export CI="${CI:-}"

started=$(now)
if ! "$root/cmake/fetch-sources.sh" brotli benchmark; then
  echo "FAIL fetching Debian source packages"; echo "0 passed, 1 failed"; exit 1
fi
build_kind=$([ -f "$build/CMakeCache.txt" ] && echo incremental || echo "from scratch")
build_started=$(now)
if ! { cmake --preset windows >"$build/configure.log" 2>&1 &&
       cmake --build --preset windows -j"$(nproc)" >"$build/build.log" 2>&1; }; then
  tail -n 40 "$build/configure.log" "$build/build.log" 2>/dev/null
  echo "FAIL cross build"; echo "0 passed, 1 failed"; exit 1
fi
build_time=$(elapsed "$build_started")
warnings=$(grep -c 'warning:' "$build/build.log" || true)
check "cross build has no compiler warnings" test "$warnings" = 0
[ "$warnings" = 0 ] || grep 'warning:' "$build/build.log" | head -n 10

# One self-contained executable: system DLLs only.
imports="$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')"
echo "     imports: $imports"
extra="$(tr ' ' '\n' <<<"$imports" | grep -vxE 'kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|shlwapi.dll|ole32.dll|dwmapi.dll|msvcrt.dll|' || true)"
check "tapburn.exe imports only system DLLs" test -z "$extra"
exe_size=$(stat -c %s "$exe")

# Resources, read back from the executable.
rc="$(x86_64-w64-mingw32-windres -i "$exe" -O rc 2>/dev/null)"
version_ok=true
for line in 'FILEVERSION 1, 0, 0, 0' 'PRODUCTVERSION 1, 0, 0, 0' 'FILETYPE 0x1' \
            'VALUE "ProductName", "tapburn"' 'VALUE "FileDescription", "tapburn"' \
            'VALUE "CompanyName", "orvanta"' 'VALUE "FileVersion", "0.1.0"' 'VALUE "ProductVersion", "0.1.0"'; do
  grep -qF -- "$line" <<<"$rc" || { version_ok=false; echo "     version resource lacks: $line"; }
done
check "version resource: five strings, fixed versions 1.0.0.0, application" $version_ok

listing="$(wrestool -l "$exe")"
group_icons="$(grep -c 'type=group_icon' <<<"$listing")"
icons_ok=false
if [ "$group_icons" = 1 ] && grep -q -- '--type=14 --name=32512 ' <<<"$listing"; then
  icons="$(for name in $(sed -n 's/^--type=3 --name=\([0-9]*\) .*/\1/p' <<<"$listing"); do
      wrestool -x --raw --type=3 --name="$name" "$exe" | python3 -c '
import struct, sys
data = sys.stdin.buffer.read()
if data[:8] == b"\x89PNG\r\n\x1a\n":
    print("png", struct.unpack(">I", data[16:20])[0])
else:
    size, width, height, planes, bits = struct.unpack("<IiiHH", data[:16])
    print("bmp%d" % bits, width)'
    done | sort -k2 -n | tr '\n' ' ')"
  echo "     icon group 32512: $icons"
  [ "$icons" = "bmp32 16 bmp32 24 bmp32 32 bmp32 48 bmp32 64 bmp32 72 bmp32 96 bmp32 128 png 256 " ] && icons_ok=true
  wrestool -x --type=group_icon --name=32512 "$exe" >"$build/group.ico" && icotool -l "$build/group.ico" >/dev/null ||
    icons_ok=false
fi
check "icon group 32512: 16-128 as 32-bit bitmaps, 256 as PNG" $icons_ok

manifest="$(wrestool -x --raw --type=24 --name=1 "$exe")"
manifest_ok() {
  [ "$(grep -c '<dependency>' <<<"$manifest")" = 1 ] &&
    grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifest" &&
    ! grep -qiE 'dpiAware|requestedExecutionLevel|trustInfo|compatibility' <<<"$manifest"
}
check "manifest: only the Common-Controls 6.0.0.0 dependency" manifest_ok
check "exactly one manifest resource" test "$(grep -c -- '--type=24 ' <<<"$listing")" = 1

# The installer: built next to the program, for x64 only; and the older release's.
setup_format="$(x86_64-w64-mingw32-objdump -f "$setup" 2>/dev/null | sed -n 's/.*file format //p')"
check "tapburn-setup-$version.exe built next to the program, a 64-bit program" test "$setup_format" = pei-x86-64
setup_size=$(stat -c %s "$setup" 2>/dev/null || echo 0)
mkdir -p "$older" && cp "$exe" "$older/tapburn.exe" && printf 'an older build' >>"$older/tapburn.exe"
makensis -V1 -WX -DVERSION=0.0.1 -DPROGRAM="$older/tapburn.exe" -DICON="$root/config/icons/tapburn.ico" \
  -DOUTFILE="$older_setup" "$root/packaging/windows/tapburn.nsi" >"$older/makensis.log" 2>&1 ||
  { record FAIL "installer of the older release"; cat "$older/makensis.log"; }

wine_started=$(now)
# A private X server on a display number it finds free itself (-displayfd): two runs at
# once, even in separate /tmp folders, never take the same one.
display_file="$build/xvfb.display"
rm -f "$display_file"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$display_file" 2>"$build/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do grep -q . "$display_file" 2>/dev/null && break; sleep 0.05; done
if grep -q . "$display_file" 2>/dev/null; then
  DISPLAY=":$(head -n1 "$display_file")" "$0" --under-display
  display_status=$?
else
  echo "     Xvfb did not start: $(tail -n 3 "$build/xvfb.log")"
  display_status=1
fi
kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null
[ $display_status = 0 ] || record FAIL "display phase ended with status $display_status"
wine_time=$(elapsed "$wine_started")

echo
echo "Figures"
echo "     tapburn.exe: $exe_size bytes ($(awk -v s="$exe_size" 'BEGIN { printf "%.2f", s / 1048576 }') MiB, target <= 1.5 MiB, assets included)"
echo "     tapburn-setup-$version.exe: $setup_size bytes"
echo "     cross build ($build_kind, configure + build, $(nproc) jobs): $build_time s"
echo "     Wine tests (fresh prefix, all tests, benchmark): $wine_time s"
echo "     whole run: $(elapsed "$started") s"
echo "     hook callback cost under Wine (Deliver = the program's work; Proc adds CallNextHookEx):"
cat "$build/bench.txt" 2>/dev/null

passed=$(grep -c '^PASS ' "$results" || true)
failed=$(grep -c '^FAIL ' "$results" || true)
echo
echo "$passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
