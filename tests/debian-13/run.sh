#!/usr/bin/env bash
# The README's test command on Debian 13 ("trixie"), inside a root file system of its own,
# from any Debian machine:
#   1. makes the root with debootstrap from this machine's own Debian mirror, suite trixie,
#      under /var/cache/tapburn/debian-13 (TAPBURN_ROOTS), outside the clone: only a
#      machine's first run downloads it;
#   2. refreshes it (apt-get update, upgrade, exactly the packages scripts/setup.sh lists)
#      when that list may have changed: a new scripts/setup.sh or other mirrors;
#   3. copies the working tree to build/debian-13/src (its build trees stay there between
#      runs) and runs ./scripts/test.sh there, chrooted, in mount and PID namespaces of
#      its own: /proc, /sys and /dev, and a private /tmp, /run and /dev/shm. Every process
#      started inside ends with the run.
#
#   tests/debian-13/run.sh             (as root, or through sudo without a password)
#   tests/debian-13/run.sh --prepare   steps 1 and 2 alone (the test command does them
#                                      early, in the background, while other suites run)
#   tests/debian-13/run.sh 'COMMAND'   one command in the root instead of the test command,
#                                      e.g. 'tests/windows/run.sh' (after 'scripts/setup.sh test')
#
# Needs debootstrap and util-linux's unshare. Output: the inner run's, then one line a
# suite inside: "debian 13 › NAME: passed in N s", "... FAILED ...", or "not run: REASON".
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
suite=trixie
# shellcheck source=../debian-root.sh
. "$here/../debian-root.sh"
target="$roots/debian-13"
work="$repo/build/debian-13"

if [ "$(id -u)" -ne 0 ]; then
  exec sudo -n --preserve-env=CI,TAPBURN_ROOTS "$0" "$@" ||
    { echo "debian 13: needs root for debootstrap, chroot and mounts (or sudo without a password)" >&2; exit 2; }
fi
for tool in debootstrap unshare chroot flock; do
  command -v "$tool" >/dev/null || { echo "debian 13: missing $tool" >&2; exit 2; }
done

debian_archives "debian 13" || exit 2

# One run at a time per root: a second waits for the first.
mkdir -p "$roots"
exec 8>"$roots/debian-13.lock"
if ! flock -w 3600 8; then
  echo "debian 13: $roots/debian-13.lock held for an hour by another run" >&2
  exit 1
fi

# 1. Made once: a minimal trixie.
if [ ! -f "$target/etc/tapburn/made" ]; then
  started=$SECONDS
  echo "debian 13: making the root in $target from $mirror"
  make_root "$target" "$suite" "$roots/debian-13.debootstrap.log" | sed 's/^/debian 13: /'
  [ "${PIPESTATUS[0]}" = 0 ] || exit 1
  echo "debian 13: root made in $((SECONDS - started)) s"
fi

# 2. Refreshed when what it must hold may have changed: a new scripts/setup.sh, or other
# archives. It then holds exactly what debootstrap put there and what the setup lists,
# upgraded, as a new machine would have it.
key="$(printf 'mirror %s\nsecurity %s\n' "$mirror" "$security"; sha256sum <"$repo/scripts/setup.sh")"
if [ "$key" != "$(cat "$target/etc/tapburn/refreshed-for" 2>/dev/null)" ]; then
  started=$SECONDS
  echo "debian 13: refreshing the root's packages"
  cp "$repo/scripts/setup.sh" "$target/etc/tapburn/setup.sh"
  refresh() {
    cp -L /etc/resolv.conf "$target/etc/resolv.conf" &&
    apt_in_root "$target" update &&
    wanted="$(in_root "$target" bash /etc/tapburn/setup.sh test --list)" &&
    installed_manual="$(in_root "$target" apt-mark showmanual)" &&
    { [ -z "$installed_manual" ] || in_root "$target" apt-mark auto $installed_manual >/dev/null; } &&
    # Kept: the base, and what the setup lists that is installed (the rest it installs).
    keep="$( (in_root "$target" dpkg-query -W -f='${db:Status-Status} ${Package}\n' \
                $(cat "$target/etc/tapburn/base-packages") $wanted 2>/dev/null || true) |
            awk '$1 == "installed" { print $2 }')" &&
    { [ -z "$keep" ] || in_root "$target" apt-mark manual $keep >/dev/null; } &&
    apt_in_root "$target" autoremove --purge &&
    apt_in_root "$target" full-upgrade &&
    in_root "$target" bash /etc/tapburn/setup.sh test </dev/null &&
    apt_in_root "$target" clean
  }
  if ! refresh >"$roots/debian-13.refresh.log" 2>&1; then
    tail -n 30 "$roots/debian-13.refresh.log"
    echo "debian 13: refreshing the root failed (whole log: $roots/debian-13.refresh.log)"
    exit 1
  fi
  printf '%s\n' "$key" >"$target/etc/tapburn/refreshed-for"
  echo "debian 13: root refreshed in $((SECONDS - started)) s"
