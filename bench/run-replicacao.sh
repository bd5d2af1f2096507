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
export TEST_DB_PORT=${TEST_DB_PORT:-$(free_port 33600)}
export TEST_DB_HOST=127.0.0.1 TEST_DB_USER=tessovarin TEST_DB_PASSWORD=tessovarin
export TEST_DB_SOCKET="$dir/mariadb/mysql.sock"
export TEST_DB_ROOT_CMD="mariadb --no-defaults --default-character-set=utf8mb4 --socket=$TEST_DB_SOCKET -uroot"
export LANG=C LC_ALL=C
trap './scripts/mariadb-private.sh stop "$dir/mariadb"' EXIT
./scripts/mariadb-private.sh start "$dir/mariadb" "$TEST_DB_PORT"
"$build/bench/bench_replicacao" "$@"
