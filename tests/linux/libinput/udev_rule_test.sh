#!/usr/bin/env bash
# Checks packaging/linux/70-tapburn-input.rules with this machine's own udev rules:
# `udevadm test` on fake devices (umockdev) must tag a keyboard and a mouse "uaccess",
# and run the uaccess builtin for them, but not a power button; without the file
# nothing is tagged. Both when a device is added and on the "change" that
# `udevadm trigger --action=change` (the README's enabling command) sends. udevadm test writes udev's database and /dev links, so it runs in a
# mount namespace of its own with /run, /dev and /etc/udev/rules.d private to it.
# Needs root (for the namespace); exits 77 (skipped) without it.
#   udev_rule_test.sh RULES_FILE DEVICES_DIR
set -euo pipefail

rules=$1
devices=$2

if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "skipped: needs root and mount namespaces"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/rules" "$work/realdev"
instance() { sed "s/@N@/$2/g; s/@MINOR@/$((64 + $2))/g" "$devices/$1.umockdev" >"$work/$1-$2.umockdev"; }
instance keyboard 20
instance mouse 21
cat >"$work/button-24.umockdev" <<'EOF'
P: /devices/virtual/input/input24/event24
N: input/event24
E: DEVNAME=/dev/input/event24
E: ID_INPUT=1
E: ID_INPUT_KEY=1
E: MAJOR=13
E: MINOR=88
E: SUBSYSTEM=input
A: dev=13:88

P: /devices/virtual/input/input24
E: NAME="Power Button"
E: SUBSYSTEM=input
A: name=Power Button
A: properties=0
A: capabilities/ev=3
A: capabilities/key=10000000000000 0
EOF

# Prints, for each device, its tags and whether the uaccess builtin would run.
tags_with_rules_dir() {
  unshare -m bash -s "$work" "$1" <<'INNER'
set -euo pipefail
work=$1
rules_dir=$2
mount --make-rprivate /
mount --rbind /dev "$work/realdev"
mount -t tmpfs tmpfs /dev
for f in null zero urandom random tty; do touch "/dev/$f"; mount --bind "$work/realdev/$f" "/dev/$f"; done
mkdir /dev/pts /dev/shm
mount --rbind "$work/realdev/pts" /dev/pts
mount --rbind "$work/realdev/shm" /dev/shm
ln -s pts/ptmx /dev/ptmx
mount -t tmpfs tmpfs /run
mount --bind "$rules_dir" /etc/udev/rules.d
for action in add change; do
  for device in input20/event20 input21/event21 input24/event24; do
    out=$(umockdev-run -d "$work/keyboard-20.umockdev" -d "$work/mouse-21.umockdev" \
            -d "$work/button-24.umockdev" -- udevadm test --action="$action" "/sys/devices/virtual/input/$device" 2>&1)
    tags=$(grep '^TAGS=' <<<"$out" || true)
    runs=$(grep -c "run: 'uaccess'" <<<"$out" || true)
    echo "$action:$device ${tags:-TAGS=} uaccess-runs=$runs"
  done
done
INNER
}

failed=0
expect() {  # expect DESCRIPTION OUTPUT DEVICE PATTERN: for both actions
  if [ "$(grep -cE "^(add|change):$3 .*$4" <<<"$2")" -eq 2 ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    failed=1
  fi
}

empty="$work/rules"
with_rule="$work/with-rule"
mkdir -p "$with_rule"
cp "$rules" "$with_rule/"

tagged=$(tags_with_rules_dir "$with_rule")
echo "$tagged"
expect "keyboard tagged" "$tagged" input20/event20 ":uaccess:.*uaccess-runs=1"
expect "mouse tagged" "$tagged" input21/event21 ":uaccess:.*uaccess-runs=1"
expect "power button untouched" "$tagged" input24/event24 "TAGS=:power-switch: uaccess-runs=0"

untagged=$(tags_with_rules_dir "$empty")
echo "$untagged"
expect "keyboard not tagged without the file" "$untagged" input20/event20 "uaccess-runs=0"
expect "mouse not tagged without the file" "$untagged" input21/event21 "uaccess-runs=0"
if grep -q ":uaccess:" <<<"$untagged"; then
  echo "FAILED: something was tagged uaccess without the file"
  failed=1
fi
exit $failed
