# Root file systems of a Debian release, made with debootstrap from this machine's own
# archives and kept outside the clone (/var/cache/tapburn, TAPBURN_ROOTS): sourced by
# tests/debian-13/run.sh and tests/linux/booted.sh, run as root.
#
#   debian_archives PREFIX     sets mirror, security and keyring, or says why not (PREFIX
#                              begins the message) and returns 1
#   make_root DIR SUITE LOG    makes DIR once, minbase, with the same archives as this
#                              machine and no services started by maintainer scripts
#   in_root DIR COMMAND...     runs COMMAND chrooted in DIR, with what apt and dpkg need
#   apt_in_root DIR ARGS...    apt-get in DIR, without prompts or a terminal

roots="${TAPBURN_ROOTS:-/var/cache/tapburn}"

# This machine's own Debian archive and security archive, as apt knows them (deb822 or
# one-line sources alike): the Release files' labels say which is which.
debian_archives() {
  local targets
  targets="$(apt-get indextargets --format '$(LABEL) $(REPO_URI)' 2>/dev/null)"
  mirror="$(awk '$1 == "Debian" { print $2; exit }' <<<"$targets")"
  security="$(awk '$1 == "Debian-Security" { print $2; exit }' <<<"$targets")"
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  if [ -z "$mirror" ]; then
    echo "$1: this machine's apt sources name no Debian archive (run apt-get update first?)" >&2
    return 1
  fi
}

in_root() {
  local dir=$1
  shift
  chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
apt_in_root() {
  local dir=$1
  shift
  in_root "$dir" apt-get -q -y -o DPkg::Lock::Timeout=600 "$@" </dev/null
}

# Made once: a minimal root of SUITE; `etc/tapburn/made` is written last, so a half-made
# root is made again. Needs debian_archives first. Its base (what debootstrap
# installed) is listed in etc/tapburn/base-packages.
make_root() {
  local dir=$1 suite=$2 log=$3
  [ -f "$dir/etc/tapburn/made" ] && return 0
  rm -rf "$dir" "$dir.partial"
  if ! debootstrap --variant=minbase --keyring="$keyring" "$suite" "$dir.partial" "$mirror" >"$log" 2>&1; then
    tail -n 20 "$log"
    echo "debootstrap of $suite failed (whole log: $log)"
    return 1
  fi
  mkdir -p "$dir.partial/etc/tapburn"
  # The same archives as this machine, for this suite.
  {
    printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: %s\n' \
      "$mirror" "$suite" "$suite" "$keyring"
    [ -z "$security" ] ||
      printf '\nTypes: deb\nURIs: %s\nSuites: %s-security\nComponents: main\nSigned-By: %s\n' \
        "$security" "$suite" "$keyring"
  } >"$dir.partial/etc/apt/sources.list.d/debian.sources"
  rm -f "$dir.partial/etc/apt/sources.list"
  # No services start in the root; dpkg skips fsync (a test root, remade if ever broken).
  printf '#!/bin/sh\nexit 101\n' >"$dir.partial/usr/sbin/policy-rc.d"
  chmod 755 "$dir.partial/usr/sbin/policy-rc.d"
  echo force-unsafe-io >"$dir.partial/etc/dpkg/dpkg.cfg.d/tapburn-unsafe-io"
  chroot "$dir.partial" dpkg-query -W -f='${Package}\n' >"$dir.partial/etc/tapburn/base-packages"
  date -u +%FT%TZ >"$dir.partial/etc/tapburn/made"
  mv "$dir.partial" "$dir"
}
