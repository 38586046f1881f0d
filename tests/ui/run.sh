#!/usr/bin/env bash
# Runs the page's tests: the panel's Node unit tests, and the browser tests of the
# panel and of the host bridge script in Debian's Chromium. Expects node, npm and
# chromium to be installed; installs the npm packages from the lockfile when
# node_modules is missing or out of date.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"

stamp=node_modules/.lock-sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -d node_modules ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  npm ci --no-audit --no-fund --loglevel=error </dev/null
  echo "$want" > "$stamp"
fi

exec node --test \
  tests/ui/format.test.mjs \
  tests/ui/assets.test.mjs \
  tests/ui/panel.test.mjs \
  tests/ui/browser.test.mjs \
  tests/bridge/bridge.test.mjs
