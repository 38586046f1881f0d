#!/usr/bin/env bash
# Builds the libFuzzer harnesses (preset `fuzz`) and runs each one for a bounded time on
# a fresh copy of its seed corpus, so the repository is never written.
#
#   tests/fuzz/run.sh [SECONDS] [HARNESS...]     default: 20 s each, every harness
#
# Prints, per harness: executions, coverage (cov = edges, ft = features), corpus size at
# the end, and crashes (any sanitizer report, broken property, leak, timeout or
# out-of-memory). A crashing input is kept under build/fuzz/artifacts/ for replay:
#   build/fuzz/tests/fuzz/fuzz_NAME build/fuzz/artifacts/NAME/crash-...
# Exit status 1 if any harness crashed.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"

seconds=${1:-20}
shift || true
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  harnesses=(serve_request decompress x11_wire_event origin page_message kconfig_text inputd_message)
fi

cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz -j "$(nproc)" >/dev/null || {
  cmake --build --preset fuzz -j 1  # again, to show the error alone
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tapburn-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

printf '%-16s %12s %7s %7s %16s %8s\n' harness executions cov ft corpus crashes
failed=0
for name in "${harnesses[@]}"; do
  binary=build/fuzz/tests/fuzz/fuzz_$name
  seeds=tests/fuzz/corpus/$name
  if [ ! -x "$binary" ] || [ ! -d "$seeds" ]; then
    echo "no harness or seed corpus named $name" >&2
    failed=1
    continue
  fi
  corpus=$work/$name/corpus
  artifacts=$work/$name/artifacts
  mkdir -p "$corpus" "$artifacts"
  cp "$seeds"/* "$corpus"/
  options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$artifacts/")
  [ -f "tests/fuzz/$name.dict" ] && options+=(-dict="tests/fuzz/$name.dict")
  log=$work/$name/log
  # The fuzzer's own time limit ends it; the outer one only guards against a stuck run.
  timeout --kill-after=10 $((seconds * 2 + 60)) "$binary" "${options[@]}" "$corpus" >"$log" 2>&1
  status=$?

  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  files=$(find "$corpus" -type f | wc -l)
  bytes=$(find "$corpus" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
  crashes=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  # A run that ended for any other reason than its time limit counts as a crash too.
  if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
  printf '%-16s %12s %7s %7s %16s %8s\n' "$name" "${executions:-?}" "${cov:-?}" "${ft:-?}" \
    "$files/${bytes}b" "$crashes"

  if [ "$crashes" -ne 0 ]; then
    failed=1
    kept=build/fuzz/artifacts/$name
    mkdir -p "$kept"
    cp "$artifacts"/* "$kept"/ 2>/dev/null
    echo "--- $name: exit status $status; inputs kept in $kept; end of its log:"
    tail -n 40 "$log"
    echo "---"
  fi
done
exit $failed
