#!/usr/bin/env bash
# Installs the Debian packages that tapburn needs, and only those that are missing.
#   scripts/setup.sh build   what building and running the program takes
#   scripts/setup.sh test    that, plus everything the tests and the Windows cross build take
# Uses sudo when not run as root. Never prompts.
set -euo pipefail

want=${1:-build}

build_packages=(
  cmake g++ make pkg-config
  libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxtst-dev
  libinput-dev libudev-dev libglib2.0-dev libwayland-dev libxkbcommon-dev libjson-glib-dev
  googletest libgtest-dev libbenchmark-dev
)
test_packages=(
  xvfb xauth xdotool x11-utils xcompmgr imagemagick python3
  chromium librsvg2-bin icoutils fonts-dejavu-core
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 wine dpkg-dev
  umockdev libumockdev-dev udev weston xwayland dbus x11-xserver-utils xkb-data gsettings-desktop-schemas
  libglib2.0-bin python3-gi gir1.2-gtk-3.0 strace iproute2 at-spi2-core
  clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev
  nsis procps lintian appstream desktop-file-utils man-db xrestop
)

packages=("${build_packages[@]}")
if [ "$want" = test ]; then
  packages+=("${test_packages[@]}")
  # The page tests need Node.js and npm; keep an installed Node.js as it is.
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
elif [ "$want" != build ]; then
  echo "usage: $0 [build|test]" >&2
  exit 2
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -q update
"${sudo[@]}" apt-get -q -y -o DPkg::Lock::Timeout=600 install "${missing[@]}" </dev/null
