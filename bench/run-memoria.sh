#!/usr/bin/env bash
# Builds the program and measures its memory from outside (bench/memoria_servidor.py) against a
# private MariaDB with the ERP schema and the demo data, a target store database for the
# replication, a private CUPS server for the labels and a simulated scale:
#   bench/run-memoria.sh salvamentos [N [LINHAS]]   N saves of LINHAS lines (default 100 of 50,000)
#   bench/run-memoria.sh longa [MINUTOS]            mixed work for MINUTOS (default 60)
# Each mode has its own folders (BENCH_NOME names another) and ports, so runs can go side by side
# (BUILD_DIR may be set).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
modo=${1:-salvamentos}

./scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tessovarin tessovarin-senha

dir="$root/$build/bench-services/memoria-${BENCH_NOME:-$modo}"
rm -rf "$dir/programa" "$dir/etiquetas"
mkdir -p "$dir/programa" "$dir/etiquetas"
# Ports the system has free now (probing ports by connecting could hang on a full backlog).
porta_livre() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
db_port=$(porta_livre)
trap './scripts/cups-private.sh stop "$dir/cups"; ./scripts/mariadb-private.sh stop "$dir/mariadb"' EXIT
./scripts/mariadb-private.sh start "$dir/mariadb" "$db_port"
cliente="mariadb --no-defaults --default-character-set=utf8mb4 --socket=$dir/mariadb/mysql.sock -uroot"
export BENCH_PORTA_REST=$(porta_livre)

# The store (demo data, 500 more products, replication on towards one target) and the target.
produtos="INSERT INTO est_Produtos (Id_Produto, UID, Descricao, Id_Grupo, Id_Linha, Id_Lucro, NCM, Preco_Venda,
  Incluido_Por, Incluido_Em, Update_Em) SELECT 1000 + seq, 100000 + seq, CONCAT('Produto ', seq), seq MOD 50,
  seq MOD 20, seq MOD 5, '1006.30.21', seq / 100, 'ana', '2024-01-01 08:00:00', '2024-03-04 08:00:00'
  FROM seq_1_to_500;"
{
  for banco in bench_memoria bench_memoria_destino; do
    echo "DROP DATABASE IF EXISTS $banco; CREATE DATABASE $banco CHARACTER SET utf8mb4; USE $banco;"
    cat tests/fixtures/schema/*.sql
    echo "$produtos"
  done
  echo "USE bench_memoria;"
  cat tests/fixtures/demo/*.sql
  echo "UPDATE sis_Parametros SET Replicacao_Ativa = 1;
    INSERT INTO sis_Bancos_Dados (Id_Banco, Replicacao_Ativa, Compartilhar_Produtos, Compartilhar_Promocoes,
      IP_Servidor, Porta_Servidor, Nome_Banco, Usuario_Banco, Senha_Banco)
      VALUES (1, 1, 1, 1, '127.0.0.1', $db_port, 'bench_memoria_destino', 'tessovarin', 'tessovarin');
    CREATE TABLE bench_itens (id INT PRIMARY KEY, nome VARCHAR(60), valor DOUBLE);"
} | $cliente

# The program in a folder of its own, with its INI file and the label queues.
cp "$build/bin/tessovarin" "$dir/programa/tessovarin"
ini="$dir/programa/tessovarin.ini"
printf '[Conexao]\nServidor=127.0.0.1\nPorta=%s\nBase_Dados=bench_memoria\nUsuario=tessovarin\n' "$db_port" >"$ini"
printf '[Email]\nAtivar_Email=0\n[REST]\nUsar_Servidor_REST=1\nPorta_Servidor=%s\nUsuario_REST=demo\n' \
  "$BENCH_PORTA_REST" >>"$ini"
for fila in UniMov Caixas PCP; do printf 'Impressora_Etiquetas_%s=Impressora_Etiquetas_%s\n' $fila $fila >>"$ini"; done
printf 'Id_Balanca_PCP=1\n' >>"$ini"
printf '%s\n' tessovarin | "$build/bin/tessovarin-senha" "$ini" Conexao Senha
printf '%s\n' demo | "$build/bin/tessovarin-senha" "$ini" REST Senha_REST
./scripts/cups-private.sh start "$dir/cups" "$(porta_livre)" "$dir/etiquetas"
export CUPS_SERVER="$dir/cups/cups.sock"

export BENCH_PROGRAMA="$dir/programa/tessovarin" BENCH_CLIENTE_SQL="$cliente bench_memoria"
export BENCH_LOG="$dir/programa.log"
python3 bench/memoria_servidor.py "$@"