fi

[ "${1:-}" = --prepare ] && exit 0

# 3. The run: the working tree as it is now (uncommitted changes too), copied with its
# times, so the build trees kept beside it in build/debian-13/src/build rebuild only what
# changed. The copy's node_modules stays too; the outer build trees are not taken.
mkdir -p "$work/src" "$target/src"
find "$work/src" -mindepth 1 -maxdepth 1 ! -name build ! -name node_modules -exec rm -rf {} +
tar -C "$repo" --exclude=./build --exclude=./node_modules --exclude=./.git -cf - . | tar -C "$work/src" -xf - ||
  { echo "debian 13: could not copy the working tree to $work/src"; exit 1; }
cp -L /etc/resolv.conf "$target/etc/resolv.conf"
# The machine's own certificate authorities (a site's or a proxy's, which Debian keeps in
# /usr/local/share/ca-certificates), trusted in the root as on the machine.
cas=/usr/local/share/ca-certificates
if ! diff -r "$cas" "$target$cas" >/dev/null 2>&1; then
  rm -rf "${target:?}$cas" && mkdir -p "$target$cas"
  [ ! -d "$cas" ] || cp -r "$cas/." "$target$cas/"
  in_root "$target" update-ca-certificates --fresh >/dev/null 2>&1  # (it warns of the bundle it makes)
fi
# And the machine's way out: proxies, and extra authorities for Node.js and OpenSSL.
network_env=()
for name in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY NODE_EXTRA_CA_CERTS SSL_CERT_FILE; do
  [ -z "${!name:-}" ] || network_env+=("$name=${!name}")
done

inner_log="$work/run.log"
started=$SECONDS
# A new mount and PID namespace: the mounts below are this run's alone and go with it,
# and every process started inside (X servers, Wine servers, browsers) ends with it.
unshare --mount --pid --fork --kill-child --propagation private \
  env TARGET="$target" SRC="$work/src" REPO="$repo" COMMAND="${1:-./scripts/test.sh}" CI="${CI:-}" NETWORK_ENV="${network_env[*]}" bash -c '
    set -e
    mount --bind "$SRC" "$TARGET/src"
    mount -t proc proc "$TARGET/proc"
    mount --rbind /sys "$TARGET/sys"
    mount --rbind /dev "$TARGET/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$TARGET/dev/shm"
    mount -t tmpfs -o mode=1777 tmpfs "$TARGET/tmp"
    mount -t tmpfs -o mode=755 tmpfs "$TARGET/run"
    mkdir -m 1777 "$TARGET/run/lock"
    inside() {  # inside COMMAND: in the root, at /src, with a home of its own as on a new machine
      chroot "$TARGET" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/tmp/home LANG=C.UTF-8 CI="$CI" $NETWORK_ENV bash -c "mkdir -p \$HOME && cd /src && $1"
    }
    # The Windows cross build compiles two Debian source packages for the target. When
    # the mirror serves none of Debian 13'"'"'s, this machine'"'"'s own release'"'"'s are used.
    mkdir -p "$SRC/build"
    if ! inside cmake/fetch-sources.sh >"$SRC/build/fetch-sources.log" 2>&1; then
      echo "debian 13: note: Debian 13'"'"'s source packages for the Windows cross build cannot be had here:"
      grep -E "^(E|fetch-sources):" "$SRC/build/fetch-sources.log" | head -n 3 | sed "s/^/debian 13:   /"
      echo "debian 13: note: its cross build compiles this machine'"'"'s release'"'"'s instead:"
      TAPBURN_SOURCE_CACHE="$SRC/build/cache" TAPBURN_APT_STATE="$SRC/build/apt-host" \
        bash "$REPO/cmake/fetch-sources.sh" | sed "s/^/debian 13:   /"
    fi
    inside "$COMMAND"
  ' </dev/null 2>&1 | tee "$inner_log"
status=${PIPESTATUS[0]}

echo
echo "debian 13: the test command in the root ended with status $status after $((SECONDS - started)) s"
sed -n 's/^=== \(.*: \(passed in\|FAILED after\) [0-9]* s\)$/debian 13 › \1/p' "$inner_log"
grep '^debian 13: note: ' "$inner_log"
exit "$status"
