#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark under bench/,
# printing their figures. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

for b in build/release/bin/qv_bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
