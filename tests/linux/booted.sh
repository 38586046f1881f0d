#!/usr/bin/env bash
# The Debian package under a real systemd: a root of Debian 12 (systemd 252) and one of
# Debian 13 (systemd 257), each booted with systemd-nspawn with systemd as its process 1,
# journald, logind and the system bus, once with dbus-daemon (Debian's default) and once
# with dbus-broker; the four boots run at once. In each, through the installed socket and
# the real logind:
#   - the .deb installs with apt-get as a user installs it (the container has no network:
#     everything it needs is in the cached root) and its socket is listening;
#   - the user whose local session is active on seat0 is accepted and stays served; a
#     user without a session and `nobody` are refused NoSession; a user whose session is
#     on the seat but not in front is refused NotInFront;
#   - once `loginctl activate` puts the second user's session in front, the first user's
#     new connections are refused NotInFront and the second user is served;
#   - the service's exposure by `systemd-analyze security` (printed, at most 1.5);
#   - an upgrade (the same package with a higher version) restarts the socket and the
#     service, a remove stops both, and a purge leaves none of the package's files,
#     no enabling link and no /run/tapburn.
# The .debs are those the package suites left: build/package (built on this machine,
# Debian 12) and build/debian-13/src/build/package (built in the suite "debian 13"'s root).
#
# The roots are made once with debootstrap from this machine's own archives, under
# /var/cache/tapburn/booted-12 and booted-13 (TAPBURN_ROOTS), and refreshed when what they
# must hold changes: systemd, udev, dbus, dbus-broker, PAM's logind module and what the
# .deb depends on and recommends. Each boot runs on an overlay of its own (under
# build/booted), so the cached roots stay as made. Only a machine's first run downloads.
#
#   tests/linux/booted.sh [12] [13]     (as root, or through sudo without a password; both
#                                       releases unless some are named)
#
# Needs systemd-nspawn (systemd-container), debootstrap, util-linux's nsenter, and the
# protocol client inputd_client (built here in build/dev). Prints a PASS or FAIL line per
# check, the evidence of a failed boot (the service's journal, the sessions, the client's
# lines), then "N passed, M failed".
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
# shellcheck source=../debian-root.sh
. "$repo/tests/debian-root.sh"
work="$repo/build/booted"
declare -A suite_of=([12]=bookworm [13]=trixie)
declare -A deb_dir_of=([12]="$repo/build/package" [13]="$repo/build/debian-13/src/build/package")
# What every root holds beyond its minbase and the package's own dependencies.
system_packages=(systemd udev dbus dbus-broker libpam-systemd login passwd util-linux)
boot_timeout=90

# shellcheck source=checks.sh
. "$here/checks.sh"

if [ "$(id -u)" -ne 0 ]; then
  exec sudo -n --preserve-env=CI,TAPBURN_ROOTS "$0" "$@" ||
    { echo "booted: needs root for debootstrap, mounts and systemd-nspawn (or sudo without a password)" >&2; exit 2; }
fi
for tool in debootstrap systemd-nspawn nsenter chroot flock dpkg-deb cmake; do
  command -v "$tool" >/dev/null || { echo "booted: missing $tool (scripts/setup.sh test)" >&2; exit 2; }
done
debian_archives booted || exit 2
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(12 13)

# The protocol client, run inside both roots.
client="$repo/build/dev/tests/linux/inputd/inputd_client"
if ! { cmake --preset dev >"$work.client.log" 2>&1 &&
       cmake --build --preset dev --target inputd_client -j4 >>"$work.client.log" 2>&1; }; then
  tail -n 30 "$work.client.log"
  failed=$((failed + 1)); echo "FAIL build inputd_client (build/dev)"; finish
fi

# The package's own dependencies and recommendations, by name (first of alternatives).
package_needs() {
  dpkg-deb -f "$1" Depends Recommends | sed 's/^[A-Za-z]*: //' | tr ',' '\n' |
    sed 's/|.*//; s/(.*)//; s/[[:space:]]//g' | grep . | sort -u
}

