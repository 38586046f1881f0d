# The PASS/FAIL lines of the shell suites (package.sh, booted.sh), sourced by them:
#   check NAME COMMAND...   runs COMMAND and says "PASS NAME" or "FAIL NAME"
#   finish                  says "N passed, M failed" and exits, 0 only if all passed
passed=0
failed=0
check() {
  local name="$1"; shift
  if "$@"; then passed=$((passed + 1)); echo "PASS $name"
  else failed=$((failed + 1)); echo "FAIL $name"; fi
}
finish() {
  echo
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ] && [ "$passed" -gt 0 ]
  exit
}
