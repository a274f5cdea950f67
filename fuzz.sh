#!/usr/bin/env bash
# Usage: ./fuzz.sh TARGET SECONDS [libFuzzer options...]
# Builds the libFuzzer binary of TARGET (a qv_add_fuzz_target NAME) with
# Clang, the address and undefined-behaviour sanitizers, in build/fuzz, and
# fuzzes for SECONDS, with the target's own OPTIONS before the ones given
# here (a later option wins), starting from a scratch copy of its corpus, so
# the committed seeds stay as they are. Inputs that crash land in
# build/fuzz/artifacts/TARGET/; the inputs it found stay in the scratch copy,
# whose path it prints. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")"

if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

./scripts/setup.sh

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF >/dev/null
fuzzer="$build/fuzz-bin/qv_fuzz_$target"
corpus_file="$fuzzer.corpus"
if [ ! -f "$corpus_file" ]; then
  echo "fuzz.sh: no fuzz target named $target" >&2
  exit 2
fi
cmake --build "$build" --target "qv_fuzz_$target"
corpus=$(cat "$corpus_file")
options=()
if [ -f "$fuzzer.options" ]; then
  mapfile -t options < "$fuzzer.options"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-fuzz-$target.XXXXXX")
cp -R "$corpus"/. "$scratch"/
artifacts="$build/artifacts/$target"
mkdir -p "$artifacts"

echo "fuzz.sh: $target for $seconds s ${options[*]:-}, corpus copy in $scratch"
"$fuzzer" -max_total_time="$seconds" -artifact_prefix="$artifacts/" ${options[@]+"${options[@]}"} "$@" "$scratch"
