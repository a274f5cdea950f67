#!/usr/bin/env bash
# Builds every benchmark under bench/ in the release configuration (with the
# programs they start) and runs them, printing their figures. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target qv_benchmarks

for b in build/release/bin/qv_bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
