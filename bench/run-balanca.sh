#!/usr/bin/env bash
# Builds and runs the scale benchmark (boxes against client inserts) against the private test
# services.   bench/run-balanca.sh [benchmark args...]   (BUILD_DIR, TEST_DB_PORT may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}

./scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_balanca

services="$PWD/$build/bench-services"
mkdir -p "$services"
source scripts/test-services.sh
trap stop_test_services EXIT
start_test_services "$services"
"$build/bench/bench_balanca" "$@"