# Made once, then refreshed when the archives or what the root must hold change; it then
# holds its base and exactly those packages, upgraded. Output goes to the root's log.
prepare_root() {  # prepare_root RELEASE DEB
  local release=$1 deb=$2 dir="$roots/booted-$1" wanted key
  make_root "$dir" "${suite_of[$release]}" "$roots/booted-$release.debootstrap.log" || return 1
  wanted="$(printf '%s\n' "${system_packages[@]}"; package_needs "$deb")"
  key="$(printf 'mirror %s\nsecurity %s\n%s\n' "$mirror" "$security" "$wanted")"
  [ "$key" = "$(cat "$dir/etc/tapburn/refreshed-for" 2>/dev/null)" ] && return 0
  echo "debian $release: refreshing the root's packages"
  cp -L /etc/resolv.conf "$dir/etc/resolv.conf" &&
    apt_in_root "$dir" update &&
    apt_in_root "$dir" full-upgrade &&
    # shellcheck disable=SC2046  # names
    apt_in_root "$dir" install --no-install-recommends $wanted &&
    in_root "$dir" apt-mark auto $(in_root "$dir" apt-mark showmanual) >/dev/null &&
    in_root "$dir" apt-mark manual $(cat "$dir/etc/tapburn/base-packages") $wanted >/dev/null &&
    apt_in_root "$dir" autoremove --purge &&
    # dbus-daemon is the system bus, as Debian installs it; a boot may switch to dbus-broker.
    rm -f "$dir/etc/systemd/system/dbus.service" &&
    apt_in_root "$dir" clean &&
    printf '%s\n' "$key" >"$dir/etc/tapburn/refreshed-for"
}

# --- One boot: a release, a system bus -------------------------------------------------

