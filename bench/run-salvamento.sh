#!/usr/bin/env bash
# Builds the program and times a large ApplyUpdates (inserts, then edits of the same rows) with its
# database round trips per line (bench/salvamento_tempo.py), against a private MariaDB with the ERP
# schema and the demo data:
#   bench/run-salvamento.sh [LINHAS]    (default 50,000)
# BEFORE=DIR also runs the program built in the build folder DIR of an earlier tree, as "antes",
# before ours as "depois", in the same run (BUILD_DIR may be set).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}

./scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tessovarin tessovarin-senha

dir="$root/$build/bench-services/salvamento"
rm -rf "$dir/antes" "$dir/depois"
porta_livre() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
db_port=$(porta_livre)
proxy_pid=""
trap '[ -z "$proxy_pid" ] || kill "$proxy_pid"; ./scripts/mariadb-private.sh stop "$dir/mariadb"' EXIT
./scripts/mariadb-private.sh start "$dir/mariadb" "$db_port"
cliente="mariadb --no-defaults --default-character-set=utf8mb4 --socket=$dir/mariadb/mysql.sock -uroot"
{
  echo "DROP DATABASE IF EXISTS bench_salvamento; CREATE DATABASE bench_salvamento CHARACTER SET utf8mb4;"
  echo "USE bench_salvamento;"
  cat tests/fixtures/schema/*.sql tests/fixtures/demo/*.sql
  echo "CREATE TABLE bench_itens (id INT PRIMARY KEY, nome VARCHAR(60), valor DOUBLE);"
} | $cliente

# The round-trip counter: a proxy with no delay in front of the database.
exec 3< <(python3 bench/delay_proxy.py 127.0.0.1 "$db_port" 0)
proxy_pid=$!
read -r _ proxy_port proxy_control <&3
export BENCH_PORTA_BD=$db_port BENCH_PORTA_PROXY=$proxy_port BENCH_CONTROLE_PROXY=$proxy_control

# Each program in a folder of its own, with its INI file.
export BENCH_PORTA_REST=$(porta_livre)
lados=()
prepara() {
  local nome=$1 bin=$2
  mkdir -p "$dir/$nome"
  cp "$bin/tessovarin" "$dir/$nome/tessovarin"
  local ini="$dir/$nome/tessovarin.ini"
  printf '[Conexao]\nServidor=127.0.0.1\nPorta=%s\nBase_Dados=bench_salvamento\nUsuario=tessovarin\n' \
    "$db_port" >"$ini"
  printf '[Email]\nAtivar_Email=0\n[REST]\nUsar_Servidor_REST=1\nPorta_Servidor=%s\nUsuario_REST=demo\n' \
    "$BENCH_PORTA_REST" >>"$ini"
  printf '%s\n' tessovarin | "$build/bin/tessovarin-senha" "$ini" Conexao Senha
  printf '%s\n' demo | "$build/bin/tessovarin-senha" "$ini" REST Senha_REST
  lados+=("$nome=$dir/$nome")
}
[ -z "${BEFORE:-}" ] || prepara antes "$BEFORE/bin"
prepara depois "$build/bin"

export BENCH_PROGRAMA="$dir/depois/tessovarin" BENCH_CLIENTE_SQL="$cliente bench_salvamento"
python3 bench/salvamento_tempo.py "${1:-50000}" "${lados[@]}"
