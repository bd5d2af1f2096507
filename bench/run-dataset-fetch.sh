#!/usr/bin/env bash
# Builds and runs the dataset-fetch benchmark against a private MariaDB of its own.
#   bench/run-dataset-fetch.sh [benchmark args...]   (BUILD_DIR, BENCH_DB_PORT may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
export BENCH_DB_PORT=${BENCH_DB_PORT:-33500}
export BENCH_DB_HOST=127.0.0.1 BENCH_DB_USER=tessovarin BENCH_DB_PASSWORD=tessovarin

./scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_dataset_fetch

dir="$PWD/$build/bench-services/mariadb"
trap './scripts/mariadb-private.sh stop "$dir"' EXIT
./scripts/mariadb-private.sh start "$dir" "$BENCH_DB_PORT"
"$build/bench/bench_dataset_fetch" "$@"
