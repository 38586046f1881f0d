#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test of tapburn: the layout of
# the C and C++ files (clang-format), the core's unit tests (debug, AddressSanitizer+UBSan,
# ThreadSanitizer), a short libFuzzer run of every harness, the benchmarks (built and
# run briefly), the page and the host bridge in Node and Chromium, the Linux program end
# to end under Xvfb,
# the Debian package (built, checked, installed on this machine and purged), the
# Windows program and its installer under Wine, all of this again on Debian 13 in a
# root file system of its own (on a Debian 12 machine), and then the .debs of both
# releases under a real systemd: roots of Debian 12 and 13 booted with systemd-nspawn,
# each with dbus-daemon and with dbus-broker, where the package is installed, serves the
# user in front of the seat and no one else, and is upgraded, removed and purged.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh test || exit 1

jobs=$(nproc)
# Every run starts from a new clone with empty build trees: a compiler cache kept outside
# the clone (with the Debian 13 root when run as root) lets a used machine reuse what its
# earlier runs compiled. Hits replay the compiler's warnings, so the warning checks hold.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  if mkdir -p /var/cache/tapburn/ccache 2>/dev/null && [ -w /var/cache/tapburn/ccache ]; then
    export CCACHE_DIR=/var/cache/tapburn/ccache
  fi
fi
passed=()
failed=()
not_run=()  # "name|reason": a suite that cannot run here, said in the summary
release="Debian $(. /etc/os-release && echo "${VERSION_ID:-$VERSION_CODENAME}")"
logs="$root/build/test-logs"  # each suite's output, also shown as it runs
rm -rf "$logs" && mkdir -p "$logs"

suite() {
  local name=$1
  shift
  local log="$logs/$(tr -c 'a-z0-9\n' '-' <<<"${name,,}" | sed 's/--*/-/g; s/^-//; s/-$//').log"
  echo
  echo "=== $name"
  local start=$SECONDS
  if "$@" 2>&1 | tee "$log"; then
    passed+=("$name")
    echo "=== $name: passed in $((SECONDS - start)) s"
  else
    failed+=("$name|$log")
    echo "=== $name: FAILED after $((SECONDS - start)) s"
  fi
}

# What a failed suite said about its failures, and how it ended.
failure_summary() {
  local name=${1%|*} log=${1#*|}
  echo "failed suite: $name (whole output: $log)"
  # Failing cases as each runner names them (ctest, node --test, the Linux and Windows
  # runners), and the evidence the Linux runner lists after its cases.
  grep -E '^(FAIL|not ok)|\*\*\*Failed|^  failed: |^    (FAIL |evidence: )' "$log" | head -n 40 | sed 's/^/    /'
  echo "    last lines:"
  tail -n 6 "$log" | sed 's/^/    | /'
}

# On Debian 12 the Debian 13 root is made or refreshed in the background (downloads and
# unpacking, at a lower priority) while the suites before its own run.
prepare_log="$root/build/debian-13-prepare.log"
if [ "$release" != "Debian 13" ]; then
  nice -n 5 ionice -c 2 -n 7 bash tests/debian-13/run.sh --prepare >"$prepare_log" 2>&1 </dev/null &
  prepare_pid=$!
fi
debian_13() {  # (a suite runs in a subshell of its own: no wait for the preparation)
  while kill -0 "$prepare_pid" 2>/dev/null; do sleep 2; done
  echo "making or refreshing the root, started with the first suite:"
  sed 's/^/  /' "$prepare_log"
  # Whatever the preparation left undone, the run does again (or fails on) by itself.
  bash tests/debian-13/run.sh
}

core_tests() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$jobs" "$@" &&
    ctest --preset "$preset" -j "$jobs"
}

benchmarks_print() {
  ./build/dev/bench/core_bench --benchmark_min_time=0.01 --benchmark_filter='ApplyEvent|GetStats'
}

suite "format (clang-format)" bash scripts/check-format.sh
suite "core (debug)" core_tests dev
suite "core (asan+ubsan)" core_tests asan --target core_tests alloc_tests page_message_tests
suite "core (tsan)" core_tests tsan --target core_tests alloc_tests page_message_tests
suite "fuzz (libfuzzer, 10 s each)" bash tests/fuzz/run.sh 10
suite "benchmarks" benchmarks_print
suite "page and bridge (node + chromium)" bash tests/ui/run.sh
[ -x tests/linux/run.sh ] && suite "linux program (xvfb)" bash tests/linux/run.sh build/dev
[ -x tests/linux/package.sh ] && suite "linux package (.deb: lintian, metadata, install, panel, purge)" \
  bash tests/linux/package.sh
[ -x tests/windows/run.sh ] && suite "windows program (wine)" bash tests/windows/run.sh
if [ "$release" = "Debian 13" ]; then
  # The run inside the Debian 13 root is one of these; it starts no other.
  not_run+=("debian 13|this machine is Debian 13: the suites above ran on it")
  not_run+=("booted systemd|it boots both releases' roots from a Debian 12 machine, once the suite \"debian 13\" has built its .deb")
else
  suite "debian 13" debian_13
  # Last: it installs the .debs that the package suites left, this machine's and the one
  # built in the Debian 13 root.
  [ -x tests/linux/booted.sh ] && suite "booted systemd (debian 12 and 13, dbus-daemon and dbus-broker: the .deb, logind, upgrade, purge)" \
    bash tests/linux/booted.sh
fi

echo
for s in "${failed[@]+"${failed[@]}"}"; do failure_summary "$s"; done
# What did not run, here and in a run inside another release's root.
grep -h '^not run on ' "$logs"/*.log 2>/dev/null
for s in "${not_run[@]+"${not_run[@]}"}"; do echo "not run on $release: ${s%%|*}: ${s#*|}"; done
echo "suites: ${#passed[@]} passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