# Runs in a subshell of its own, output to its log; cleans up after itself however it ends.
boot_case() {  # boot_case RELEASE BUS DEB UPGRADE_DEB
  # (Not local: the cleanup at the subshell's exit needs them.)
  release=$1 bus=$2 deb=$3 upgrade=$4
  name="debian $release, $bus" scratch="$work/$release-$bus"
  nspawn="" leader="" root="$scratch/root"
  passed=0 failed=0

  powered_off() {  # powered_off [--force]: asks for a poweroff, true if it came within 20 s
    [ -z "$leader" ] || inside systemctl poweroff --no-block "$@" >/dev/null 2>&1
    timeout 20 tail --pid="$nspawn" -f /dev/null
  }
  cleanup() {
    if [ -n "$nspawn" ] && kill -0 "$nspawn" 2>/dev/null; then
      # Killing the container's process 1 ends every process in it, and then nspawn.
      powered_off || { [ -z "$leader" ] || kill -KILL "$leader"; kill -KILL "$nspawn"; } 2>/dev/null
      wait "$nspawn" 2>/dev/null
    fi
    # nspawn's lock on the root's inode, which it leaves when it is killed.
    if mountpoint -q "$root"; then
      rm -f "/run/systemd/nspawn/locks/inode-$(stat -c %d:%i "$root")"
      umount "$root"
    fi
    rm -rf "$scratch"
    echo "$passed $failed" >"$work/$release-$bus.tally"
  }
  trap cleanup EXIT
  trap 'exit 1' TERM INT

  inside() {  # inside COMMAND...: in the booted root, as root, from no session
    nsenter -t "$leader" -m -u -i -n -p -C -r -w /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
      LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
  }
  as_user() {  # as_user USER COMMAND...: as USER, in no session of logind's
    local user=$1
    shift
    inside setpriv --reuid="$user" --regid="$(inside id -g "$user")" --init-groups "$@"
  }
  connect() {  # connect USER [SECONDS]: the client's lines (for at most 10 s), in the log and on stdout
    local lines
    lines="$(as_user "$1" /root/inputd_client /run/tapburn/inputd.socket --seconds "${2:-10}" 2>&1)"
    sed "s/^/     $1: /" <<<"$lines" >&2
    printf '%s\n' "$lines"
  }
  served() {  # served LINES SECONDS: accepted, then nothing but batches until the wait ended
    [ "$(head -n 1 <<<"$1")" = accepted ] && [ "$(tail -n 1 <<<"$1")" = "open after $2 s" ] &&
      ! grep -qv -e '^accepted$' -e '^batch ' -e '^open after ' <<<"$1"
  }
  refused() {  # refused LINES REASON: refused for REASON, then closed
    [ "$1" = "$(printf 'refused %s\nclosed' "$2")" ]
  }
  active_session() { inside loginctl show-seat seat0 -p ActiveSession --value 2>/dev/null; }
  session_of() {  # session_of USER: the user's session on seat0 (systemd 257 adds a seatless
    # one of class manager for the user's own systemd)
    local session
    for session in $(inside loginctl show-user "$1" -p Sessions --value 2>/dev/null); do
      [ "$(inside loginctl show-session "$session" -p Seat --value)" != seat0 ] || echo "$session"
    done
  }
  service() { inside systemctl show -p "$1" --value tapburn-inputd.service; }
  wait_for() {  # wait_for TENTHS COMMAND...
    local tries=$1
    shift
    until "$@"; do
      tries=$((tries - 1))
      [ $tries -gt 0 ] || return 1
      sleep 0.1
    done
  }

  # The overlay: the cached root below, this boot's changes above. No policy-rc.d here
  # (maintainer scripts start units as on any machine), and the bus chosen.
  rm -rf "$scratch"
  mkdir -p "$scratch/upper" "$scratch/work" "$root"
  mount -t overlay overlay -o "lowerdir=$roots/booted-$release,upperdir=$scratch/upper,workdir=$scratch/work" "$root" ||
    { check "$name: the overlay on the cached root is mounted" false; exit 1; }
  rm -f "$root/usr/sbin/policy-rc.d"
  [ "$bus" = dbus-daemon ] || ln -s /usr/lib/systemd/system/dbus-broker.service "$root/etc/systemd/system/dbus.service"
  # systemd 257 in these containers may miss that a session's scope or a user's manager
  # has emptied, and waits out its stop timeout (90 s) at the poweroff; no unit of the
  # package is touched.
  mkdir -p "$root/etc/systemd/system.conf.d"
  printf '[Manager]\nDefaultTimeoutStopSec=10s\n' >"$root/etc/systemd/system.conf.d/stop-timeout.conf"
  cp "$deb" "$root/root/tapburn.deb"
  cp "$upgrade" "$root/root/tapburn-upgrade.deb"
  cp "$client" "$root/root/inputd_client"

  # The unified cgroup hierarchy, as Debian 12 and 13 boot on a machine of their own (this
  # machine's mixed one is refused by systemd 257, and systemd 252 cannot kill a unit's
  # control group in it, so a poweroff may hang).
  SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 systemd-nspawn --quiet --register=no --keep-unit --boot --directory="$root" \
    --machine="tb-$release-$bus" --private-network --console=passive >"$scratch/nspawn.log" 2>&1 </dev/null &
  nspawn=$!
  local started=$SECONDS state=""
  find_leader() {
    leader="$(ps -o pid= --ppid "$nspawn" 2>/dev/null | awk 'NR == 1 { print $1 }')"
    [ -n "$leader" ] && [ "$(cat "/proc/$leader/comm" 2>/dev/null)" = systemd ]
  }
  booted() {  # up, or failed on the way: any state but starting (or none while PID 1 sets out)
    state="$(inside systemctl is-system-running 2>/dev/null)"
    [ -n "$state" ] && [ "$state" != starting ] && [ "$state" != initializing ] && [ "$state" != offline ]
  }
  wait_for $((boot_timeout * 10)) find_leader || leader=""
  [ -z "$leader" ] || wait_for $(((boot_timeout - SECONDS + started) * 10)) booted
  # Degraded (a unit of the base system failed; the package is not installed yet) is
  # said with the failed units' journal, and the checks go on.
  check "$name: boots with systemd as process 1 (state ${state:-none} after $((SECONDS - started)) s)" \
    test "$state" = running -o "$state" = degraded
  if [ -z "$leader" ] || { [ "$state" != running ] && [ "$state" != degraded ]; }; then
    sed 's/^/     /' "$scratch/nspawn.log"
    exit 1
  fi
  if [ "$state" = degraded ]; then
    echo "     note: failed while booting:"
    inside sh -c 'for unit in $(systemctl list-units --failed --plain --no-legend | awk "{ print \$1 }"); do
      journalctl -b --no-pager -n 8 -u "$unit"; done' 2>&1 | sed 's/^/       /'
  fi
  local bus_pid bus_program
  bus_pid="$(inside systemctl show -p MainPID --value dbus.service)"
  bus_program="$(inside cat "/proc/$bus_pid/comm" 2>/dev/null)"
  check "$name: the system bus is $bus (its process: ${bus_program:-none})" \
    test "${bus_program:0:11}" = "${bus:0:11}"
  echo "     $(inside systemctl --version | head -n 1)"

  # Installed as a user installs it.
  local out
  out="$(inside apt-get -q -y install /root/tapburn.deb 2>&1)"
  check "$name: apt-get install ./tapburn.deb, with no network" \
    test "$(inside dpkg-query -W -f='${db:Status-Status}' tapburn 2>/dev/null)" = installed
  grep -E '^(E|W):|newly installed' <<<"$out" | sed 's/^/     /'
  listening() { [ "$(inside systemctl is-active tapburn-inputd.socket)" = active ] && inside test -S /run/tapburn/inputd.socket; }
  check "$name: right after the install, the socket is active and listening on /run/tapburn/inputd.socket" listening
  local exposure
  exposure="$(inside systemd-analyze security tapburn-inputd.service 2>&1 |
    sed -n 's/.*Overall exposure level for tapburn-inputd.service: \([0-9.]*\).*/\1/p')"
  echo "     systemd-analyze security tapburn-inputd.service: exposure ${exposure:-not given}"
  check "$name: the service's exposure, as systemd-analyze security gives it online, is at most 1.5" \
    awk -v e="$exposure" 'BEGIN { exit !(e != "" && e + 0 <= 1.5) }'

  # Users: alice in front, bob with a session behind hers, carol with none.
  local user
  for user in alice bob carol; do inside useradd -m "$user"; done
  start_session() {  # start_session USER: a local Wayland session on seat0, as a display manager makes it
    inside systemd-run --quiet --unit="session-of-$1" -E XDG_SEAT=seat0 -E XDG_SESSION_TYPE=wayland \
      su -l "$1" -c 'sleep 600'
  }
  start_session alice
  wait_for 100 test -n "$(session_of alice)"
  local alice_session bob_session
  alice_session="$(session_of alice)"
  check "$name: alice's session ($alice_session) is the active one on seat0" \
    test -n "$alice_session" -a "$(active_session)" = "$alice_session"
  out="$(connect alice 3)"
  check "$name: alice, in front, is accepted and stays served for 3 s" served "$out" 3
  out="$(connect carol)"
  check "$name: carol, with no session, is refused NoSession" refused "$out" NoSession
  out="$(connect nobody)"
  check "$name: nobody is refused NoSession" refused "$out" NoSession
  # On a seat without VTs logind puts a new session in front; alice's is put back.
  start_session bob
  wait_for 100 test -n "$(session_of bob)"
  bob_session="$(session_of bob)"
  inside loginctl activate "$alice_session"
  wait_for 50 test "$(active_session)" = "$alice_session"
  check "$name: with bob's session ($bob_session) on seat0 too, loginctl activate puts alice's in front" \
    test -n "$bob_session" -a "$(active_session)" = "$alice_session" -a \
      "$(inside loginctl show-session "$bob_session" -p Seat --value)" = seat0
  out="$(connect bob)"
  check "$name: bob, whose session is not in front, is refused NotInFront" refused "$out" NotInFront

  # The switch, with a connection of alice's open across it.
  local open_lines="$scratch/alice-open"
  connect alice 6 >"$open_lines" 2>/dev/null &
  local open_client=$!
  wait_for 50 grep -q . "$open_lines"
  inside loginctl activate "$bob_session"
  wait_for 50 test "$(active_session)" = "$bob_session"
  check "$name: after loginctl activate, bob's session is the active one" test "$(active_session)" = "$bob_session"
  out="$(connect alice)"
  check "$name: alice, no longer in front, is refused NotInFront" refused "$out" NotInFront
  out="$(connect bob 3)"
  check "$name: bob, now in front, is accepted and stays served for 3 s" served "$out" 3
  wait "$open_client"
  sed 's/^/     alice, open across the switch: /' "$open_lines"
  # It stays open, no longer fed; with no device here, no batch shows the flow stopping.
  check "$name: alice's connection accepted before the switch is not refused across it" \
    served "$(cat "$open_lines")" 6

  # Upgrade: the same package with a higher version, with bob served throughout.
  local before_id after_id held_lines="$scratch/bob-held"
  connect bob 20 >"$held_lines" 2>/dev/null &
  local held_client=$!
  wait_for 50 grep -q . "$held_lines"
  before_id="$(service InvocationID)"
  out="$(inside apt-get -q -y install /root/tapburn-upgrade.deb 2>&1)"
  grep -E '^(E|W):|upgraded' <<<"$out" | sed 's/^/     /'
  check "$name: apt-get install of version $(dpkg-deb -f "$upgrade" Version) upgrades the package" \
    test "$(inside dpkg-query -W -f='${Version}' tapburn)" = "$(dpkg-deb -f "$upgrade" Version)"
  wait_for 50 grep -q '^closed$' "$held_lines"
  check "$name: the upgrade restarts the service: bob's open connection is closed" grep -q '^closed$' "$held_lines"
  wait "$held_client"
  sed 's/^/     bob, open across the upgrade: /' "$held_lines"
  check "$name: after the upgrade the socket is active" test "$(inside systemctl is-active tapburn-inputd.socket)" = active
  out="$(connect bob 2)"
  after_id="$(service InvocationID)"
  echo "     the service's runs (InvocationID): before ${before_id:-none}, after ${after_id:-none}"
  new_run() { served "$out" 2 && [ -n "$before_id" ] && [ -n "$after_id" ] && [ "$before_id" != "$after_id" ]; }
  check "$name: after the upgrade bob is served by a new run of the service" new_run

  # Remove, then purge.
  local files
  files="$(inside dpkg -L tapburn)"
  out="$(inside apt-get -q -y remove tapburn 2>&1)" || sed 's/^/     /' <<<"$out"
  stopped() {
    [ "$(inside systemctl is-active tapburn-inputd.socket)" != active ] &&
      [ "$(inside systemctl is-active tapburn-inputd.service)" != active ] && inside test ! -e /run/tapburn/inputd.socket
  }
  check "$name: after apt-get remove, the socket and the service are stopped, the socket's path gone" stopped
  out="$(inside apt-get -q -y purge tapburn 2>&1)" || sed 's/^/     /' <<<"$out"
  local left
  # (/run is the container's own: looked at from inside.)
  left="$(inside sh -c 'while read -r path; do [ -f "$path" ] || [ -L "$path" ] && echo "$path"; done
    ls -d /etc/systemd/system/sockets.target.wants/tapburn-inputd.socket /run/tapburn 2>/dev/null' <<<"$files")"
  check "$name: after apt-get purge, no package record, none of its files, no enabling link, no /run/tapburn" \
    test -z "$left" -a -z "$(inside dpkg-query -W -f='${db:Status-Status}' tapburn 2>/dev/null | grep -v not-installed)"
  [ -z "$left" ] || sed 's/^/     left: /' <<<"$left"

  if [ "$failed" -gt 0 ]; then
    echo "     evidence: the service's journal"
    inside journalctl -b --no-pager -o short-monotonic -u tapburn-inputd.socket -u tapburn-inputd.service |
      tail -n 60 | sed 's/^/       /'
    echo "     evidence: loginctl list-sessions"
    inside loginctl list-sessions --no-pager | sed 's/^/       /'
  fi
  # systemd 257 in these containers now and then misses that a session's scope or a
  # user's manager has emptied, and waits out their stop timeouts: those are named, and
  # the poweroff is then forced (the units of the package were stopped above).
  local status=0 asked=$SECONDS how=""
  if ! powered_off; then
    echo "     note: still stopping after 20 s, the poweroff forced:"
    inside sh -c 'for unit in $(systemctl list-jobs --no-legend | awk "\$4 == \"running\" { print \$2 }"); do
      systemctl status --no-pager -n 0 "$unit" | sed -n "1p; /Active:/p; /CGroup:/p"; done' 2>&1 | sed 's/^/       /'
    how=", forced"
    powered_off --force || status="none, still running"
  fi
  [ "$status" != 0 ] || { wait "$nspawn" || status=$?; nspawn=""; }
  check "$name: powers off (systemd-nspawn ended with status $status after $((SECONDS - asked)) s$how)" test "$status" = 0
}

