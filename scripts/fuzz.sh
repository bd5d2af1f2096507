#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (folder build-fuzz, or FUZZ_BUILD_DIR) and runs
# each for the given number of seconds (default 60) on its corpus in fuzz/corpus/<name>.
# New interesting inputs go to build-fuzz/corpus/<name>; the corpus in the tree is only read.
# A failing input is saved as build-fuzz/artifacts/<name>-crash-...; once the fault is mended, add
# that file to fuzz/corpus/<name>/ so every later run checks it again.
# Usage: scripts/fuzz.sh [seconds] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
shift || true

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found (scripts/install-deps.sh installs clang; FUZZ_SECONDS=0 ./test skips" \
    "the fuzzers)" >&2
  exit 2
fi
build=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSOVARIN_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/fuzz/fuzz_*; do [ -x "$f" ] && targets+=("$(basename "$f")"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts"
failed=()
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  mkdir -p "$build/corpus/$name" "fuzz/corpus/$name"
  echo "fuzz: $t for ${seconds}s"
  if ! "$build/fuzz/$t" "$build/corpus/$name" "fuzz/corpus/$name" -max_total_time="$seconds" \
    -artifact_prefix="$root/$build/artifacts/$name-" -print_final_stats=0 >"$build/artifacts/$name.log" 2>&1; then
    failed+=("$t")
    tail -n 30 "$build/artifacts/$name.log" >&2
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs in $build/artifacts)" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets passed"
