#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers and
# warnings as errors, then runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh

jobs=$(nproc)
cmake --preset asan -DQV_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset asan -j "$jobs"
# The storage tests flush files to disk many thousands of times; on a
# memory file system those flushes cost nothing, and no test needs a disk
# (what a power loss leaves is simulated through the platform's fault hook).
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR="$(mktemp -d /dev/shm/qv-tests.XXXXXX)"
  # Services started under another account must reach their folders inside.
  chmod 0711 "$TMPDIR"
  export TMPDIR
  trap 'rm -rf "$TMPDIR"' EXIT
fi
# Tests labelled long (many minutes each) are run on their own:
# ctest --preset asan -L long
tests=(ctest --preset asan -j "$jobs" --timeout 300 -LE long)
# No test may reach beyond this machine: the tests run in a network
# namespace whose only device is loopback, where every other address is
# unreachable. QV_LOOPBACK_ONLY lets a test check that the run is so.
isolated='ip link set lo up && exec "$@"'
if unshare --net sh -c "$isolated" sh true 2>/dev/null; then
  QV_LOOPBACK_ONLY=1 unshare --net sh -c "$isolated" sh "${tests[@]}"
elif unshare -rn sh -c "$isolated" sh true 2>/dev/null; then
  QV_LOOPBACK_ONLY=1 unshare -rn sh -c "$isolated" sh "${tests[@]}"
else
  echo "test.sh: WARNING: no network namespace can be made here, so nothing stops a test reaching beyond loopback" >&2
  "${tests[@]}"
fi