# --- The run ----------------------------------------------------------------------------

mkdir -p "$work" "$roots"
# nspawn's own folders on this machine, removed after the run if it made them.
nspawn_dirs=()
for d in /run/systemd/nspawn/propagate /run/systemd/nspawn/locks /run/systemd/nspawn /run/systemd; do
  [ -e "$d" ] || nspawn_dirs+=("$d")
done
locks=()
declare -A deb_of upgrade_of
started=$SECONDS
for release in "${releases[@]}"; do
  [ -n "${suite_of[$release]+set}" ] || { echo "booted: no release $release (12 or 13)" >&2; exit 2; }
  deb="$(ls "${deb_dir_of[$release]}"/tapburn_*_amd64.deb 2>/dev/null | head -n 1)"
  if [ -z "$deb" ]; then
    failed=$((failed + 1))
    echo "FAIL debian $release: no .deb in ${deb_dir_of[$release]#"$repo"/} (made by the package suite on that release)"
    continue
  fi
  # One run at a time per root: the overlays read it while it is booted.
  exec {lock}>"$roots/booted-$release.lock"
  flock -w 3600 "$lock" || { echo "booted: $roots/booted-$release.lock held for an hour" >&2; exit 1; }
  locks+=("$lock")
  deb_of[$release]=$deb
  echo "     debian $release: ${deb#"$repo"/}, version $(dpkg-deb -f "$deb" Version), built $(date -u -r "$deb" +%FT%TZ)"
