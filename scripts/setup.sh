#!/usr/bin/env bash
# Installs the Debian packages that tapburn needs, and only those that are missing.
#   scripts/setup.sh build   what building and running the program takes
#   scripts/setup.sh test    that, plus everything the tests and the Windows cross build take
#   scripts/setup.sh test --list    only prints the packages, one a line, installing nothing
# Works on Debian 12 and 13: where the releases differ, apt is asked what this one has.
# Uses sudo when not run as root. Never prompts.
set -euo pipefail

want=${1:-build}
list_only=false
[ "${2:-}" = --list ] && list_only=true

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
updated=false
apt_update() { "${sudo[@]}" apt-get -q update; updated=true; }

# The fuzz harnesses' compiler: the newest clang for which this release also has libc++,
# libc++abi and the sanitizer and fuzzer runtime (the releases differ in which clangs they
# have, and updates add newer ones). cmake/clang-libcxx.cmake takes the newest installed.
clang_packages() {  # clang_packages N: the four packages of clang N
  echo "clang-$1 libc++-$1-dev libc++abi-$1-dev libclang-rt-$1-dev"
}
newest_clang() {
  local n
  for n in $(apt-cache pkgnames libclang-rt- | sed -n 's/^libclang-rt-\([0-9]*\)-dev$/\1/p' | sort -rn); do
    # shellcheck disable=SC2046  # four names
    if [ "$(apt-cache policy $(clang_packages "$n") | grep -c 'Candidate: [^(]')" = 4 ]; then
      echo "$n"
      return
    fi
  done
}

build_packages=(
  cmake g++ make pkg-config
  libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxtst-dev
  libinput-dev libudev-dev libglib2.0-dev libwayland-dev libxkbcommon-dev libjson-glib-dev libsystemd-dev
  googletest libgtest-dev libbenchmark-dev
)
test_packages=(
  xvfb xauth xdotool x11-utils xcompmgr imagemagick python3
  chromium librsvg2-bin icoutils fonts-dejavu-core
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 wine dpkg-dev
  tigervnc-standalone-server openbox
  umockdev libumockdev-dev udev weston xwayland dbus x11-xserver-utils xkb-data gsettings-desktop-schemas
  libglib2.0-bin python3-gi gir1.2-gtk-3.0 strace iproute2 at-spi2-core
  nsis procps lintian appstream desktop-file-utils man-db xrestop ccache systemd init-system-helpers
  debootstrap systemd-container clang-format
)

packages=("${build_packages[@]}")
if [ "$want" = test ]; then
  packages+=("${test_packages[@]}")
  clang=$(newest_clang)
  # A machine whose package lists were never fetched knows no clang yet.
  [ -n "$clang" ] || { apt_update >&2; clang=$(newest_clang); }
  [ -n "$clang" ] || { echo "setup: apt offers no clang with libc++ and its fuzzer runtime" >&2; exit 1; }
  read -ra more <<<"$(clang_packages "$clang")"
  packages+=("${more[@]}")
  # The page tests need Node.js and npm; keep an installed Node.js as it is.
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
elif [ "$want" != build ]; then
  echo "usage: $0 [build|test]" >&2
  exit 2
fi

if $list_only; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
$updated || apt_update
"${sudo[@]}" apt-get -q -y -o DPkg::Lock::Timeout=600 install "${missing[@]}" </dev/null
