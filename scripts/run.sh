#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and opens the panel.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh build
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target tapburn
exec ./build/release/src/linux/tapburn
