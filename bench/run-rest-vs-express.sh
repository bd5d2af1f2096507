#!/usr/bin/env bash
# Our REST server against a Go net/http + go-sql-driver server and express + mysql2 on this machine,
# in one run, each a process of its own on the same private MariaDB (build/bench/bench_rest_vs_express
# measures them; see RestVsExpress.cpp). Installs what only this benchmark needs: Debian's Go and its
# MySQL driver (built in GOPATH mode, nothing downloaded) and express and mysql2 from npm into the
# build tree. Starts the private MariaDB of ./test alone when TEST_DB_HOST is unset (on TEST_DB_PORT
# when set).
#
# BEFORE=DIR also serves the bench_rest_vs_express built in the build folder DIR of an earlier tree,
# as "before", beside ours as "after", in the same run.
# The sides are pinned to disjoint cores: SERVER_CPUS (default 2-4) for the servers under test, one
# at a time, DB_CPUS (default 5) for MariaDB, LOAD_CPUS (default 6-7) for the load.
# Usage: bench/run-rest-vs-express.sh [SECONDS per cell, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-build}
server_cpus=${SERVER_CPUS:-2-4}
db_cpus=${DB_CPUS:-5}
load_cpus=${LOAD_CPUS:-6-7}

missing=()
for p in golang-go golang-github-go-sql-driver-mysql-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
node_dir="$root/$build/bench/node"
mkdir -p "$node_dir"
[ -d "$node_dir/node_modules/express" ] && [ -d "$node_dir/node_modules/mysql2" ] ||
  npm install --prefix "$node_dir" --no-audit --no-fund express@4 mysql2@3 >/dev/null
GOPATH=/usr/share/gocode GO111MODULE=off GOFLAGS= GOCACHE="$root/$build/bench/go-cache" \
  go build -o "$root/$build/bench/go_server" ./bench/go_server
cmake --build "$build" --target bench_rest_vs_express

work=$(mktemp -d)
pids=()
started_db=0
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ $started_db -eq 0 ] || ./scripts/mariadb-private.sh stop "$TEST_SERVICES_DIR/mariadb" >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${TEST_DB_HOST:-}" ]; then
  source scripts/test-services.sh
  export TEST_SERVICES_DIR="$root/$build/bench-services"
  mkdir -p "$TEST_SERVICES_DIR"
  started_db=1
  # MariaDB takes this shell's cores; the shell goes back to all of them after.
  own_cpus=$(taskset -cp $$ | sed 's/.*: //')
  taskset -cp "$db_cpus" $$ >/dev/null
  start_test_database "$TEST_SERVICES_DIR" 33306
  taskset -cp "$own_cpus" $$ >/dev/null
fi
export BENCH_DB=bench_rest_express
"$build/bench/bench_rest_vs_express" prepare "$BENCH_DB"

# Starts a server pinned to the server cores (taskset runs it in its own process, so $! is the
# server); its first line of output is its port.
servers=()
start() {
  local name=$1
  shift
  local out="$work/$name.out"
  taskset -c "$server_cpus" "$@" >"$out" &
  pids+=($!)
  for _ in $(seq 300); do [ -s "$out" ] && break; sleep 0.1; done
  [ -s "$out" ] || { echo "$name did not start" >&2; exit 1; }
  servers+=("$name=$(head -1 "$out"):$!")
}
start after "$build/bench/bench_rest_vs_express" serve "$BENCH_DB"
[ -z "${BEFORE:-}" ] || start before "$BEFORE/bench/bench_rest_vs_express" serve "$BENCH_DB"
start go "$build/bench/go_server"
NODE_PATH="$node_dir/node_modules" start express node bench/express_server.js
taskset -c "$load_cpus" "$build/bench/bench_rest_vs_express" load "$BENCH_DB" "${1:-5}" "${servers[@]}"
