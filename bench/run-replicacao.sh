#!/usr/bin/env bash
# Builds and runs the replication benchmarks (delay_proxy.py in front of the targets) against a
# private MariaDB of its own.
#   bench/run-replicacao.sh [benchmark args...]   (BUILD_DIR, TEST_DB_PORT may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}

./scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_replicacao

dir="$PWD/$build/bench-services"
mkdir -p "$dir"
source scripts/test-services.sh
trap './scripts/mariadb-private.sh stop "$dir/mariadb"' EXIT
start_test_database "$dir" 33600
"$build/bench/bench_replicacao" "$@"
