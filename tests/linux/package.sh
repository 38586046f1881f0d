#!/bin/bash
# The Debian package, built and checked as a user would get it:
#   1. builds the `package` preset (the program alone, optimised) and the .deb with cpack;
#   2. lintian at its default level: any error or warning fails, unless it is explained
#      in `explained` below;
#   3. validates the AppStream metadata (appstreamcli validate, and validate-tree on the
#      package's files), both desktop entries (desktop-file-validate) and the manual page;
#   4. installs the package on this machine with apt-get (as root, or through sudo),
#      starts the installed program the way its desktop entries do on a fresh Xvfb and
#      reads its panel, and on a Wayland session (weston headless) where it counts fake
#      devices through the installed counting service, with fake_seat and fake_logind
#      built in build/dev (test_installed.py);
#   5. purges the package and checks that it left nothing: none of its files, and no new
#      file or folder under /usr, /etc, /opt or /var/lib/systemd that no installed
#      package owns.
# The counting service in it is checked for: its units and program where systemd looks,
# no udev rule, the service's exposure by `systemd-analyze security` (at most 1.5), the
# socket enabled by the maintainer scripts once installed, `systemd-analyze verify`
# silent on the installed units, the installed service started by a connection to the
# installed socket's path (systemd-socket-activate stands in for systemd, which is not
# process 1 here), and the enabling's links and records gone after the purge.
#
#   tests/linux/package.sh      (builds in build/package)
#
# Needs Debian's lintian, appstream, desktop-file-utils, man-db, systemd (systemd-analyze,
# systemd-socket-activate) and what the end-to-end tests need. Prints "N passed, M failed".
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build/package"
python=/usr/bin/python3
export PYTHONDONTWRITEBYTECODE=1

# lintian tags (errors and warnings) that this package may carry, each with the reason.
declare -A explained=(
  [appstream-metadata-validation-failed]="lintian relays appstreamcli validate-tree's warnings, each explained below or failed on there"
)
# AppStream warnings the metadata may carry, each with the reason; errors never.
declare -A appstream_explained=(
  [url-homepage-missing]="tapburn has no web site to name; AppStream 1.0 (Debian 13) warns without one, 0.16 (Debian 12) does not"
)
# Files that the system's own triggers make for every package's icons and desktop entries
# (gtk-update-icon-cache, update-desktop-database): a machine without any until now
# keeps them once this package has come and gone.
system_indexes=(/usr/share/icons/hicolor/icon-theme.cache /usr/share/applications/mimeinfo.cache)

# shellcheck source=checks.sh
. "$here/checks.sh"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo -n)
apt_get() { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=600 "$@" </dev/null; }
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' tapburn 2>/dev/null)" = installed ]; }

missing=()
for tool in lintian appstreamcli desktop-file-validate man Xvfb xdotool cmake cpack systemd-analyze \
    systemd-socket-activate; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "the package checks cannot run, missing: ${missing[*]}" >&2
  exit 2
fi

# 1. Build.
started=$SECONDS
cd "$root"
if ! { cmake --preset package >"$build.configure.log" 2>&1 &&
       cmake --build --preset package -j"$(nproc)" >"$build.build.log" 2>&1 &&
       (cd "$build" && rm -f tapburn_*.deb && cpack -G DEB) >"$build.cpack.log" 2>&1; }; then
  tail -n 30 "$build.configure.log" "$build.build.log" "$build.cpack.log" 2>/dev/null
  failed=$((failed + 1)); echo "FAIL build the package"; finish
fi
deb="$(ls "$build"/tapburn_*.deb)"
# fake_seat and fake_logind, from the dev preset's tree: the fake devices the installed
# service reads, and the logind that puts this user in front of the seat.
tools="$root/build/dev"
if ! { cmake --preset dev >"$build.tools.log" 2>&1 &&
       cmake --build --preset dev --target fake_seat fake_logind -j4 >>"$build.tools.log" 2>&1; }; then
  tail -n 30 "$build.tools.log"
  failed=$((failed + 1)); echo "FAIL build fake_seat and fake_logind (build/dev)"; finish
fi
echo "     built $(basename "$deb") ($(stat -c %s "$deb") bytes) in $((SECONDS - started)) s"
check "build: no compiler warnings" test "$(grep -c 'warning:' "$build.build.log")" = 0

# 2. lintian.
lintian_out="$(lintian "$deb" 2>/dev/null)"
lintian_status=$?
echo "     lintian $(lintian --version | awk '{ print $2 }'): ${lintian_out:-no errors, no warnings}"
unexplained="$(grep -E '^[EW]: ' <<<"$lintian_out" | while read -r _ _ tag _; do
  [ -n "${explained[$tag]+set}" ] || echo "$tag"; done)"