done
# Made or refreshed (downloads) at once for both releases.
pids=()
for release in "${!deb_of[@]}"; do
  prepare_root "$release" "${deb_of[$release]}" >"$roots/booted-$release.refresh.log" 2>&1 &
  pids+=("$!:$release")
done
for p in "${pids[@]}"; do
  release=${p#*:}
  if ! wait "${p%%:*}"; then
    tail -n 30 "$roots/booted-$release.refresh.log"
    failed=$((failed + 1)); echo "FAIL debian $release: making or refreshing its root (log: $roots/booted-$release.refresh.log)"
    unset "deb_of[$release]"
  fi
done
echo "     roots ready in $((SECONDS - started)) s"

# The upgrade: the same package, its version one step higher.
for release in "${!deb_of[@]}"; do
  unpacked="$work/$release-upgrade"
  rm -rf "$unpacked" && dpkg-deb -R "${deb_of[$release]}" "$unpacked" &&
    sed -i 's/^Version: .*/&+1/' "$unpacked/DEBIAN/control" &&
    dpkg-deb --root-owner-group -b "$unpacked" "$work/$release-upgrade.deb" >/dev/null
  upgrade_of[$release]="$work/$release-upgrade.deb"
  rm -rf "$unpacked"
done

cases=()
case_pids=()
end_run() {
  for p in "${case_pids[@]}"; do kill "$p" 2>/dev/null; done
  wait
  rm -rf "$work"
  for d in "${nspawn_dirs[@]}"; do rmdir "$d" 2>/dev/null; done
}
trap end_run EXIT
trap 'exit 1' TERM INT HUP
started=$SECONDS
for release in $(printf '%s\n' "${!deb_of[@]}" | sort); do
  for bus in dbus-daemon dbus-broker; do
    rm -f "$work/$release-$bus.tally"
    (boot_case "$release" "$bus" "${deb_of[$release]}" "${upgrade_of[$release]}") >"$work/$release-$bus.log" 2>&1 </dev/null &
    case_pids+=("$!")
    cases+=("$release-$bus")
  done
done
wait "${case_pids[@]}"
case_pids=()
for c in "${cases[@]}"; do
  echo
  echo "--- debian ${c%%-*}, ${c#*-}"
  cat "$work/$c.log"
  if [ -f "$work/$c.tally" ]; then
    read -r p f <"$work/$c.tally"
    passed=$((passed + p)) failed=$((failed + f))
  else
    failed=$((failed + 1)); echo "FAIL debian ${c%%-*}, ${c#*-}: the boot ended before its last check"
  fi
done
echo
echo "     the boots took $((SECONDS - started)) s"
finish
