#!/usr/bin/env bash
# Fetches the Debian source packages the Windows cross build compiles for the target
# (brotli: the page assets' decoder; benchmark: the hook benchmark) into build/cache/.
# Idempotent: a package already unpacked there is not fetched again. Uses sudo for the
# deb-src entry and `apt-get update` when not run as root.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${TAPBURN_SOURCE_CACHE:-$root/build/cache}"
packages=("$@")
[ ${#packages[@]} -gt 0 ] || packages=(brotli benchmark)

missing=()
for pkg in "${packages[@]}"; do
  if ! compgen -G "$cache/$pkg/$pkg-*/" >/dev/null; then missing+=("$pkg"); fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# Source entries for the archives and suites this machine already installs from.
. /etc/os-release
if ! compgen -G "/etc/apt/sources.list.d/tapburn-deb-src.*" >/dev/null; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo[@]}" tee /etc/apt/sources.list.d/tapburn-deb-src.sources >/dev/null
  else
    grep -hE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed 's/^deb /deb-src /' | "${sudo[@]}" tee /etc/apt/sources.list.d/tapburn-deb-src.list >/dev/null
  fi
fi
if ! apt-cache showsrc "${missing[0]}" 2>/dev/null | grep -q '^Package:'; then
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 -qq update
fi
command -v dpkg-source >/dev/null || "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq dpkg-dev

for pkg in "${missing[@]}"; do
  mkdir -p "$cache/$pkg"
  # The newest version first; the release suite's if that one cannot be downloaded.
  if ! (cd "$cache/$pkg" && apt-get source -qq "$pkg" >/dev/null 2>&1); then
    (cd "$cache/$pkg" && apt-get source -qq "$pkg/$VERSION_CODENAME" >/dev/null)
  fi
  compgen -G "$cache/$pkg/$pkg-*/" >/dev/null || { echo "fetch-sources: $pkg not unpacked" >&2; exit 1; }
  echo "fetch-sources: $(basename "$(compgen -G "$cache/$pkg/$pkg-*/" | tail -n1)")"
done
