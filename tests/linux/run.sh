#!/bin/bash
# Runs every Linux end-to-end test, each on an Xvfb of its own, and prints a summary.
#
#   tests/linux/run.sh [BUILD_DIR]      (default: build/dev)
#
# Needs the build's tapburn, tapburn_accelerated, tapburn_xtest_driver and fake_seat
# (a build with tests on, as the dev preset does) and Debian's xvfb, xdotool, x11-utils,
# imagemagick, xcompmgr, strace, python3-gi (the inspector's messages are GVariants),
# x11-xserver-utils (xset, xrandr), for screens that change tigervnc-standalone-server
# (Xvnc) and openbox, and for the Wayland session weston, xwayland, dbus and iproute2
# (ss). Set TAPBURN_E2E_ARTIFACTS to a folder to keep the screenshot of the panel.
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build/dev}" 2>/dev/null && pwd)" || { echo "no build folder: ${1:-$root/build/dev}" >&2; exit 2; }
python=/usr/bin/python3  # Debian's, which has python3-gi
export PYTHONDONTWRITEBYTECODE=1

missing=()
for tool in Xvfb Xvnc openbox xrandr xdotool xwininfo xprop xset import convert xcompmgr weston Xwayland dbus-daemon \
            strace ss "$python"; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
"$python" -c "import gi" 2>/dev/null || missing+=("python3-gi")
for binary in src/linux/tapburn src/linux/tapburn_accelerated tests/linux/tapburn_xtest_driver \
              tests/linux/fakes/fake_seat; do
  [ -x "$build/$binary" ] || missing+=("$build/$binary")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "end-to-end tests cannot run, missing: ${missing[*]}" >&2
  exit 2
fi

passed=0
failed=0
failures=()
evidence=()  # per failure: its FAIL line and what the harness kept
started=$SECONDS
for module in test_window test_input test_page test_bridge_input test_privacy test_lifecycle test_recovery test_wayland; do
  cases=$("$python" "$here/$module.py" --list) || { failures+=("$module (cannot list)"); evidence+=(""); failed=$((failed + 1)); continue; }
  for name in $cases; do
    log=$(cd "$here" && timeout --kill-after=10 180 "$python" "$module.py" --build "$build" "$name" 2>&1 </dev/null)
    status=$?
    if [ $status -eq 0 ]; then
      passed=$((passed + 1))
      echo "PASS $module.$name ${log##*(}" | sed 's/)$//;s/ \([0-9.]* s\)$/ (\1)/'
      grep -v "^ok " <<<"$log" | sed 's/^/     /'
    else
      failed=$((failed + 1))
      failures+=("$module.$name")
      echo "FAIL $module.$name (exit $status)"
      sed 's/^/     /' <<<"$log"
      kept="$(grep -E '^(FAIL |evidence: )' <<<"$log")"
      [ $status -eq 124 ] && kept="timed out after 180 s"$'\n'"$(tail -n 5 <<<"$log")"
      evidence+=("$kept")
    fi
  done
done

echo
echo "Linux end-to-end tests, $((SECONDS - started)) s"
for i in "${!failures[@]}"; do
  echo "  failed: ${failures[$i]}"
  sed 's/^/    /' <<<"${evidence[$i]}"
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
