#!/usr/bin/env bash
# Builds the program and the start-up benchmark, starts a private MariaDB of its own with the ERP
# schema and the demo data, and measures the time from process start to "Idle" and the peak
# memory at idle.   bench/run-inicio.sh [benchmark args...]   (BUILD_DIR, BENCH_DB_PORT may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
export BENCH_DB_PORT=${BENCH_DB_PORT:-33501}
export BENCH_DB_HOST=127.0.0.1 BENCH_DB_USER=tessovarin BENCH_DB_PASSWORD=tessovarin BENCH_DB_NAME=bench_inicio

./scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_inicio tessovarin

dir="$PWD/$build/bench-services/mariadb-inicio"
trap './scripts/mariadb-private.sh stop "$dir"' EXIT
./scripts/mariadb-private.sh start "$dir" "$BENCH_DB_PORT"
{
  echo "DROP DATABASE IF EXISTS $BENCH_DB_NAME; CREATE DATABASE $BENCH_DB_NAME CHARACTER SET utf8mb4;"
  echo "USE $BENCH_DB_NAME;"
  cat tests/fixtures/schema/*.sql tests/fixtures/demo/*.sql
} | mariadb --no-defaults --socket="$dir/mysql.sock" -uroot
"$build/bench/bench_inicio" "$@"