check "lintian: no error or warning left unexplained" test -z "$unexplained" -a "$lintian_status" -le 1
for tag in "${!explained[@]}"; do
  grep -q " $tag" <<<"$lintian_out" && echo "     $tag: ${explained[$tag]}"
done

# 3. Metadata, entries and manual page, from the package's own files.
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
metainfo="$tree/usr/share/metainfo/com.orvanta.tapburn.metainfo.xml"
# appstreamcli exits 0, or 3 when it found warnings; a pass is no error and no warning
# left unexplained.
appstream_passes() {  # appstream_passes STATUS OUTPUT
  local tag unexplained=""
  [ "$1" = 0 ] || [ "$1" = 3 ] || return 1
  grep -qE '^ *E: ' <<<"$2" && return 1
  for tag in $(awk '$1 == "W:" { print $3 }' <<<"$2"); do
    [ -n "${appstream_explained[$tag]+set}" ] || unexplained+=" $tag"
  done
  [ -z "$unexplained" ]
}
explain_appstream() {
  local tag
  for tag in "${!appstream_explained[@]}"; do
    grep -qE "^ *W: .* $tag\b" <<<"$1" && echo "     $tag: ${appstream_explained[$tag]}"
  done
}
appstream_out="$(appstreamcli validate --no-net "$metainfo" 2>&1)"; status=$?
check "metainfo: appstreamcli validate --no-net passes" appstream_passes $status "$appstream_out"
sed 's/^/     /' <<<"$appstream_out"
explain_appstream "$appstream_out"
tree_out="$(appstreamcli validate-tree --no-net "$tree" 2>&1)"; status=$?
check "package files: appstreamcli validate-tree --no-net passes (metainfo, desktop entry, icon)" \
  appstream_passes $status "$tree_out"
appstream_passes $status "$tree_out" || sed 's/^/     /' <<<"$tree_out"
for entry in usr/share/applications/tapburn.desktop usr/share/tapburn/tapburn-autostart.desktop; do
  out="$(desktop-file-validate "$tree/$entry" 2>&1)"
  check "desktop-file-validate: /$entry" test -z "$out"
  [ -z "$out" ] || sed 's/^/     /' <<<"$out"
done
man_warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$tree/usr/share/man/man1/tapburn.1.gz" 2>&1 >/dev/null)"
check "manual page: formats without warnings" test -z "$man_warnings"
[ -z "$man_warnings" ] || sed 's/^/     /' <<<"$man_warnings"

# The counting service: where systemd finds it, and how much of the system it can reach.
socket_unit=/usr/lib/systemd/system/tapburn-inputd.socket
service_unit=/usr/lib/systemd/system/tapburn-inputd.service
service_program=/usr/libexec/tapburn/tapburn-inputd
wants_link=/etc/systemd/system/sockets.target.wants/tapburn-inputd.socket
check "package files: both units under /usr/lib/systemd/system, the service's program under /usr/libexec/tapburn" \
  test -f "$tree$socket_unit" -a -f "$tree$service_unit" -a -x "$tree$service_program"
rules="$(cd "$tree" && find . -name '*.rules')"
check "package files: no udev rule (the service reads the devices, no user is let at them)" test -z "$rules"
[ -z "$rules" ] || sed 's/^/     /' <<<"$rules"
security_out="$(systemd-analyze security --offline=yes --root="$tree" tapburn-inputd.service 2>&1)"
exposure="$(sed -n 's/.*Overall exposure level for tapburn-inputd.service: \([0-9.]*\).*/\1/p' <<<"$security_out")"
echo "     systemd-analyze security --offline=yes ($(systemd-analyze --version | awk 'NR == 1 { print $1, $2 }')):" \
  "exposure ${exposure:-not given}; what counts:"
grep '✗' <<<"$security_out" | awk '{ printf "       %s %s\n", $NF, $2 }'
check "the service's exposure by systemd-analyze security is at most 1.5" \
  awk -v e="$exposure" 'BEGIN { exit !(e != "" && e + 0 <= 1.5) }'
[ -n "$exposure" ] || sed 's/^/     /' <<<"$security_out"

# 4. Install, as a user would; refuse to touch a tapburn installed before. Runs of this
# test on one machine (developers sharing it) take turns from here to the purge.
lock=/tmp/tapburn-package-test.lock
(umask 000 && : >>"$lock") 2>/dev/null
if ! { exec 9>>"$lock" && flock -w 900 9; }; then
  failed=$((failed + 1)); echo "FAIL could not take $lock: another run held it for 15 minutes, or it cannot be opened"; finish
