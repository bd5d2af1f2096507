#!/usr/bin/env bash
# Our REST server against express + mysql2 on this machine, in one run (the benchmark creates its
# scratch database before express connects to it). Installs express and
# mysql2 from npm into the build tree, starts the private MariaDB of ./test when it is not running
# (TEST_DB_* unset), starts the express endpoint and runs build/bench/bench_rest_vs_express, which
# also measures the one-row SELECT straight through libmariadb and behind the barest HTTP server,
# and each server's CPU per request.
# Usage: bench/run-rest-vs-express.sh [SECONDS per cell, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-build}
node_dir="$root/$build/bench/node"
mkdir -p "$node_dir"
[ -d "$node_dir/node_modules/express" ] && [ -d "$node_dir/node_modules/mysql2" ] ||
  npm install --prefix "$node_dir" --no-audit --no-fund express@4 mysql2@3 >/dev/null
cmake --build "$build" --target bench_rest_vs_express
started_services=0
if [ -z "${TEST_DB_PORT:-}" ]; then
  source scripts/test-services.sh
  started_services=1
  trap stop_test_services EXIT
  start_test_services "$root/$build/test-services"
fi
export BENCH_DB=bench_rest_express
out=$(mktemp)
NODE_PATH="$node_dir/node_modules" node bench/express_server.js >"$out" &
node_pid=$!
# One trap for both: the express endpoint, and the services when this script started them.
trap 'kill $node_pid 2>/dev/null; rm -f "$out"; [ $started_services -eq 0 ] || stop_test_services' EXIT
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.1; done
"$build/bench/bench_rest_vs_express" "$(head -1 "$out")" "$BENCH_DB" "${1:-5}" "$node_pid"
