#!/bin/sh
# What reading input costs on a Wayland session: the program reading the devices itself,
# and the program and tapburn-inputd together, under the fake seat (umockdev), a mouse
# moving 60 and 1000 times a second. Prints wake-ups and CPU per second of each process.
#   bench/linux/inputd_cost.sh [BUILD_DIR [SECONDS [RATE...]]]    (default build/dev, 5 s)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/dev}
[ $# -gt 0 ] && shift
tool=$build/tests/linux/inputd/inputd_cost
if [ ! -x "$tool" ]; then
  echo "no $tool: build the dev preset first (cmake --build --preset dev)" >&2
  exit 1
fi
exec "$tool" "$@"
