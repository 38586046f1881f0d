#!/usr/bin/env bash
# Fetches the Debian source packages the Windows cross build compiles for the target
# (brotli: the page assets' decoder; benchmark: the hook benchmark) into build/cache/.
# Idempotent: a package already unpacked there is not fetched again.
#
# apt works here on a state of its own under build/apt/ (a source list naming the
# deb-src side of the Debian archives this machine installs from, and the lists fetched
# for it), so it needs no root and leaves the machine's apt sources and lists as they are.
# Needs dpkg-dev (dpkg-source), which scripts/setup.sh test installs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${TAPBURN_SOURCE_CACHE:-$root/build/cache}"
state="${TAPBURN_APT_STATE:-$root/build/apt}"
packages=("$@")
[ ${#packages[@]} -gt 0 ] || packages=(brotli benchmark)

missing=()
for pkg in "${packages[@]}"; do
  if ! compgen -G "$cache/$pkg/$pkg-*/" >/dev/null; then missing+=("$pkg"); fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

command -v dpkg-source >/dev/null || { echo "fetch-sources: dpkg-source missing: install dpkg-dev" >&2; exit 1; }

# Source entries for the Debian archives and suites this machine installs from, as apt
# itself resolves them from one-line or deb822 sources alike.
mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/sources.list.d"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
options=""
[ -f "$keyring" ] && options="[signed-by=$keyring] "
apt-get indextargets --format '$(ORIGIN)|$(REPO_URI)|$(RELEASE)|$(COMPONENT)' 'Created-By: Packages' |
  awk -F'|' -v options="$options" '$1 == "Debian" { print "deb-src " options $2 " " $3 " " $4 }' |
  LC_ALL=C sort -u >"$state/sources.list.new"
if [ ! -s "$state/sources.list.new" ]; then
  echo "fetch-sources: this machine's apt sources name no Debian archive" >&2
  exit 1
fi
mv "$state/sources.list.new" "$state/sources.list"
own=(-o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts="$state/sources.list.d"
     -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" -o DPkg::Lock::Timeout=600)

updated=false
update() { apt-get "${own[@]}" -qq update && updated=true; }
# Lists from a run before are used as they are; an archive that has moved on since is
# asked again below, when a download fails.
apt-cache "${own[@]}" showsrc "${missing[0]}" 2>/dev/null | grep -q '^Package:' || update

. /etc/os-release
fetch() {  # fetch PACKAGE: the newest version first; the release suite's if that one is gone
  (cd "$cache/$1" && apt-get "${own[@]}" source -qq "$1" >/dev/null 2>&1) ||
    (cd "$cache/$1" && apt-get "${own[@]}" source -qq "$1/$VERSION_CODENAME" >/dev/null)
}
for pkg in "${missing[@]}"; do
  mkdir -p "$cache/$pkg"
  fetch "$pkg" 2>/dev/null || { $updated || update; fetch "$pkg"; }
  compgen -G "$cache/$pkg/$pkg-*/" >/dev/null || { echo "fetch-sources: $pkg not unpacked" >&2; exit 1; }
  echo "fetch-sources: $(basename "$(compgen -G "$cache/$pkg/$pkg-*/" | tail -n1)")"
done