fi
if installed; then
  failed=$((failed + 1))
  echo "FAIL a tapburn package is already installed here: the test installs and purges its own, remove that one first"
  finish
fi
snapshot() { find /usr /etc /opt /var/lib/systemd -xdev 2>/dev/null | LC_ALL=C sort; }
before="$(mktemp)"; after="$(mktemp)"
trap 'rm -rf "$tree" "$before" "$after"; installed && apt_get purge tapburn >/dev/null 2>&1' EXIT
snapshot >"$before"
started=$SECONDS
apt_get install "$deb" >"$build.install.log" 2>&1
check "apt-get install ./$(basename "$deb")" installed
installed || tail -n 20 "$build.install.log"
echo "     installed in $((SECONDS - started)) s"
check "installed: the manual page is found by man" test "$(man -w tapburn 2>/dev/null)" = /usr/share/man/man1/tapburn.1.gz
package_files="$(dpkg -L tapburn)"

if installed; then
  # Enabled as the maintainer scripts do it whether or not systemd runs: the socket
  # pulled in by sockets.target, the service started by the socket alone.
  check "installed: the socket enabled (sockets.target.wants), the service static" \
    test "$(readlink -f "$wants_link")" = "$(readlink -f "$socket_unit")" \
      -a "$(systemctl is-enabled tapburn-inputd.socket 2>&1)" = enabled \
      -a "$(systemctl is-enabled tapburn-inputd.service 2>&1)" = static
  verify_err="$(systemd-analyze verify tapburn-inputd.socket tapburn-inputd.service 2>&1 >/dev/null)"
  check "installed: systemd-analyze verify on both units prints nothing on standard error" test -z "$verify_err"
  [ -z "$verify_err" ] || sed 's/^/     /' <<<"$verify_err"
  activation_log="$(cd "$here" && timeout --kill-after=10 60 "$python" test_installed.py --build "$build" installed_service_started_by_its_socket 2>&1 </dev/null)"
  status=$?
  check "installed: a connection to the socket unit's path starts the installed service" test $status = 0
  sed 's/^/     /' <<<"$activation_log"
  served_log="$(cd "$here" && timeout --kill-after=10 120 "$python" test_installed.py --build "$tools" \
    installed_program_counts_through_the_installed_service_on_wayland 2>&1 </dev/null)"
  status=$?
  check "installed: the program on a Wayland session counts fake devices through the installed service" \
    test $status = 0
  sed 's/^/     /' <<<"$served_log"
fi

if installed; then
  panel_log="$(cd "$here" && timeout --kill-after=10 120 "$python" test_installed.py --build "$build" installed_program_answers 2>&1 </dev/null)"
  status=$?
  check "the installed program, started as its entries start it, draws its panel and counts input" test $status = 0
  sed 's/^/     /' <<<"$panel_log"
fi

# 5. Purge: nothing of it stays.
apt_get purge tapburn >"$build.purge.log" 2>&1
check "apt-get purge tapburn" test "$(dpkg-query -W -f='${db:Status-Status}' tapburn 2>/dev/null)" != installed
snapshot >"$after"
left_files="$(while read -r path; do
  [ -f "$path" ] || [ -L "$path" ] && echo "$path"
done <<<"$package_files")"
check "purged: none of the package's files is left" test -z "$left_files"
[ -z "$left_files" ] || sed 's/^/     /' <<<"$left_files"
# New paths that no package owns (another package installed meanwhile owns its own).
unowned="$(LC_ALL=C comm -13 "$before" "$after" | grep -vxF -f <(printf '%s\n' "${system_indexes[@]}") |
  while read -r path; do dpkg -S "$path" >/dev/null 2>&1 || echo "$path"; done)"
check "purged: nothing new under /usr, /etc, /opt or /var/lib/systemd that no package owns" test -z "$unowned"
[ -z "$unowned" ] || sed 's/^/     /' <<<"$unowned"
# Both remain if the package is only removed: a purge takes them.
enabling_left="$( { ls -d "$wants_link" 2>/dev/null
  find /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked \
    -name 'tapburn-inputd.*' 2>/dev/null; } )"
check "purged: the socket's enabling link and deb-systemd-helper's records of it are gone" test -z "$enabling_left"
[ -z "$enabling_left" ] || sed 's/^/     /' <<<"$enabling_left"
finish
